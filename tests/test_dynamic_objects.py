import copy
import gc
import weakref

import pytest

import zuclass
from support import cdb
from support.class_xml import klass, prop
from support.tables import class_id, from_db, from_xml

SAVE, COPY, BITS = 0x1, 0x2, 0x100000


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    return from_xml(
        tmp_path_factory.mktemp("objects"),
        klass("class Root", prop("m_root", "int", Flags=str(SAVE)), prop("m_list", "int", Container="List")),
        klass("class Mid", prop("m_mid", "std::string", Flags=str(COPY)), base="class Root"),
        klass(
            "class Leaf",
            prop("m_leaf", "float", Flags="4294967295"),
            # A second field of the same name: lookups by name find the first.
            prop("m_leaf", "int", Flags="3"),
            base="class Mid",
        ),
        klass("class Orphan", prop("m_x", "int"), base="class Missing"),
        klass("class Empty"),
        klass("class Shadow", prop("class_name", "int"), prop("is_known", "std::string", Default="no")),
    )


@pytest.fixture
def leaf(table):
    return table.create_class("class Leaf")


# ------------------------------------------------------------- base classes


@pytest.mark.parametrize(
    "name, base, bases",
    [
        ("class Leaf", "class Mid", ["class Mid", "class Root"]),
        ("class Mid", "class Root", ["class Root"]),
        ("class Root", None, []),
        ("class Orphan", None, []),
        ("class Empty", None, []),
    ],
)
def test_names_and_base_walk(table, name, base, bases):
    obj = table.create_class(name)
    assert obj.class_name() == name
    assert obj.base_name() == base
    assert list(obj.base_class_iter()) == bases
    assert obj.is_known() is True


def test_base_iterator_protocol(leaf):
    it = leaf.base_class_iter()
    assert iter(it) is it
    assert next(it) == "class Mid"
    # A second iterator walks on its own.
    assert list(leaf.base_class_iter()) == ["class Mid", "class Root"]
    assert next(it) == "class Root"
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(it)


def test_into_base_copies_the_base_classes_own_fields(leaf):
    leaf.m_mid = "text"
    leaf.m_root = 5
    leaf.m_list = shared = [1, 2]
    leaf.__unknownfields__ = {1: b"x"}
    leaf.extra = 1

    mid = leaf.into_base()
    assert type(mid) is type(leaf) and mid is not leaf
    assert mid.class_name() == "class Mid"
    # Only Mid's own fields: inherited ones are not carried up a level.
    assert vars(mid) == {"m_mid": "text"}
    assert mid.base_name() == "class Root"

    mid.m_root, mid.m_list = 6, shared
    root = mid.into_base()
    assert vars(root) == {"m_root": 6, "m_list": [1, 2]}
    assert root.m_list is shared
    assert root.into_base() is None


def test_into_base_needs_the_base_fields(leaf):
    with pytest.raises(AttributeError, match="m_mid"):
        leaf.into_base()
    leaf.m_mid = None
    assert leaf.into_base().m_mid is None
    del leaf.m_mid
    with pytest.raises(AttributeError, match="m_mid"):
        leaf.into_base()


@pytest.mark.parametrize("name", ["class Orphan", "class Empty"])
def test_into_base_without_a_known_base(table, name):
    assert table.create_class(name).into_base() is None


@pytest.fixture(scope="module")
def looping(tmp_path_factory):
    # Bases that lead back: a class its own base, two classes naming each
    # other, and a chain that runs into such a pair.
    return from_xml(
        tmp_path_factory.mktemp("loops"),
        klass("class Self", base="class Self"),
        klass("class A", base="class B"),
        klass("class B", base="class A"),
        klass("class C", base="class B"),
    )


@pytest.mark.parametrize(
    "name, bases",
    [
        ("class Self", []),
        ("class A", ["class B"]),
        ("class B", ["class A"]),
        ("class C", ["class B", "class A"]),
    ],
)
def test_base_chains_end_before_a_class_they_visited(looping, name, bases):
    obj = looping.create_class(name)
    assert list(obj.base_class_iter()) == bases
    assert obj.base_name() == (bases[0] if bases else None)
    # into_base() walks the same chain: each step's object knows where the
    # walk began, so it ends where the iterator ends.
    walked = []
    while (obj := obj.into_base()) is not None:
        walked.append(obj.class_name())
        assert obj.base_name() == (bases[len(walked)] if len(walked) < len(bases) else None)
        assert list(obj.base_class_iter()) == bases[len(walked):]
    assert walked == bases


