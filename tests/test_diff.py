"""diff_cdb and `zuclass diff` over small databases made with the builder."""

import json

import pytest

import zuclass
from support import cdb
from support.cdb import BitFlags, Class, Database, Enum, Field
from support.workspace import run_command

SAVE, COPY = 0x1, 0x2
VEL = zuclass.vel_hash_string
LIGHT = zuclass.light_hash_string


def base_db(edition=0):
    """Three classes (one deriving from another), an enum and a bit-flag set."""
    ident = VEL if edition == 0 else LIGHT
    return Database(
        edition=edition,
        classes=[
            Class(ident("class Thing"), "class Thing", fields=[
                Field("m_id", 11, SAVE, ("U32",)),
            ]),
            Class(ident("class Creature"), "class Creature", base=ident("class Thing"), fields=[
                Field("m_id", 11, SAVE, ("U32",)),
                Field("m_health", 12, SAVE, ("I32",)),
                Field("m_kind", 13, SAVE, ("Enum", ident("enum Kind"))),
                Field("m_flags", 14, SAVE, ("BitFlags", 0)),
                Field("m_loot", 15, SAVE, ("Class", ident("class Thing")), container=1, storage=2),
            ]),
            Class(ident("class Rock"), "class Rock"),
        ],
        enums=[Enum(ident("enum Kind"), "enum Kind", options=[("A", 1), ("B", 2)])],
        bit_flags=[BitFlags(options=[("F_FAST", 1), ("F_SLOW", 2)])],
    )


def diff(tmp_path, old, new):
    return zuclass.diff_cdb(cdb.write(tmp_path / "old.cdb", old), cdb.write(tmp_path / "new.cdb", new))


def creature(db):
    return db.class_named("class Creature")


def test_identical_databases_give_an_empty_diff(tmp_path):
    result = diff(tmp_path, base_db(), base_db())
    assert result["same"] is True
    assert result["classes"] == {"added": [], "removed": [], "changed": []}
    assert result["enums"] == {"added": [], "removed": [], "changed": []}
    assert result["bit_flags"] == {"changed": []}
    assert result["old"] == result["new"] == {"edition": "Velmor", "classes": 3, "enums": 1}
    json.dumps(result)  # plain data


def edit_added_class(db):
    db.classes.append(Class(VEL("class Tree"), "class Tree", base=VEL("class Thing"), fields=[
        Field("m_leaves", 21, SAVE | COPY, ("U16",))]))


def edit_removed_class(db):
    db.classes.remove(db.class_named("class Rock"))


def edit_base(db):
    db.class_named("class Rock").base = VEL("class Thing")


def edit_field_added(db):
    creature(db).fields.append(Field("m_mana", 16, SAVE | COPY, ("U16",)))


def edit_field_removed(db):
    del creature(db).fields[1]


def edit_retyped(db):
    # A new type means a new hash: the pair is found by name.
    creature(db).fields[1] = Field("m_health", 99, SAVE, ("I64",))


def edit_container_and_storage(db):
    creature(db).fields[4] = Field("m_loot", 15, SAVE, ("Class", VEL("class Thing")), container=2, storage=1)


def edit_reflagged(db):
    creature(db).fields[1].flags = SAVE | COPY


def edit_enum(db):
    db.enums[0].options = [("A", 1), ("B", 3), ("C", 4)]


def edit_enum_removed_option(db):
    db.enums[0].options = [("A", 1)]


def edit_bit_flags(db):
    db.bit_flags[0].options = [("F_FAST", 1), ("F_SLOW", 4)]


CASES = [
    (edit_added_class, "classes", {"added": [{"id": VEL("class Tree"), "name": "class Tree", "base": "class Thing",
                                              "fields": [{"name": "m_leaves", "type": "U16", "flags": "SAVE | COPY"}]}]}),
    (edit_removed_class, "classes", {"removed": [{"id": VEL("class Rock"), "name": "class Rock", "base": "",
                                                  "fields": []}]}),
    (edit_base, "classes", {"changed": [{"id": VEL("class Rock"), "name": "class Rock",
                                         "base": {"old": "", "new": "class Thing"}, "fields": []}]}),
    (edit_field_added, "fields", [{"change": "added", "name": "m_mana", "type": "U16", "flags": "SAVE | COPY"}]),
    (edit_field_removed, "fields", [{"change": "removed", "name": "m_health", "type": "I32", "flags": "SAVE"}]),
    (edit_retyped, "fields", [{"change": "retyped", "name": "m_health", "old": "I32", "new": "I64"}]),
    (edit_container_and_storage, "fields", [{"change": "retyped", "name": "m_loot",
                                             "old": "Vector<SharedPointer<Class(class Thing)>>",
                                             "new": "List<Class(class Thing)*>"}]),
    (edit_reflagged, "fields", [{"change": "reflagged", "name": "m_health", "old": "SAVE", "new": "SAVE | COPY"}]),
    (edit_enum, "enums", {"changed": [{"id": VEL("enum Kind"), "name": "enum Kind", "options": [
        {"change": "renumbered", "name": "B", "old": 2, "new": 3},
        {"change": "added", "name": "C", "value": 4}]}]}),
    (edit_enum_removed_option, "enums", {"changed": [{"id": VEL("enum Kind"), "name": "enum Kind", "options": [
        {"change": "removed", "name": "B", "value": 2}]}]}),
    (edit_bit_flags, "bit_flags", {"changed": [{"fields": ["class Creature.m_flags"], "options": [
        {"change": "renumbered", "name": "F_SLOW", "old": 2, "new": 4}]}]}),
]


