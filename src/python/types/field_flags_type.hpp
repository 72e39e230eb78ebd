// `FieldFlags`: a field's 32-bit flag word as a Python value.
#pragma once

#include <cstdint>

#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

PyTypeObject* field_flags_type();
// A new FieldFlags holding `word`.
PyObject* make_field_flags(std::uint32_t word);

}  // namespace zuclass::py