@pytest.fixture
def nameless(tmp_path):
    """class Kid derives from a class without a name, which derives from
    class Root; class Odd derives from a class with a nameless field."""
    root, kid, odd = class_id("class Root"), class_id("class Kid"), class_id("class Odd")
    return from_db(
        tmp_path,
        cdb.Database(
            classes=[
                cdb.Class(root, "class Root"),
                cdb.Class(100, None, base=root, fields=[cdb.Field("m_anon", type=("I32",))]),
                cdb.Class(kid, "class Kid", base=100, fields=[cdb.Field("m_kid", type=("I32",))]),
                cdb.Class(200, "class Gap", fields=[cdb.Field(None, type=("I32",))]),
                cdb.Class(odd, "class Odd", base=200),
            ]
        ),
    )


def test_a_nameless_class(nameless):
    kid = nameless.create_class("class Kid")
    assert kid.base_name() is None
    it = kid.base_class_iter()
    assert list(it) == []
    # The walk stopped on the nameless class; the next step goes on past it.
    assert next(it) == "class Root"

    kid.m_anon = 1
    anon = kid.into_base()
    assert vars(anon) == {"m_anon": 1}
    assert anon.base_name() == "class Root"
    with pytest.raises(zuclass.InternalError):
        anon.class_name()
    with pytest.raises(zuclass.InternalError):
        nameless.create_class_by_id(100).class_name()


def test_a_nameless_base_field(nameless):
    odd = nameless.create_class("class Odd")
    assert odd.base_name() == "class Gap"
    with pytest.raises(zuclass.InternalError):
        odd.into_base()


# ----------------------------------------------------------- unknown fields


def test_created_objects_have_no_unknown_fields(leaf):
    for method in (leaf.has_unknown_fields, leaf.unknown_fields):
        with pytest.raises(AttributeError, match="__unknownfields__"):
            method()


@pytest.mark.parametrize(
    "value, has",
    [({}, False), ({0x1234: b"\x01"}, True), ({1: b"", 2: b"a"}, True)],
)
def test_unknown_fields_of_a_dict(leaf, value, has):
    leaf.__unknownfields__ = value
    assert leaf.has_unknown_fields() is has
    assert leaf.unknown_fields() is value


@pytest.mark.parametrize("value, type_name", [([], "list"), ({1: 2}.items(), "dict_items"), (None, "NoneType")])
def test_unknown_fields_that_are_not_a_dict(leaf, value, type_name):
    leaf.__unknownfields__ = value
    with pytest.raises(TypeError) as info:
        leaf.has_unknown_fields()
    assert str(info.value) == f"'{type_name}' object cannot be converted to 'PyDict'"
    assert leaf.unknown_fields() is value


# -------------------------------------------------------------- field flags


@pytest.mark.parametrize(
    "name, field, flags",
    [
        ("class Leaf", "m_leaf", 0xFFFFFFFF),
        ("class Mid", "m_mid", COPY),
        ("class Root", "m_root", SAVE),
        ("class Root", "m_list", 0),
        # Inherited fields are not the class's own.
        ("class Leaf", "m_mid", None),
        ("class Leaf", "m_root", None),
        # Names in the table that are not fields of the class, and unknown names.
        ("class Leaf", "class Leaf", None),
        ("class Leaf", "m_x", None),
        ("class Leaf", "NoSuchField", None),
        ("class Leaf", "", None),
        ("class Empty", "m_leaf", None),
    ],
)
def test_field_flags_by_name(table, name, field, flags):
    result = table.create_class(name).field_flags(field)
    if flags is None:
        assert result is None
    else:
        assert type(result) is zuclass.FieldFlags and int(result) == flags
        assert table.create_class(name).field_flags(field_name=field) == result


