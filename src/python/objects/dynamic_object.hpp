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
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/schema/class_table.hpp"
#include "core/objects/object_reader.hpp"
#include "python/plumbing/py_ref.hpp"
#include "python/plumbing/table_context.hpp"

namespace zuclass::py {

// What a few objects keep beyond their attributes; most have none.
struct ObjectExtras {
    // Where the walk of into_base() that made this object began (nullptr:
    // at its own class). A chain of base classes ends before the first
    // class it has already visited, so a table whose bases loop cannot make
    // into_base(), base_name() or base_class_iter() go on for ever.
    const ClassDef* chain_start = nullptr;
    // How a decoded object's unknown properties were read, in stream order,
    // where their bytes alone would not say (a length inside the last byte,
    // an unusual size field), so that writing back loses nothing.
    std::vector<std::pair<std::uint32_t, UnknownPropertyForm>> unknown_forms;
    // The object file a decoded root came from: its option word and
    // compression marker (0: not compressed).
    bool has_file_form = false;
    std::uint32_t options = 0;
    std::uint8_t marker = 0;
};

struct DynamicObject {
    PyObject_HEAD
    PyObject* dict;
    PyObject* weakrefs;
    ContextPtr context;
    const ClassDef* def;
    std::unique_ptr<ObjectExtras> extras;
};

PyTypeObject* dynamic_object_type();
bool is_dynamic_object(PyObject* obj);
// A new object of `def` whose instance dictionary is `dict` (stolen; a new
// empty dict when nullptr); `chain_start` as for ObjectExtras.
PyObject* new_dynamic_object(const ContextPtr& context, const ClassDef& def, PyObject* dict = nullptr,
                             const ClassDef* chain_start = nullptr);

// The object's extras, made on first use.
ObjectExtras& extras_of(PyObject* dynamic_object);
const ObjectExtras* find_extras(PyObject* dynamic_object);

PyTypeObject* unknown_class_type();
// `size_field`: the object size the body was read with (the body is its
// bits rounded up to whole bytes); nothing for one made otherwise.
PyObject* new_unknown_class(std::uint32_t class_id, std::span<const std::uint8_t> bytes,
                            std::optional<std::uint32_t> size_field = std::nullopt);
bool is_unknown_class(PyObject* obj);
// The id, body and size field of an UnknownClass.
struct UnknownParts {
    std::uint32_t id;
    std::span<const std::uint8_t> bytes;
    std::optional<std::uint32_t> size_field;
};
UnknownParts unknown_parts(PyObject* unknown_class);

PyTypeObject* base_iterator_type();

}  // namespace zuclass::py
