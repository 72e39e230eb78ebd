import inspect
import math
import random

import pytest

import _zuclass_testing as hooks
import zuclass
from support.floats import f32, f32_from_bits, shortest_f32

U8, I32, U32, F32 = "u8", "i32", "u32", "f32"

# Class, component names, component type.
TYPES = [
    ("Color", ["r", "g", "b", "a"], U8),
    ("PointInt", ["x", "y"], I32),
    ("PointUInt", ["x", "y"], U32),
    ("PointFloat", ["x", "y"], F32),
    ("SizeInt", ["x", "y"], I32),
    ("SizeUInt", ["x", "y"], U32),
    ("SizeFloat", ["x", "y"], F32),
    ("RectInt", ["left", "top", "right", "bottom"], I32),
    ("RectUInt", ["left", "top", "right", "bottom"], U32),
    ("RectFloat", ["left", "top", "right", "bottom"], F32),
    ("Vector3D", ["x", "y", "z"], F32),
]
MATRIX = ["x1", "y1", "z1", "x2", "y2", "z2", "x3", "y3", "z3"]
ALL = [t[0] for t in TYPES] + ["Matrix3x3", "UUniqueID"]
by_type = pytest.mark.parametrize("name, components, elem", TYPES, ids=[t[0] for t in TYPES])

RANGE = {U8: (0, 255), I32: (-(2**31), 2**31 - 1), U32: (0, 2**32 - 1)}
OUT_OF_RANGE = "out of range integral type conversion attempted"


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Real:
    def __float__(self):
        return 2.5


def sample_values(elem):
    """Distinct in-range values for each component, and how they read back."""
    if elem == F32:
        given = [0.1, -2, 1e13, 3.4028234663852886e38]
        return given, [f32(v) for v in given]
    lo, hi = RANGE[elem]
    given = [hi, lo, 7, hi - 1]
    return given, given


# ------------------------------------------------------------ construction


def test_signatures():
    for name, components, _ in TYPES:
        cls = getattr(zuclass, name)
        assert cls.__text_signature__ == "(" + ", ".join(components) + ")"
        assert list(inspect.signature(cls).parameters) == components
    assert zuclass.Matrix3x3.__text_signature__ == "(data)"
    assert zuclass.UUniqueID.__text_signature__ == "(bytes)"


@by_type
def test_components_by_position_and_keyword(name, components, elem):
    cls = getattr(zuclass, name)
    given, expected = sample_values(elem)
    given, expected = given[: len(components)], expected[: len(components)]
    for obj in (cls(*given), cls(**dict(zip(components, given)))):
        read = [getattr(obj, c) for c in components]
        assert read == expected
        assert all(type(v) is (float if elem == F32 else int) for v in read)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: zuclass.Color(1, 2, 3), "Color.__new__() missing 1 required positional argument: 'a'"),
        (lambda: zuclass.PointInt(1, 2, 3), "PointInt.__new__() takes 2 positional arguments but 3 were given"),
        (lambda: zuclass.Vector3D(1, 2, 3, w=4), "Vector3D.__new__() got an unexpected keyword argument 'w'"),
        (lambda: zuclass.SizeUInt(1, 2, x=3), "SizeUInt.__new__() got multiple values for argument 'x'"),
        (lambda: zuclass.Matrix3x3(), "Matrix3x3.__new__() missing 1 required positional argument: 'data'"),
        (lambda: zuclass.UUniqueID(b"", b""), "UUniqueID.__new__() takes 1 positional arguments but 2 were given"),
    ],
)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def conversion_cases():
    """(class, component, bad value, exception, message after the prefix)."""
    cases = []
    for name, components, elem in TYPES:
        last = components[-1]
        if elem == F32:
            cases += [
                (name, last, "1.0", TypeError, "must be real number, not str"),
                (name, last, None, TypeError, "must be real number, not NoneType"),
                (name, last, 2**2000, OverflowError, "int too large to convert to float"),
            ]
        else:
            lo, hi = RANGE[elem]
            cases += [
                (name, last, hi + 1, OverflowError, OUT_OF_RANGE),
                (name, last, lo - 1, OverflowError, OUT_OF_RANGE),
                (name, last, 2**64, OverflowError, OUT_OF_RANGE),
                (name, last, -(2**70), OverflowError, OUT_OF_RANGE),
                (name, last, 1.0, TypeError, "'float' object cannot be interpreted as an integer"),
                (name, last, "1", TypeError, "'str' object cannot be interpreted as an integer"),
            ]
    return cases


