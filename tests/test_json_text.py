import json as pyjson
import math
import random

import pytest

import _zuclass_testing as hooks
from support.floats import exponent, f32, f32_from_bits, f64_from_bits, shortest_f32

INF = float("inf")
NAN = float("nan")


def F32(x):
    """A 32-bit float node of the tree handed to the serialiser."""
    return ("f32", x)


def compact(value):
    return hooks.json(value)


def pretty(value):
    return hooks.json(value, pretty=True)


@pytest.mark.parametrize(
    "value, text",
    [
        # Zero and its sign.
        (F32(0.0), "0.0"),
        (F32(-0.0), "-0.0"),
        (0.0, "0.0"),
        (-0.0, "-0.0"),
        # Each width prints its own shortest digits.
        (F32(0.1), "0.1"),
        (f32(0.1), "0.10000000149011612"),
        (0.1, "0.1"),
        # Positional: digits padded with zeros, split at the point, or behind "0.".
        (F32(1.0), "1.0"),
        (1200.0, "1200.0"),
        (F32(123456789.0), "123456790.0"),
        (12.5, "12.5"),
        (F32(-12.5), "-12.5"),
        (0.0015, "0.0015"),
        (F32(-0.0015), "-0.0015"),
        # The positional range ends at 1e12 / 1e-6 for 32-bit floats ...
        (F32(1e12), "1000000000000.0"),
        (F32(1e13), "1e+13"),
        (F32(1e-6), "0.000001"),
        (F32(1e-7), "1e-7"),
        (F32(-2.5e-7), "-2.5e-7"),
        # ... and at 1e15 / 1e-5 for 64-bit floats.
        (1e13, "10000000000000.0"),
        (1e15, "1000000000000000.0"),
        (999999999999999.9, "999999999999999.9"),
        (1e16, "1e+16"),
        (1e-5, "0.00001"),
        (1e-6, "1e-6"),
        (1.5e-7, "1.5e-7"),
        (-1.5e300, "-1.5e+300"),
        # Extremes of both widths.
        (F32(3.4028234663852886e38), "3.4028235e+38"),
        (F32(1.401298464324817e-45), "1e-45"),
        (5e-324, "5e-324"),
        (1.7976931348623157e308, "1.7976931348623157e+308"),
        # Not finite: null at either width.
        (NAN, "null"),
        (INF, "null"),
        (-INF, "null"),
        (F32(NAN), "null"),
        (F32(INF), "null"),
        (F32(-INF), "null"),
    ],
)
def test_float_format(value, text):
    assert compact(value) == text
    assert pretty(value) == text


def test_f64_agrees_with_python_repr():
    # Python's repr uses the same shortest digits; its layout matches ours
    # except that it goes scientific below 1e-4 and pads exponents to two
    # digits, so the band 1e-9 .. 1e-4 is only checked for reading back.
    rng = random.Random(1104)
    samples = [f64_from_bits(rng.getrandbits(64)) for _ in range(3000)]
    samples += [rng.choice((1, -1)) * rng.uniform(1, 10) * 10.0 ** rng.randint(-12, 20) for _ in range(3000)]
    compared = 0
    for x in samples:
        if not math.isfinite(x):
            continue
        text = compact(x)
        assert float(text) == x, text
        if not -9 <= exponent(x) <= -5:
            assert text == repr(x)
            compared += 1
    assert compared > 4000


def test_f32_agrees_with_python_repr_of_its_shortest_digits():
    # Positional from 1e-4 to below 1e13, scientific from 1e16 up and 1e-10
    # down: the ranges where our 32-bit layout and Python's repr coincide.
    rng = random.Random(3202)
    samples = [f32_from_bits(rng.getrandbits(32)) for _ in range(3000)]
    samples += [f32(rng.choice((1, -1)) * rng.uniform(1, 10) * 10.0 ** rng.randint(-12, 20)) for _ in range(3000)]
    compared = 0
    for x in samples:
        if not math.isfinite(x) or x == 0:
            continue
        shortest = shortest_f32(x)
        text = compact(F32(x))
        assert f32(float(text)) == x, text
        e = exponent(shortest)
        if -4 <= e <= 12 or e >= 16 or e <= -10:
            assert text == repr(shortest)
            compared += 1
    assert compared > 3000


