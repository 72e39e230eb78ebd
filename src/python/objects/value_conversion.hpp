// Native values into Python objects, and objects filled with their class's
// declared defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <span>
#include <vector>

#include "core/objects/value.hpp"
#include "python/plumbing/py_ref.hpp"
#include "python/plumbing/table_context.hpp"

namespace zuclass::py {

PyObject* value_to_python(const Value& value, const ContextPtr& context);
// An enum or bit-flag value: the name of the first literal option equal to
// it whose name resolves, else the number.
PyObject* typed_to_python(const TypedInt& typed, const std::vector<EnumOption>* options, const ClassTable& table);
// A dynamic object with one attribute per field and __unknownfields__.
PyObject* object_to_python(const ObjectData& object, const ContextPtr& context);
// A decoded object of `def`: attribute i holds values[i] (for as many values
// as given), then __unknownfields__ holds `unknown` (a new empty dict when
// null). Throws when Python fails.
PyObject* decoded_object(const ContextPtr& context, const ClassDef& def, const std::vector<PyRef>& values,
                         PyRef unknown);
// unknown[hash] = bytes; a later equal hash replaces the earlier bytes.
void add_unknown_field(PyObject* unknown, std::uint32_t hash, std::span<const std::uint8_t> bytes);
// A dynamic object of the class with that id holding its declared defaults,
// or None (with a warning) when the id is not in the table.
PyObject* create_default_object(const ContextPtr& context, std::uint32_t class_id);
// The attribute name create_default_object gives a U64 or Gid field named
// "prefix.m_full": the prefix, cut at its first dot; nothing for other names.
std::optional<std::string_view> full_field_prefix(std::string_view field_name);

}  // namespace zuclass::py
