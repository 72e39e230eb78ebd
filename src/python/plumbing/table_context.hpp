// What Python objects share of a loaded class table: the table itself and
// the Python keys of its classes' field names.
//
// Field-name keys are interned `str` objects made once per class and reused
// as attribute keys by every object of that class. A TableContext is held
// through ContextPtr by the DynamicClassTable, every reader and every
// dynamic object made from it; it is only touched with the GIL held.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/schema/class_table.hpp"
#include "core/objects/value.hpp"
#include "core/text/object_text.hpp"
#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

// The initial attribute values of a decoded object of one class, made
// once: immutable values are shared by every object, the rest are made anew.
struct InitialSlot {
    enum class Make : std::uint8_t { Shared, EmptyList, Builtin, UnknownKind };
    Make make = Make::Shared;
    PyRef shared;                    // Shared
    ValueTag tag = ValueTag::None;   // Builtin
    std::array<std::uint8_t, 36> raw{};
};
using ClassPlan = std::vector<InitialSlot>;

// The Python keys and the text names of one class's fields, in field
// order; an empty key and name where a field's name does not resolve.
struct FieldKeys {
    std::vector<PyRef> keys;
    std::vector<std::string_view> names;
    // Two fields share a name, or one is named "__class__".
    bool repeated = false;
};

class TableContext {
public:
    explicit TableContext(std::shared_ptr<const ClassTable> table) : table_(std::move(table)), text_(*table_) {}

    const ClassTable& table() const noexcept { return *table_; }

    // The keys of `def`'s fields, made on first use. nullptr with an
    // exception set on failure.
    const FieldKeys* field_keys(const ClassDef& def);

    const ClassPlan* cached_plan(const ClassDef& def) const {
        auto it = plans_.find(&def);
        return it == plans_.end() ? nullptr : &it->second;
    }
    const ClassPlan& cache_plan(const ClassDef& def, ClassPlan plan) {
        return plans_.emplace(&def, std::move(plan)).first->second;
    }

    // What the renderings of decoded files keep of the table, and the
    // initial values their reads start objects from.
    TextCache& text_cache() noexcept { return text_; }
    InitialObjects& initial_objects() noexcept { return initial_; }

private:
    std::shared_ptr<const ClassTable> table_;
    TextCache text_;
    InitialObjects initial_;
    std::unordered_map<const ClassDef*, FieldKeys> keys_;
    std::unordered_map<const ClassDef*, ClassPlan> plans_;
};

using ContextPtr = std::shared_ptr<TableContext>;

}  // namespace zuclass::py