@pytest.mark.parametrize(
    "value, text",
    [
        (None, "null"),
        (True, "true"),
        (False, "false"),
        (0, "0"),
        (-1, "-1"),
        (2**63 - 1, "9223372036854775807"),
        (-(2**63), "-9223372036854775808"),
        (2**64 - 1, "18446744073709551615"),
    ],
)
def test_scalars(value, text):
    assert compact(value) == text
    assert pretty(value) == text


@pytest.mark.parametrize(
    "text, escaped",
    [
        ("", '""'),
        ("plain", '"plain"'),
        ('say "hi"', r'"say \"hi\""'),
        ("back\\slash", r'"back\\slash"'),
        ("\b\t\n\f\r", r'"\b\t\n\f\r"'),
        ("\t\x01", r'"\t\u0001"'),
        ("\x00\x0b\x1b\x1f", r'"\u0000\u000b\u001b\u001f"'),
        # Everything else is written as it is.
        ("a/b", '"a/b"'),
        ("\x7f", '"\x7f"'),
        (" ~", '" ~"'),
        ("é", '"é"'),
        ("\u2028\U0001f600", '"\u2028\U0001f600"'),
        ('x\ny"z', r'"x\ny\"z"'),
    ],
)
def test_string_escaping(text, escaped):
    assert compact(text) == escaped
    assert pretty({text: text}) == "{\n  " + escaped + ": " + escaped + "\n}"


def test_pretty_layout():
    tree = {"name": "x", "list": [1, [], {}, [2, {"k": None}]], "empty": {}, "none": [], "last": {"a": True}}
    assert pretty(tree) == (
        "{\n"
        '  "name": "x",\n'
        '  "list": [\n'
        "    1,\n"
        "    [],\n"
        "    {},\n"
        "    [\n"
        "      2,\n"
        "      {\n"
        '        "k": null\n'
        "      }\n"
        "    ]\n"
        "  ],\n"
        '  "empty": {},\n'
        '  "none": [],\n'
        '  "last": {\n'
        '    "a": true\n'
        "  }\n"
        "}"
    )
    assert pretty([]) == "[]"
    assert pretty({}) == "{}"


def test_compact_layout_keeps_member_order():
    tree = {"b": [1, {"z": None, "a": []}], "a": {}, "c": "x y"}
    assert compact(tree) == '{"b":[1,{"z":null,"a":[]}],"a":{},"c":"x y"}'


def random_text(rng):
    return "".join(chr(rng.choice([rng.randint(0, 0x7F), rng.randint(0x80, 0x2FFF)])) for _ in range(rng.randint(0, 6)))


def random_tree(rng, depth=0):
    kind = rng.choice(["int", "str", "bool", "none"] + (["list", "dict"] if depth < 4 else []))
    if kind == "int":
        return rng.randint(-(2**63), 2**64 - 1)
    if kind == "str":
        return random_text(rng)
    if kind == "bool":
        return rng.random() < 0.5
    if kind == "none":
        return None
    size = rng.randint(0, 4)
    if kind == "list":
        return [random_tree(rng, depth + 1) for _ in range(size)]
    return {random_text(rng): random_tree(rng, depth + 1) for _ in range(size)}


def test_layouts_agree_with_python_json_on_random_trees():
    # Without floats, Python's json module with these options writes the
    # very same text, escapes included.
    rng = random.Random(77)
    for _ in range(300):
        tree = random_tree(rng)
        assert pretty(tree) == pyjson.dumps(tree, indent=2, ensure_ascii=False)
        assert compact(tree) == pyjson.dumps(tree, separators=(",", ":"), ensure_ascii=False)