@pytest.mark.parametrize(
    "name, index, flags",
    [
        ("class Leaf", 0, 0xFFFFFFFF),
        ("class Leaf", 1, 3),
        ("class Leaf", 2, None),
        ("class Leaf", 4294967295, None),
        ("class Root", 1, 0),
        ("class Mid", 1, None),
        ("class Empty", 0, None),
    ],
)
def test_field_flags_by_index(table, name, index, flags):
    result = table.create_class(name).field_flags_by_index(index)
    if flags is None:
        assert result is None
    else:
        assert type(result) is zuclass.FieldFlags and int(result) == flags
        assert int(table.create_class(name).field_flags_by_index(field_index=index)) == flags


@pytest.mark.parametrize(
    "call, exception, message",
    [
        (
            lambda o: o.field_flags(1),
            TypeError,
            "argument 'field_name': 'int' object cannot be converted to 'PyString'",
        ),
        (
            lambda o: o.field_flags(b"m_leaf"),
            TypeError,
            "argument 'field_name': 'bytes' object cannot be converted to 'PyString'",
        ),
        (
            lambda o: o.field_flags(),
            TypeError,
            "PyZUDynamicClass.field_flags() missing 1 required positional argument: 'field_name'",
        ),
        (
            lambda o: o.field_flags_by_index("0"),
            TypeError,
            "argument 'field_index': 'str' object cannot be interpreted as an integer",
        ),
        (lambda o: o.field_flags_by_index(-1), OverflowError, "out of range integral type conversion attempted"),
        (lambda o: o.field_flags_by_index(2**32), OverflowError, "out of range integral type conversion attempted"),
        (
            lambda o: o.class_name(1),
            TypeError,
            "PyZUDynamicClass.class_name() takes 0 positional arguments but 1 was given",
        ),
    ],
)
def test_argument_errors(leaf, call, exception, message):
    with pytest.raises(exception) as info:
        call(leaf)
    assert type(info.value) is exception
    assert str(info.value) == message


# ------------------------------------------------ the instance dictionary


def test_str_repr_and_iteration_are_the_dictionarys(table):
    obj = table.create_class("class Mid")
    assert str(obj) == str(obj.__dict__) == "{'m_mid': ''}"
    obj.m_mid = "x'y"
    obj.NewAttr = [1]
    assert repr(obj) == repr(obj.__dict__) == """{'m_mid': "x'y", 'NewAttr': [1]}"""
    assert list(obj) == [("m_mid", "x'y"), ("NewAttr", [1])]
    del obj.m_mid
    assert list(obj) == [("NewAttr", [1])]
    assert str(obj) == "{'NewAttr': [1]}"


def test_iteration_is_a_live_view_of_the_dictionary(table):
    obj = table.create_class("class Root")
    it = iter(obj)
    assert type(it) is type(iter({}.items()))
    obj.m_root = 5
    assert next(it) == ("m_root", 5)
    obj.NewAttr = 1
    with pytest.raises(RuntimeError, match="changed size during iteration"):
        next(it)


def test_attributes_are_unchecked(leaf):
    leaf.m_leaf = "not a float"
    leaf.m_list = leaf
    assert leaf.m_leaf == "not a float" and leaf.m_list is leaf
    leaf.__dict__ = {"only": 1}
    assert list(leaf) == [("only", 1)]
    assert leaf.class_name() == "class Leaf"


def test_fields_named_like_methods_hide_them(table):
    obj = table.create_class("class Shadow")
    assert obj.class_name == 0
    assert obj.is_known == "no"
    assert type(obj).class_name(obj) == "class Shadow"
    del obj.class_name
    assert obj.class_name() == "class Shadow"


def test_objects_in_cycles_are_collected(table):
    obj = table.create_class("class Leaf")
    obj.me = obj
    obj.m_list = [obj]
    ref = weakref.ref(obj)
    del obj
    gc.collect()
    assert ref() is None


def test_object_types_cannot_be_constructed_or_subclassed(leaf):
    for cls, name in (
        (type(leaf), "PyZUDynamicClass"),
        (type(leaf.base_class_iter()), "BaseIterator"),
        (zuclass.UnknownClass, "UnknownClass"),
    ):
        assert cls.__name__ == name
        with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})


