"""Encoder for bit-packed property streams and "BINd" object files.

Bits are written least significant first, exactly as the reader consumes
them. Sizes are measured the way the format defines them (an object's size
counts from its size field to its end; a property's from its size field to
the end of its data, before the padding to the next byte), and any size can
be overridden to build deliberately wrong files.
"""

from __future__ import annotations

import struct
import zlib


class Bits:
    def __init__(self) -> None:
        self.bits: list[int] = []

    def __len__(self) -> int:
        return len(self.bits)

    def u(self, value: int, n: int) -> "Bits":
        for i in range(n):
            self.bits.append((value >> i) & 1)
        return self

    def i(self, value: int, n: int) -> "Bits":
        return self.u(value & ((1 << n) - 1), n)

    def f32(self, x: float) -> "Bits":
        return self.u(struct.unpack("<I", struct.pack("<f", x))[0], 32)

    def f64(self, x: float) -> "Bits":
        return self.u(struct.unpack("<Q", struct.pack("<d", x))[0], 64)

    def raw(self, data: bytes) -> "Bits":
        for b in data:
            self.u(b, 8)
        return self

    def extend(self, *others: "Bits") -> "Bits":
        for other in others:
            self.bits.extend(other.bits)
        return self

    def align(self) -> "Bits":
        while len(self.bits) % 8:
            self.bits.append(0)
        return self

    def prefix(self, n: int, compact: bool = False, fixed: int = 32) -> "Bits":
        """A container count (fixed 32) or string length (fixed 16)."""
        if not compact:
            return self.u(n, fixed)
        if n < 128:
            return self.u(0, 1).u(n, 7)
        return self.u(1, 1).u(n, 31)

    def string(self, data: bytes | str, compact: bool = False) -> "Bits":
        if isinstance(data, str):
            data = data.encode()
        return self.prefix(len(data), compact, 16).raw(data)

    def wstring(self, text: str | list[int], compact: bool = False) -> "Bits":
        units = text if isinstance(text, list) else list(struct.unpack(f"<{len(text.encode('utf-16-le')) // 2}H", text.encode("utf-16-le")))
        self.prefix(len(units), compact, 16)
        for unit in units:
            self.u(unit, 16)
        return self

    def to_bytes(self) -> bytes:
        padded = self.bits + [0] * (-len(self.bits) % 8)
        out = bytearray()
        for i in range(0, len(padded), 8):
            out.append(sum(bit << k for k, bit in enumerate(padded[i : i + 8])))
        return bytes(out)


def prop(field_hash: int, data: Bits, size: int | None = None) -> Bits:
    """A property record, padded to the next byte."""
    b = Bits().u(64 + len(data) if size is None else size, 32).u(field_hash, 32).extend(data)
    return b.align()


def obj(class_id: int, *props: Bits, size: int | None = None) -> Bits:
    body = Bits().extend(*props)
    return Bits().u(class_id, 32).u(32 + len(body) if size is None else size, 32).extend(body)


def null() -> Bits:
    return Bits().u(0, 32)


def stream(root: Bits) -> bytes:
    return root.to_bytes()


def bind_file(body: bytes, flags: int = 0, compressed: bool | None = None, declared_size: int | None = None,
              marker: int | None = None, packed: bytes | None = None) -> bytes:
    """An object file: "BINd", the flags and, with flag 0x8, the marker and a
    zlib body (compressed=True) or the plain body. `packed` replaces the zlib
    stream made from `body` (for broken or unusual streams); the declared
    size still defaults to len(body)."""
    out = b"BINd" + struct.pack("<I", flags)
    if flags & 0x8:
        if compressed:
            out += bytes([1 if marker is None else marker])
            size = len(body) if declared_size is None else declared_size
            out += struct.pack("<i", size) + (zlib.compress(body) if packed is None else packed)
            return out
        out += bytes([0 if marker is None else marker])
    return out + body
