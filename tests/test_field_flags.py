import pytest

from zuclass import FieldFlags, Mode

NAMED = [
    ("SAVE", 0x1, "save"),
    ("COPY", 0x2, "copy"),
    ("PUBLIC", 0x4, "public"),
    ("TRANSMITPLAYER", 0x8, "transmitplayer"),
    ("TRANSMITCSR", 0x10, "transmitcsr"),
    ("PERSIST", 0x20, "persist"),
    ("DEPRECATED", 0x40, "deprecated"),
    ("NOSCRIPT", 0x80, "noscript"),
    ("DELTA_SAVE", 0x100, "deltasave"),
    ("BINARY", 0x200, "binary"),
    ("DEFAULT", 0x7, "default"),
    ("TRANSMIT", 0x18, "transmit"),
    ("NOEDIT", 0x10000, "noedit"),
    ("FILENAME", 0x20000, "filename"),
    ("COLOR", 0x40000, "color"),
    ("RANGE", 0x80000, "range"),
    ("BITS", 0x100000, "bits"),
    ("ENUM", 0x200000, "enum"),
    ("LOCALIZED", 0x400000, "localized"),
    ("STRINGKEY", 0x800000, "stringkey"),
    ("OBJECTID", 0x1000000, "objectid"),
    ("REFERENCEID", 0x2000000, "referenceid"),
    ("RADIANS", 0x4000000, "radians"),
    ("NAME", 0x8000000, "name"),
    ("NAMEREF", 0x10000000, "nameref"),
    ("OVERRIDE", 0x20000000, "override"),
    ("WEAK", 0x40000000, "weak"),
    ("EDITORMASK", 0xFFFF0000, "editormask"),
]


@pytest.mark.parametrize("name, value, method", NAMED)
def test_each_name_parses_and_has_its_static_constructor(name, value, method):
    assert int(FieldFlags(name)) == value
    ctor = getattr(FieldFlags, method)
    assert int(ctor()) == value
    assert ctor.__text_signature__ == "()"


@pytest.mark.parametrize(
    "word, text",
    [
        (0, "FieldFlags(0x0)"),
        (0x1, "FieldFlags(SAVE)"),
        (0x7, "FieldFlags(SAVE | COPY | PUBLIC)"),
        (0x18, "FieldFlags(TRANSMITPLAYER | TRANSMITCSR)"),
        (0x401, "FieldFlags(SAVE | 0x400)"),
        (0x400, "FieldFlags(0x400)"),
        (0x8200, "FieldFlags(BINARY | 0x8000)"),
        (0x100, "FieldFlags(DELTA_SAVE)"),
        (0x80000000, "FieldFlags(0x80000000)"),
        (
            0xFFFF0000,
            "FieldFlags(NOEDIT | FILENAME | COLOR | RANGE | BITS | ENUM | LOCALIZED | STRINGKEY"
            " | OBJECTID | REFERENCEID | RADIANS | NAME | NAMEREF | OVERRIDE | WEAK | EDITORMASK)",
        ),
        (0x80000001, "FieldFlags(SAVE | 0x80000000)"),
        (0xFC00, "FieldFlags(0xfc00)"),
    ],
)
def test_text_form(word, text):
    flags = FieldFlags(word)
    assert repr(flags) == text
    assert str(flags) == text


@pytest.mark.parametrize(
    "value, word",
    [
        (None, 0),
        (0, 0),
        (True, 1),
        (4294967295, 0xFFFFFFFF),
        ("SAVE | COPY", 3),
        (" PUBLIC ", 4),
        ("\tSAVE|\u3000DEFAULT\n", 7),
        ("SAVE|SAVE", 1),
        ("EDITORMASK|SAVE", 0xFFFF0001),
        (FieldFlags(0x401), 0x401),
    ],
)
def test_constructor_accepts(value, word):
    assert int(FieldFlags(value)) == word
    assert int(FieldFlags(value=value)) == word