@pytest.mark.parametrize("name, component, bad, exception, message", conversion_cases())
def test_conversion_errors_name_the_component(name, component, bad, exception, message):
    cls = getattr(zuclass, name)
    _, components, elem = next(t for t in TYPES if t[0] == name)
    args = dict.fromkeys(components, 0)
    args[component] = bad
    with pytest.raises(exception) as info:
        cls(**args)
    assert type(info.value) is exception
    assert str(info.value) == f"argument '{component}': {message}"

    # The setter converts the same way and leaves the old value on failure.
    obj = cls(**dict.fromkeys(components, 1))
    with pytest.raises(exception) as info:
        setattr(obj, component, bad)
    assert str(info.value) == f"argument '{component}': {message}"
    assert getattr(obj, component) == 1


def test_first_failing_argument_is_reported():
    with pytest.raises(OverflowError, match="^argument 'g': "):
        zuclass.Color(0, 256, -1, 0)


@pytest.mark.parametrize(
    "value, expected",
    [(True, 1), (Index(200), 200), (0, 0)],
)
def test_integer_components_take_anything_with_index(value, expected):
    c = zuclass.Color(value, 0, 0, 0)
    assert c.r == expected
    c.g = value
    assert c.g == expected


@pytest.mark.parametrize(
    "value, expected",
    [
        (0.1, 0.10000000149011612),
        (2, 2.0),
        (Index(3), 3.0),
        (Real(), 2.5),
        (16777217, 16777216.0),
        (1e39, math.inf),
        (-1e-50, -0.0),
    ],
)
def test_float_components_round_to_32_bits(value, expected):
    v = zuclass.Vector3D(value, 0, 0)
    assert v.x == expected and math.copysign(1, v.x) == math.copysign(1, expected)
    v.z = value
    assert v.z == expected


def test_errors_raised_inside_conversion_hooks_get_the_prefix():
    class Broken:
        def __float__(self):
            raise ValueError("no float")

        def __index__(self):
            raise ValueError("no index")

    with pytest.raises(ValueError, match=r"^argument 'x': no float$"):
        zuclass.PointFloat(Broken(), 0)
    with pytest.raises(ValueError, match=r"^argument 'y': no index$"):
        zuclass.PointInt(0, Broken())


@by_type
def test_setters_and_deletion(name, components, elem):
    obj = getattr(zuclass, name)(*[0] * len(components))
    given, expected = sample_values(elem)
    for component, value, read in zip(components, given, expected):
        setattr(obj, component, value)
        assert getattr(obj, component) == read
    # Each component is its own slot.
    assert [getattr(obj, c) for c in components] == expected[: len(components)]
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(obj, components[0])
    with pytest.raises(AttributeError):
        obj.other = 1


def make(name):
    if name == "Matrix3x3":
        return zuclass.Matrix3x3([[0] * 3] * 3)
    if name == "UUniqueID":
        return zuclass.UUniqueID(bytes(16))
    components = next(t[1] for t in TYPES if t[0] == name)
    return getattr(zuclass, name)(*[1] * len(components))


@pytest.mark.parametrize("name", ALL)
def test_identity_semantics_and_no_subclassing(name):
    cls = getattr(zuclass, name)
    a, b = make(name), make(name)
    assert a == a and a != b
    assert hash(a) != hash(b)
    assert str(a) == str(b)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


# ------------------------------------------------------------- Matrix3x3


def test_matrix_rows():
    m = zuclass.Matrix3x3([[1, 2, 3], (4, 5, 6), [7, 8, 0.1]])
    assert [getattr(m, c) for c in MATRIX] == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, f32(0.1)]
    assert zuclass.Matrix3x3(data=((0,) * 3,) * 3).y2 == 0.0
    m.y2 = 0.1
    assert m.y2 == f32(0.1)
    with pytest.raises(TypeError, match=r"^argument 'z3': must be real number, not str$"):
        m.z3 = "x"
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del m.x1


