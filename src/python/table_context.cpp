/*
 * Builds, and caches per ClassDef, interned Python str keys for each field name, so that every
 * later object of the same class reuses the same key objects.
 */
#include "python/table_context.hpp"

#include "python/binding.hpp"

namespace zuclass::py {

const std::vector<PyRef>* TableContext::field_keys(const ClassDef& def) {
    auto it = keys_.find(&def);
    if (it != keys_.end()) return &it->second;
    std::vector<PyRef> keys;
    keys.reserve(def.fields.size());
    for (const FieldDef& field : def.fields) {
        auto name = table_->strings.resolve(field.name);
        if (!name) {
            keys.emplace_back();
            continue;
        }
        PyObject* key = to_py_text(*name);
        // Returning before the emplace caches nothing, so the next call rebuilds the whole list.
        if (key == nullptr) return nullptr;
        PyUnicode_InternInPlace(&key);
        keys.push_back(PyRef::steal(key));
    }
    return &keys_.emplace(&def, std::move(keys)).first->second;
}

}  // namespace zuclass::py