def test_constructor_without_argument():
    assert int(FieldFlags()) == 0
    assert FieldFlags.__text_signature__ == "(value=None)"


@pytest.mark.parametrize(
    "value, message",
    [
        ("save", "Received an invalid flag by name of: save"),
        ("SAVE|", "Received an invalid flag by name of: "),
        ("", "Received an invalid flag by name of: "),
        ("SAVE||COPY", "Received an invalid flag by name of: "),
        ("SAVE | 0x4", "Received an invalid flag by name of: 0x4"),
        ("SAVE | bogus | also", "Received an invalid flag by name of: bogus"),
        ("SAVE\x00junk", "Received an invalid flag by name of: SAVE\x00junk"),
        ("SA\ud800", "Received an invalid flag by name of: SA\ud800"),
        (-1, "expected FieldFlags|string|int but found: int"),
        (4294967296, "expected FieldFlags|string|int but found: int"),
        (1.5, "expected FieldFlags|string|int but found: float"),
        (b"SAVE", "expected FieldFlags|string|int but found: bytes"),
        (Mode.Velmor, "expected FieldFlags|string|int but found: Mode"),
    ],
)
def test_constructor_errors(value, message):
    with pytest.raises(RuntimeError) as info:
        FieldFlags(value)
    assert str(info.value) == message


def test_binary_operators():
    save = FieldFlags.save()
    assert int(save | 0x400) == 0x401
    assert int(save | FieldFlags.copy()) == 3
    assert int(FieldFlags(7) & 5) == 5
    assert int(FieldFlags(7) ^ FieldFlags(5)) == 2
    assert int(save | True) == 1
    assert isinstance(save | 2, FieldFlags)


@pytest.mark.parametrize("operand, name", [(1.5, "float"), ("SAVE", "str"), (-1, "int"), (1 << 32, "int")])
@pytest.mark.parametrize("op", ["__or__", "__and__", "__xor__"])
def test_binary_operator_errors(operand, name, op):
    with pytest.raises(OSError) as info:
        getattr(FieldFlags.save(), op)(operand)
    assert type(info.value) is OSError
    assert str(info.value) == f"expected FieldFlags|int but found: {name}"


def test_no_reflected_operators():
    with pytest.raises(TypeError):
        1 | FieldFlags.save()


def test_invert_keeps_named_bits_only():
    assert int(~FieldFlags.save()) == 0xFFFF03FE
    assert int(~FieldFlags(0)) == 0xFFFF03FF
    assert int(~FieldFlags(0xFFFFFFFF)) == 0


def test_comparisons():
    assert FieldFlags.default() == 7
    assert FieldFlags.default() == FieldFlags("DEFAULT")
    assert FieldFlags.save() != "SAVE"
    assert not (FieldFlags.save() == "SAVE")
    assert FieldFlags(0) != -1
    assert FieldFlags(1) == True  # noqa: E712
    with pytest.raises(TypeError):
        FieldFlags(1) < FieldFlags(2)


def test_mode():
    assert Mode.Velmor == 0 and Mode.Quorin == 1
    assert Mode.Velmor != Mode.Quorin
    assert Mode.Velmor == False  # noqa: E712
    assert Mode.Velmor != "Mode.Velmor"
    assert Mode.Velmor is Mode.Velmor
    assert repr(Mode.Quorin) == "Mode.Quorin" and str(Mode.Velmor) == "Mode.Velmor"
    assert int(Mode.Quorin) == 1 and int(Mode.Velmor) == 0
    with pytest.raises(TypeError):
        Mode.Velmor < Mode.Quorin
    with pytest.raises(TypeError) as info:
        Mode()
    assert str(info.value) == "No constructor defined for Mode"


@pytest.mark.parametrize("value", [Mode.Velmor, FieldFlags()])
def test_unhashable(value):
    with pytest.raises(TypeError):
        hash(value)
    with pytest.raises(TypeError):
        {value}
