// `DynamicClassTable`: the Python handle on a loaded class table, and
// `load_classes`. The table itself is shared (std::shared_ptr) with every
// reader and object made from it.
#pragma once

#include <memory>

#include "core/schema/class_table.hpp"
#include "python/plumbing/py_ref.hpp"
#include "python/plumbing/table_context.hpp"

namespace zuclass::py {

using TablePtr = ContextPtr;

PyTypeObject* dynamic_class_table_type();
// The table held by a DynamicClassTable; `obj` must be one.
const TablePtr& table_of(PyObject* obj);

}  // namespace zuclass::py