@pytest.mark.parametrize("edit, section, expected", CASES, ids=[c[0].__name__[5:] for c in CASES])
def test_each_kind_of_change_alone(tmp_path, edit, section, expected):
    new = base_db()
    edit(new)
    result = diff(tmp_path, base_db(), new)
    assert result["same"] is False
    if section == "fields":
        [changed] = result["classes"]["changed"]
        assert (changed["name"], changed["fields"]) == ("class Creature", expected)
        return
    empty = {"added": [], "removed": [], "changed": []} if section != "bit_flags" else {"changed": []}
    assert result[section] == {**empty, **expected}
    for other in {"classes", "enums", "bit_flags"} - {section}:
        assert all(not v for v in result[other].values())


def test_a_mixed_diff_keeps_definition_order(tmp_path):
    new = base_db()
    fields = creature(new).fields
    fields[1] = Field("m_health", 99, SAVE, ("I64",))  # retyped
    del fields[2]  # m_kind removed
    fields.insert(0, Field("m_first", 20, SAVE, ("Bool",)))  # added in front
    fields[-1].flags = COPY  # m_loot reflagged
    edit_added_class(new)
    edit_removed_class(new)
    result = diff(tmp_path, base_db(), new)
    [changed] = result["classes"]["changed"]
    assert [(f["change"], f["name"]) for f in changed["fields"]] == [
        ("added", "m_first"), ("retyped", "m_health"), ("removed", "m_kind"), ("reflagged", "m_loot")]
    assert [c["name"] for c in result["classes"]["added"]] == ["class Tree"]
    assert [c["name"] for c in result["classes"]["removed"]] == ["class Rock"]


def test_databases_of_different_editions_pair_by_name(tmp_path):
    result = diff(tmp_path, base_db(0), base_db(1))
    assert (result["old"]["edition"], result["new"]["edition"]) == ("Velmor", "Quorin")
    assert result["same"] is False  # the edition differs
    assert result["classes"]["added"] == result["classes"]["removed"] == []
    changed = {c["name"]: c for c in result["classes"]["changed"]}
    # Only the ids changed: names, bases, fields and enum references agree.
    assert changed["class Creature"] == {"id": LIGHT("class Creature"), "name": "class Creature",
                                         "old_id": VEL("class Creature"), "fields": []}
    assert [e["options"] for e in result["enums"]["changed"]] == [[]]


def test_unreadable_input_says_which(tmp_path):
    good = cdb.write(tmp_path / "good.cdb", base_db())
    with pytest.raises(FileNotFoundError) as info:
        zuclass.diff_cdb(good, tmp_path / "missing.cdb")
    assert info.value.__notes__ == [f"while loading {tmp_path / 'missing.cdb'}"]


# ---------------------------------------------------------------- the command

def run(*args):
    return run_command("diff", *args)


def test_the_command(tmp_path):
    old = cdb.write(tmp_path / "old.cdb", base_db())
    new_db = base_db()
    edit_added_class(new_db)
    edit_retyped(new_db)
    creature(new_db).fields.pop(2)
    edit_enum(new_db)
    new = cdb.write(tmp_path / "new.cdb", new_db)

    same = run(old, old)
    assert same.returncode == 0 and same.stdout.splitlines()[2:] == []

    result = run(old, new)
    assert result.returncode == 1
    assert result.stdout.splitlines()[2:] == [
        "+ class Tree : class Thing",
        "+ class Tree.m_leaves: U16 [SAVE | COPY]",
        "~ class Creature.m_health: I32 -> I64",
        "- class Creature.m_kind: Enum(enum Kind) [SAVE]",
        "~ enum Kind.B: 2 -> 3",
        "+ enum Kind.C = 4",
    ]
    as_json = run(old, new, "--format", "json")
    assert as_json.returncode == 1 and json.loads(as_json.stdout) == zuclass.diff_cdb(old, new)

    missing = run(old, tmp_path / "missing.cdb")
    assert missing.returncode == 2
    assert missing.stderr == f"zuclass: {tmp_path / 'missing.cdb'}: no such file (a class database expected)\n"
    xml = tmp_path / "defs.xml"
    xml.write_text("<Objects/>")
    wrong = run(old, xml)
    assert wrong.returncode == 2 and "a class-definition XML, not a class database" in wrong.stderr
