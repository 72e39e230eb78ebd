/*
 * Makes, once per ClassDef, the interned Python keys of its field names, and marks whether any
 * name repeats or is "__class__"; later calls return the cached entry.
 */
#include "python/plumbing/table_context.hpp"

#include "python/plumbing/binding.hpp"

namespace zuclass::py {

const FieldKeys* TableContext::field_keys(const ClassDef& def) {
    auto it = keys_.find(&def);
    if (it != keys_.end()) return &it->second;
    static PyObject* const class_key = PyUnicode_InternFromString("__class__");
    FieldKeys made;
    made.keys.reserve(def.fields.size());
    made.names.reserve(def.fields.size());
    for (const FieldDef& field : def.fields) {
        auto name = table_->strings.resolve(field.name);
        // An unresolved name keeps an empty slot, so keys and names stay aligned with field order.
        if (!name) {
            made.keys.emplace_back();
            made.names.emplace_back();
            continue;
        }
        PyObject* key = to_py_text(*name);
        // A failed conversion returns before anything is cached, so a later call builds this
        // class's keys again.
        if (key == nullptr) return nullptr;
        PyUnicode_InternInPlace(&key);
        // Interned, so equal names are the same object.
        made.repeated = made.repeated || key == class_key;
        for (const PyRef& earlier : made.keys) made.repeated = made.repeated || earlier.get() == key;
        made.keys.push_back(PyRef::steal(key));
        made.names.push_back(*name);
    }
    return &keys_.emplace(&def, std::move(made)).first->second;
}

}  // namespace zuclass::py
