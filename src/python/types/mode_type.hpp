// `Mode`: the game edition as a Python value. Only two instances exist,
// `Mode.Velmor` and `Mode.Quorin`, stored on the type.
#pragma once

#include <optional>

#include "core/schema/hash.hpp"
#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

PyTypeObject* mode_type();
// The edition of a Mode instance; nullopt (no exception set) for anything else.
std::optional<Edition> mode_value(PyObject* obj);
// A new reference to Mode.Velmor or Mode.Quorin.
PyObject* mode_instance(Edition edition);

}  // namespace zuclass::py
