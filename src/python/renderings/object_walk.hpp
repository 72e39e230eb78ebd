// What the JSON, XML and binary writers share: reading a field's attribute,
// the placeholder texts of their warnings, strict conversions of attribute
// values (a failure is a broken expectation: the internal-failure
// exception), the bound on nesting and the close names a message offers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/schema/class_table.hpp"
#include "core/objects/value.hpp"
#include "python/plumbing/py_ref.hpp"

namespace zuclass::py::writer {

// Objects nested deeper than this fail with RuntimeError
// "object nesting too deep" (a script can put an object inside itself).
// Counted as the reader counts: the root is at depth 0, so everything the
// reader accepts can be written.
inline constexpr int kMaxDepth = 256;

class DepthGuard {
public:
    explicit DepthGuard(int& depth);
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

// The attribute `key` of a dynamic object: its instance dictionary first,
// then ordinary attribute lookup. nullptr with AttributeError set when it
// is missing.
PyRef read_attribute(PyObject* obj, PyObject* key);
// The attribute of a field: read_attribute under the field's key and, for
// a "prefix.m_full" field without one, under the prefix (the name
// create_class gives it). nullptr with AttributeError set when both miss.
PyRef read_field_attribute(PyObject* obj, PyObject* key, std::string_view field_name);
// Like read_field_attribute, but a missing attribute is a conversion failure.
PyRef require_attribute(PyObject* obj, PyObject* key, std::string_view field_name);

// "Ok('text')" from str(value), or "Err(...)" when str() raised.
std::string ok_str(PyObject* value);
// str(type(value)), for example "<class 'float'>".
std::string type_str(PyObject* value);
// "Ok(\"<class 'float'>\")": str(type(value)) in the Ok(...) form.
std::string ok_type_str(PyObject* value);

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
// A signed 64-bit int, or nothing (no error set) for anything else.
std::optional<std::int64_t> exact_int(PyObject* value);
// The bytes of a sequence of integers 0..255 that is not a str; nothing
// (no error set) when it is not one.
std::optional<std::string> byte_sequence(PyObject* value);
// The items of a sequence that is not a str, as a tuple: a snapshot that
// Python code run while they are written (str(), __index__) cannot change.
// Nothing (no error set) for anything else.
std::optional<PyRef> sequence_items(PyObject* value);

// What a writer needs of a dynamic object: its class, table, field keys
// and class name. Fails the call when the table lacks the class name.
struct ObjectParts {
    const ClassDef& def;
    const ClassTable& table;
    const std::vector<PyRef>& keys;
    // Resolved names of the fields with a key.
    const std::vector<std::string_view>& names;
    // Two fields share a name, or one is named "__class__".
    bool repeated;
    std::string_view class_name;
};
ObjectParts object_parts(PyObject* dynamic_object);
// The key of field i; fails the call when the field has no name.
PyObject* field_key(const ObjectParts& parts, std::size_t i);

// The stored bytes of a built-in value of that kind; fails the call for
// anything else.
const std::uint8_t* builtin_of(PyObject* value, ValueTag tag, std::string_view field_name);

// The field name as text (fails the call when the table has none).
std::string_view field_name_of(const ClassTable& table, const FieldDef& field);

// "'a', 'b' or 'c'": the candidates close to `word` as
// difflib.get_close_matches finds them (best first, at most three), or
// nothing when none is close. Leaves no exception set.
std::string close_names(std::string_view word, const std::vector<std::string_view>& candidates);
// " (did you mean 'a' or 'b'?)" from close_names, or nothing.
std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& candidates);

}  // namespace zuclass::py::writer
