// The game's built-in value types as Python classes: Color, the point, size
// and rectangle families, Vector3D, Matrix3x3 and UUniqueID.
//
// One generic implementation serves all thirteen, driven by each kind's row
// of the core's kind table (name, value tag, components and their kind).
// An instance stores its components as little-endian bytes in component
// order: the same layout the value model uses, so converting is a copy.
#pragma once

#include <cstdint>
#include <optional>

#include "core/objects/value.hpp"
#include "core/schema/field_kinds.hpp"
#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

// The type for a built-in value tag (ValueTag::Vector3D .. Color).
PyTypeObject* builtin_type(ValueTag tag);
// The class name of the type for a built-in value tag ("Vector3D").
const char* builtin_name(ValueTag tag);
// A new instance holding `raw` (builtin_size(tag) bytes, stored order).
PyObject* make_builtin(ValueTag tag, const std::uint8_t* raw);
// The stored bytes of an instance of that type; nullptr for anything else.
const std::uint8_t* builtin_bytes(PyObject* obj, ValueTag tag);

}  // namespace zuclass::py
