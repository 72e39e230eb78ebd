/*
 * Out-of-line parts of the object walk: gathering an object's class, table and field keys from its
 * context, reading field attributes, failing on deep nesting, taking tuple snapshots of list
 * values, and looking up enum options. Attribute reads try the instance dictionary before ordinary
 * lookup. A field of the "prefix.m_full" form is retried under its prefix when the first read
 * raises AttributeError.
 */
#include "python/renderings/object_walk.hpp"

#include "python/plumbing/binding.hpp"
#include "python/objects/value_conversion.hpp"

namespace zuclass::py::walk {

// The returned parts refer into the object's context (its table and field keys) rather than
// copying them.
ObjectParts object_parts(PyObject* obj) {
    auto* dynamic = reinterpret_cast<DynamicObject*>(obj);
    const ClassDef& def = *dynamic->def;
    const ClassTable& table = dynamic->context->table();
    const FieldKeys* keys = dynamic->context->field_keys(def);
    // A null result from field_keys means a Python error is already pending, so it is passed on
    // rather than replaced.
    if (keys == nullptr) throw PythonErrorAlreadySet{};
    auto class_name = table.strings.resolve(def.name);
    if (!class_name) throw InternalFailure("the object's class has no name in the class table");
    return ObjectParts{def, table, keys->keys, keys->names, keys->repeated, *class_name};
}

void nameless_field() { throw InternalFailure("a field has no name in the class table"); }

std::string_view field_name_of(const ClassTable& table, const FieldDef& field) {
    auto name = table.strings.resolve(field.name);
    if (!name) nameless_field();
    return *name;
}

PyRef read_attribute(PyObject* obj, PyObject* key) {
    if (is_dynamic_object(obj)) {
        PyObject* dict = reinterpret_cast<DynamicObject*>(obj)->dict;
        if (dict != nullptr) {
            // A miss in the instance dictionary falls through to PyObject_GetAttr, so class
            // attributes and properties are still found.
            PyObject* found = PyDict_GetItemWithError(dict, key);
            if (found != nullptr) return PyRef::borrow(found);
            // An error raised while looking up the key (hashing or comparing) is returned as is
            // rather than hidden by the fallback lookup.
            if (PyErr_Occurred()) return PyRef();
        }
    }
    return PyRef::steal(PyObject_GetAttr(obj, key));
}

PyRef read_field_attribute(PyObject* obj, PyObject* key, std::string_view field_name) {
    PyRef value = read_attribute(obj, key);
    // create_class names a "prefix.m_full" field by its prefix alone (cut
    // at the prefix's first dot), while a decoded object uses the full name.
    auto short_name = value ? std::nullopt : full_field_prefix(field_name);
    // Only AttributeError triggers the retry under the prefix; any other error from the first read
    // stays pending and is returned.
    if (short_name && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyRef prefix = PyRef::steal(to_py_text(*short_name));
        if (!prefix) throw PythonErrorAlreadySet{};
        value = read_attribute(obj, prefix.get());
    }
    return value;
}

void nesting_too_deep() {
    PyErr_SetString(PyExc_RuntimeError, "object nesting too deep");
    throw PythonErrorAlreadySet{};
}

// -------------------------------------------------------------- snapshots

std::optional<PyRef> sequence_items(PyObject* value) {
    // A str is a sequence of characters, so it is refused here rather than split into items.
    if (PyUnicode_Check(value) || !PySequence_Check(value)) return std::nullopt;
    PyRef items = PyRef::steal(PySequence_Tuple(value));
    if (!items) {
        // The failure is cleared so that the caller sees "not a list" without a pending error.
        PyErr_Clear();
        return std::nullopt;
    }
    return items;
}

std::optional<PyRef> list_items(PyObject* value) {
    if (!PyList_Check(value)) return std::nullopt;
    PyRef items = PyRef::steal(PyList_AsTuple(value));
    // Unlike sequence_items, a failure here is passed on as a Python error.
    if (!items) throw PythonErrorAlreadySet{};
    return items;
}

// ---------------------------------------------------------- named values

EnumOptions::EnumOptions(const ClassTable& table, const FieldType& type)
    : table_(table), set_(option_set(table, type)) {}

std::optional<std::string_view> EnumOptions::name_of(const TypedInt& value) const {
    if (!set_) return std::nullopt;
    return option_name(*set_->options, value, table_);
}

std::optional<TypedInt> EnumOptions::value_named(std::string_view name) const {
    // A name the string table does not hold cannot belong to any option, so the options are never
    // scanned for it.
    const auto ptr = table_.strings.lookup(name);
    if (!ptr) return std::nullopt;
    const EnumOption* option = find([&](const EnumOption& o) { return o.name == *ptr; });
    if (option == nullptr) return std::nullopt;
    return option->value;
}

std::vector<std::string_view> EnumOptions::names() const {
    std::vector<std::string_view> names;
    // The predicate always returns false, so find visits every literal option and its own result
    // is ignored.
    find([&](const EnumOption& option) {
        if (auto name = table_.strings.resolve(option.name)) names.push_back(*name);
        return false;
    });
    return names;
}

}  // namespace zuclass::py::walk
