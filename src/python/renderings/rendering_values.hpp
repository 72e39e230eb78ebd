// What the JSON and XML renderings share beyond the walk: their strict
// conversions of attribute values (a value of the wrong type or out of
// range is a broken expectation: the internal-failure exception naming the
// conversion), the snapshots of container values they insist on, and the
// warnings both log with the same placeholders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/schema/class_table.hpp"
#include "core/objects/value.hpp"
#include "python/plumbing/py_ref.hpp"
#include "python/renderings/object_walk.hpp"

namespace zuclass::py::rendering {

// Throws InternalFailure naming the conversion and the pending Python error.
[[noreturn]] void fail_conversion(std::string_view what, std::string_view field_name);

// Integer of a field kind (U8..I64, Gid, BitInt), range-checked; fails the
// call otherwise. Unsigned kinds come back in `unsigned_value`.
struct Integer {
    bool is_unsigned;
    std::int64_t signed_value;
    std::uint64_t unsigned_value;
};
Integer integer_of(PyObject* value, Kind kind, std::string_view field_name);
double float_of(PyObject* value, std::string_view field_name);
bool bool_of(PyObject* value, std::string_view field_name);
// UTF-8 of a `str`; fails the call for anything else.
std::string_view text_of(PyObject* value, std::string_view field_name);
// The stored bytes of a built-in value of that kind; fails the call for
// anything else.
const std::uint8_t* builtin_of(PyObject* value, ValueTag tag, std::string_view field_name);
// A signed 64-bit int, or nothing (no error set) for anything else.
std::optional<std::int64_t> exact_int(PyObject* value);
// The bytes of a sequence of integers 0..255 that is not a str; nothing
// (no error set) when it is not one.
std::optional<std::string> byte_sequence(PyObject* value);

// The items of a container field's value: a Python list for Enum,
// BitFlags and Class fields, any sequence but a str for the other kinds;
// fails the call for anything else.
PyRef container_items(const walk::Field& field, PyObject* value);

// A missing attribute (the Python error pending): for a String field the
// warning "Field missing from class: {name}" when it is an AttributeError;
// anything else fails the call.
void report_missing(const walk::Field& field);

// "Not a valid value type found for string: {}({})".
void warn_not_string(PyObject* value);
// "Unexpected value: {}({}) {where}", `where` one of "within enum",
// "within enum vector", "when expecting class", "within class vector".
void warn_unexpected(PyObject* value, std::string_view where);

}  // namespace zuclass::py::rendering