def test_method_signatures(leaf):
    cls = type(leaf)
    for method in (
        "class_name",
        "base_name",
        "into_base",
        "base_class_iter",
        "is_known",
        "has_unknown_fields",
        "unknown_fields",
    ):
        assert getattr(cls, method).__text_signature__ == "($self)"
    assert cls.field_flags.__text_signature__ == "($self, field_name)"
    assert cls.field_flags_by_index.__text_signature__ == "($self, field_index)"


# ------------------------------------------------------------------ copies


@pytest.fixture(scope="module")
def nodes(tmp_path_factory):
    return from_xml(
        tmp_path_factory.mktemp("nodes"),
        klass("class Node", prop("m_n", "int"), prop("m_at", "class Vector3D"), prop("m_next", "class Node*"),
              prop("m_kids", "class Node*", Container="Vector")),
    )


def test_copy_is_shallow(nodes):
    node = nodes.create_class("class Node")
    node.m_kids = [nodes.create_class("class Node")]
    node.__unknownfields__ = {7: b"x"}
    node.extra = 1
    dup = copy.copy(node)
    assert type(dup) is type(node) and dup is not node
    assert dup.class_name() == "class Node"
    assert list(vars(dup)) == list(vars(node))
    assert all(getattr(dup, name) is value for name, value in vars(node).items())
    dup.m_n = 5
    assert node.m_n == 0


def test_deepcopy_copies_what_the_object_holds(nodes):
    node, kid = nodes.create_class("class Node"), nodes.create_class("class Node")
    node.m_kids = [kid, kid]
    node.m_next = kid
    node.m_at = zuclass.Vector3D(1, 2, 3)
    node.__unknownfields__ = {7: b"x"}
    dup = copy.deepcopy(node)
    assert list(vars(dup)) == list(vars(node))
    assert dup.m_kids is not node.m_kids and dup.m_kids[0] is not kid
    # One object held in three places is copied once.
    assert dup.m_kids[0] is dup.m_kids[1] is dup.m_next
    assert dup.m_at is not node.m_at and repr(dup.m_at) == repr(node.m_at)
    assert dup.__unknownfields__ == node.__unknownfields__ and dup.__unknownfields__ is not node.__unknownfields__
    dup.m_at.x = 9
    dup.m_kids[0].m_n = 4
    assert (node.m_at.x, kid.m_n) == (1, 0)
    # What the memo already holds is taken from it.
    stand_in = nodes.create_class("class Node")
    again = copy.deepcopy(node, {id(kid): stand_in})
    assert again.m_next is stand_in and again.m_kids == [stand_in, stand_in]


def test_deepcopy_of_an_object_inside_itself(nodes):
    node = nodes.create_class("class Node")
    node.m_next = node
    node.m_kids = [node]
    dup = copy.deepcopy(node)
    assert dup is not node and dup.m_next is dup and dup.m_kids[0] is dup


BUILTINS = [
    zuclass.Vector3D(1, 2, 3), zuclass.PointFloat(1, 2), zuclass.PointInt(-1, 2), zuclass.PointUInt(1, 2),
    zuclass.RectFloat(1, 2, 3, 4), zuclass.RectInt(-1, 2, 3, 4), zuclass.RectUInt(1, 2, 3, 4),
    zuclass.SizeInt(-1, 2), zuclass.SizeUInt(1, 2), zuclass.SizeFloat(1, 2),
    zuclass.UUniqueID(bytes(range(16))), zuclass.Color(1, 2, 3, 4), zuclass.Matrix3x3([[1, 2, 3]] * 3),
]


@pytest.mark.parametrize("value", BUILTINS, ids=lambda v: type(v).__name__)
@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy])
def test_built_in_values_copy(value, duplicate):
    dup = duplicate(value)
    assert type(dup) is type(value) and dup is not value and repr(dup) == repr(value)
    if hasattr(value, "x"):  # mutable: the copy is its own
        dup.x = 7
        assert value.x != 7
