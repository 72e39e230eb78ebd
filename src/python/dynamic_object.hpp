// Game objects in Python: PyZUDynamicClass (fields as instance attributes),
// UnknownClass (an object of a class the table lacks: id and raw bytes) and
// BaseIterator (the walk up an object's base classes).
//
// A dynamic object holds its table context (which keeps the table alive)
// and a pointer to its ClassDef inside that table, plus an ordinary
// instance dictionary; it takes part in garbage collection because scripts
// may store the object inside itself.
#pragma once

#include <cstdint>
#include <span>

#include "core/class_table.hpp"
#include "python/py_ref.hpp"
#include "python/table_context.hpp"

namespace zuclass::py {

struct DynamicObject {
    PyObject_HEAD
    PyObject* dict;
    PyObject* weakrefs;
    ContextPtr context;
    const ClassDef* def;
    // Where the walk of into_base() that made this object began (nullptr:
    // at `def`). A chain of base classes ends before the first class it has
    // already visited, so a table whose bases loop cannot make into_base(),
    // base_name() or base_class_iter() go on for ever.
    const ClassDef* chain_start;
};

PyTypeObject* dynamic_object_type();
bool is_dynamic_object(PyObject* obj);
// A new object of `def` whose instance dictionary is `dict` (stolen; a new
// empty dict when nullptr); `chain_start` as for DynamicObject.
PyObject* new_dynamic_object(const ContextPtr& context, const ClassDef& def, PyObject* dict = nullptr,
                             const ClassDef* chain_start = nullptr);

PyTypeObject* unknown_class_type();
PyObject* new_unknown_class(std::uint32_t class_id, std::span<const std::uint8_t> bytes);

PyTypeObject* base_iterator_type();

}  // namespace zuclass::py