@pytest.mark.parametrize(
    "data, exception, message",
    [
        ([[1, 2, 3]], ValueError, "expected a sequence of length 3 (got 1)"),
        ([], ValueError, "expected a sequence of length 3 (got 0)"),
        ([[1, 2, 3]] * 4, ValueError, "expected a sequence of length 3 (got 4)"),
        ([[1, 2, 3], [4, 5], [7, 8, 9]], ValueError, "expected a sequence of length 3 (got 2)"),
        ([[1, 2, 3], [4, 5, 6], [7, 8, 9, 10]], ValueError, "expected a sequence of length 3 (got 4)"),
        (5, TypeError, "'int' object cannot be converted to 'Sequence'"),
        ({0: 1, 1: 2, 2: 3}, TypeError, "'dict' object cannot be converted to 'Sequence'"),
        ([1, 2, 3], TypeError, "'int' object cannot be converted to 'Sequence'"),
        # A str passes the sequence check, then its one-letter rows fail.
        ("abc", ValueError, "expected a sequence of length 3 (got 1)"),
        ([[1, 2, 3], [4, 5, 6], [7, 8, "9"]], TypeError, "must be real number, not str"),
        ([[1, 2, 3], [4, 5, 6], [7, 8, 2**2000]], OverflowError, "int too large to convert to float"),
    ],
)
def test_matrix_errors(data, exception, message):
    with pytest.raises(exception) as info:
        zuclass.Matrix3x3(data)
    assert type(info.value) is exception
    assert str(info.value) == f"argument 'data': {message}"


# ------------------------------------------------------------- UUniqueID


@pytest.mark.parametrize(
    "data", [bytes(range(16)), bytearray(range(16)), list(range(16)), tuple(Index(i) for i in range(16))]
)
def test_uuniqueid_reorders_the_leading_groups(data):
    u = zuclass.UUniqueID(data)
    assert str(u) == "UUniqueID { inner: 03020100-0504-0706-0809-0a0b0c0d0e0f }"
    assert repr(u) == '{"inner":"03020100-0504-0706-0809-0a0b0c0d0e0f"}'


def test_uuniqueid_text_and_keyword():
    u = zuclass.UUniqueID(bytes=bytes([0xFF, 0xAB] + [0] * 13 + [0xC0]))
    assert repr(u) == '{"inner":"0000abff-0000-0000-0000-0000000000c0"}'
    assert not hasattr(u, "inner")


@pytest.mark.parametrize(
    "data, exception, message",
    [
        (b"", ValueError, "expected a sequence of length 16 (got 0)"),
        (bytes(17), ValueError, "expected a sequence of length 16 (got 17)"),
        (5, TypeError, "'int' object cannot be converted to 'Sequence'"),
        ([0] * 15 + [256], OverflowError, OUT_OF_RANGE),
        ([-1] + [0] * 15, OverflowError, OUT_OF_RANGE),
        ("0123456789abcdef", TypeError, "'str' object cannot be interpreted as an integer"),
        ([0.0] * 16, TypeError, "'float' object cannot be interpreted as an integer"),
    ],
)
def test_uuniqueid_errors(data, exception, message):
    with pytest.raises(exception) as info:
        zuclass.UUniqueID(data)
    assert type(info.value) is exception
    assert str(info.value) == f"argument 'bytes': {message}"


# ------------------------------------------------------------ text forms


