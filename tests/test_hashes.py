import pytest
from hypothesis import given, strategies as st

import zuclass
from zuclass import Mode, hash_field_type, light_hash_string, vel_hash_string


def ref_vel(data: bytes) -> int:
    acc, shift = 0, 0
    for b in data:
        v = b - 32
        acc ^= (v << shift) & 0xFFFFFFFF
        if shift > 24:
            acc ^= (v >> (32 - shift)) & 0xFFFFFFFF  # Python's >> is arithmetic
        shift = (shift + 5) % 32
    acc &= 0xFFFFFFFF
    signed = acc - (1 << 32) if acc & 0x80000000 else acc
    return abs(signed) & 0xFFFFFFFF if signed != -(1 << 31) else 0x80000000


def ref_light(data: bytes) -> int:
    if not data or data[0] == 0:
        return 0
    h = 5381
    for b in data:
        h = (h * 33 + b) & 0xFFFFFFFF
    return h & 0x7FFFFFFF


@pytest.mark.parametrize(
    "text, vel, light",
    [
        ("", 0, 0),
        ("a", 65, 177670),
        ("abc", 66561, 193485963),
        ("\x00abc", 2129984, 0),
        (" ", 0, 177605),
        ("abcdefghijklmnopqrstuvwxyz0123456789", 1337671502, 2001498641),
        ("é€", 150083971, 371730753),
    ],
)
def test_hash_examples(text, vel, light):
    assert vel_hash_string(text) == vel
    assert light_hash_string(text) == light
    assert vel_hash_string(input=text) == vel


@given(st.text())
def test_hashes_match_reference(text):
    data = text.encode("utf-8", "surrogatepass")
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        with pytest.raises(UnicodeEncodeError):
            vel_hash_string(text)
        return
    assert vel_hash_string(text) == ref_vel(data)
    assert light_hash_string(text) == ref_light(data)
    assert 0 <= vel_hash_string(text) <= 0x80000000


@given(st.binary(max_size=80))
def test_vel_reference_over_control_and_high_bytes(data):
    # latin-1 maps bytes to code points one to one; UTF-8 of it differs, so
    # compare against the reference on the UTF-8 bytes actually hashed.
    text = data.decode("latin-1")
    assert vel_hash_string(text) == ref_vel(text.encode())


@pytest.mark.parametrize(
    "name, type_name, mode, expected",
    [
        ("", "", Mode.Velmor, 0),
        ("", "", Mode.Quorin, 0),
        ("a", "", Mode.Quorin, 177670),
        ("", "a", Mode.Velmor, 65),
        ("", "a", Mode.Quorin, 177670),
        ("abc", "abc", Mode.Velmor, 193552524),
    ],
)
def test_field_type_hash_examples(name, type_name, mode, expected):
    assert hash_field_type(name, type_name, mode) == expected


@given(st.text(), st.text())
def test_field_type_hash_is_sum_of_parts(name, type_name):
    try:
        (name + type_name).encode("utf-8")
    except UnicodeEncodeError:
        return
    assert hash_field_type(name, type_name) == vel_hash_string(type_name) + light_hash_string(name)
    assert hash_field_type(name, type_name, mode=Mode.Quorin) == light_hash_string(
        type_name
    ) + light_hash_string(name)


def test_field_type_hash_is_not_symmetric_in_velmor():
    assert hash_field_type("m_health", "int") != hash_field_type("int", "m_health")


def test_field_type_hash_keeps_type_text_verbatim():
    assert hash_field_type("m_x", "class Foo*") != hash_field_type("m_x", "Foo")
    assert zuclass.hash_field_type("m_x", "class Foo") == vel_hash_string("class Foo") + light_hash_string("m_x")
