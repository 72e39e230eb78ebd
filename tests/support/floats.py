"""Reference helpers for 32-bit floats, which Python has no type for.

`f32` rounds a float to the nearest 32-bit value (as Python's float);
`shortest_f32` finds the shortest decimal that reads back as that 32-bit
value and returns it as the float nearest to that decimal, so `repr` of
the result shows exactly those digits.
"""

from __future__ import annotations

import struct
from decimal import Decimal


def f32(x: float) -> float:
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f32_from_bits(bits: int) -> float:
    return struct.unpack("<f", struct.pack("<I", bits & 0xFFFFFFFF))[0]


def f64_from_bits(bits: int) -> float:
    return struct.unpack("<d", struct.pack("<Q", bits & 0xFFFFFFFFFFFFFFFF))[0]


def _reads_back(text: str, x: float) -> bool:
    try:
        return f32(float(text)) == x
    except OverflowError:
        return False


def shortest_f32(x: float) -> float:
    """The shortest decimal that rounds to the 32-bit value `x`; among
    several of that length, the one nearest to `x` (ties to an even last
    digit, as the correctly rounded `nearest` gives)."""
    assert f32(x) == x and x == x and abs(x) != float("inf")
    if x == 0:
        return x
    exact = Decimal(x)
    for digits in range(1, 10):
        nearest = Decimal(f"{x:.{digits - 1}e}")
        step = Decimal(1).scaleb(nearest.adjusted() - digits + 1)
        fits = [c for c in (nearest, nearest - step, nearest + step) if _reads_back(str(c), x)]
        if fits:
            return float(min(fits, key=lambda c: abs(c - exact)))
    raise AssertionError(f"no decimal of up to 9 digits reads back as {x!r}")


def exponent(x: float) -> int:
    """The decimal exponent of the leading digit of repr(x)."""
    return Decimal(repr(x)).adjusted()