@pytest.mark.parametrize(
    "obj, text, json",
    [
        (zuclass.Color(1, 2, 3, 255), "Color { r: 1, g: 2, b: 3, a: 255 }", '{"r":1,"g":2,"b":3,"a":255}'),
        (zuclass.PointFloat(0.1, 2), "PointFloat { x: 0.1, y: 2.0 }", '{"x":0.1,"y":2.0}'),
        (zuclass.PointFloat(1.0, 0.000001), "PointFloat { x: 1.0, y: 1e-6 }", '{"x":1.0,"y":0.000001}'),
        (zuclass.SizeInt(-1, 0), "SizeInt { x: -1, y: 0 }", '{"x":-1,"y":0}'),
        (
            zuclass.PointInt(-(2**31), 2**31 - 1),
            "PointInt { x: -2147483648, y: 2147483647 }",
            '{"x":-2147483648,"y":2147483647}',
        ),
        (zuclass.SizeUInt(2**32 - 1, 0), "SizeUInt { x: 4294967295, y: 0 }", '{"x":4294967295,"y":0}'),
        (
            zuclass.RectUInt(1, 2, 3, 2**32 - 1),
            "RectUInt { left: 1, top: 2, right: 3, bottom: 4294967295 }",
            '{"left":1,"top":2,"right":3,"bottom":4294967295}',
        ),
        (
            zuclass.RectInt(-1, -2, 3, 4),
            "RectInt { left: -1, top: -2, right: 3, bottom: 4 }",
            '{"left":-1,"top":-2,"right":3,"bottom":4}',
        ),
        (
            zuclass.RectFloat(-3.25, -0.0, 0.5, 1e-5),
            "RectFloat { left: -3.25, top: -0.0, right: 0.5, bottom: 1e-5 }",
            '{"left":-3.25,"top":-0.0,"right":0.5,"bottom":0.00001}',
        ),
        (
            zuclass.Vector3D(float("nan"), 0, 0),
            "Vector3D { x: NaN, y: 0.0, z: 0.0 }",
            '{"x":null,"y":0.0,"z":0.0}',
        ),
        (
            zuclass.Vector3D(float("inf"), -float("inf"), 1e-7),
            "Vector3D { x: inf, y: -inf, z: 1e-7 }",
            '{"x":null,"y":null,"z":1e-7}',
        ),
        (
            zuclass.SizeFloat(1e13, 1.5e16),
            "SizeFloat { x: 10000000000000.0, y: 1.5e16 }",
            '{"x":1e+13,"y":1.5e+16}',
        ),
        (
            zuclass.Matrix3x3([[1, 2, 3], [4, 5, 6], [7, 8, 9]]),
            "Matrix3x3 { x1: 1.0, y1: 2.0, z1: 3.0, x2: 4.0, y2: 5.0, z2: 6.0, x3: 7.0, y3: 8.0, z3: 9.0 }",
            '{"x1":1.0,"y1":2.0,"z1":3.0,"x2":4.0,"y2":5.0,"z2":6.0,"x3":7.0,"y3":8.0,"z3":9.0}',
        ),
        (
            zuclass.UUniqueID(bytes(16)),
            "UUniqueID { inner: 00000000-0000-0000-0000-000000000000 }",
            '{"inner":"00000000-0000-0000-0000-000000000000"}',
        ),
    ],
)
def test_text_forms(obj, text, json):
    assert str(obj) == text
    assert repr(obj) == json


def test_text_forms_follow_assignment():
    c = zuclass.Color(0, 0, 0, 0)
    c.b = 9
    assert str(c) == "Color { r: 0, g: 0, b: 9, a: 0 }"
    assert repr(c) == '{"r":0,"g":0,"b":9,"a":0}'


@pytest.mark.parametrize(
    "value, text",
    [
        (0.0, "0.0"),
        (-0.0, "-0.0"),
        (1.0, "1.0"),
        (-3.25, "-3.25"),
        (0.0001, "0.0001"),
        (9.9999e-5, "9.9999e-5"),
        (1e-5, "1e-5"),
        (-1.5e-10, "-1.5e-10"),
        (9999999198822400.0, "9999999000000000.0"),
        (1e16, "1e16"),
        (1.5e16, "1.5e16"),
        (3.4028234663852886e38, "3.4028235e38"),
        (1.401298464324817e-45, "1e-45"),
        (float("nan"), "NaN"),
        (float("inf"), "inf"),
        (-float("inf"), "-inf"),
    ],
)
def test_display_format(value, text):
    assert hooks.display_f32(value) == text


def test_display_agrees_with_python_repr_of_the_shortest_digits():
    # Same thresholds as Python's repr (1e-4 and 1e16); only the exponent is
    # written without a plus sign and without padding.
    rng = random.Random(2718)
    samples = [f32_from_bits(rng.getrandbits(32)) for _ in range(3000)]
    samples += [f32(rng.uniform(1, 10) * 10.0 ** rng.randint(-12, 20)) for _ in range(3000)]
    for x in samples:
        if not math.isfinite(x):
            continue
        mantissa, e, exp = repr(shortest_f32(x)).partition("e")
        expected = mantissa + e + (str(int(exp)) if exp else "")
        assert hooks.display_f32(x) == expected
        assert str(zuclass.PointFloat(x, 0)).startswith(f"PointFloat {{ x: {expected}, ")
