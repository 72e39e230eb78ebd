// What Python objects share of a loaded class table: the table itself and
// the Python keys of its classes' field names.
//
// Field-name keys are interned `str` objects made once per class and reused
// as attribute keys by every object of that class. A TableContext is held
// through ContextPtr by the DynamicClassTable, every reader and every
// dynamic object made from it; it is only touched with the GIL held.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "core/class_table.hpp"
#include "python/py_ref.hpp"

namespace zuclass::py {

class TableContext {
public:
    explicit TableContext(std::shared_ptr<const ClassTable> table) : table_(std::move(table)) {}

    const ClassTable& table() const noexcept { return *table_; }

    // The keys of `def`'s fields in field order; an empty PyRef where a
    // field's name does not resolve. nullptr with an exception set on failure.
    const std::vector<PyRef>* field_keys(const ClassDef& def);

private:
    std::shared_ptr<const ClassTable> table_;
    std::unordered_map<const ClassDef*, std::vector<PyRef>> keys_;
};

using ContextPtr = std::shared_ptr<TableContext>;

}  // namespace zuclass::py
