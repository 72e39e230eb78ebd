/*
 * Compares two class tables and reports the differences as one JSON object. Classes and enums are
 * matched across the tables first by id and then by name, fields of matched classes by hash and
 * then by name, and options of matched enums by name. Bit-flag sets are not matched on their own.
 * Each matched pair of BitFlags fields records its old and new set index while classes are
 * compared, and only those pairs are compared afterwards, so run() must build the class section
 * before the bit-flag section. field_type_text supplies the type text shown in every field entry.
 */
#include "core/schema/class_diff.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <unordered_map>

#include "core/schema/field_flags.hpp"
#include "core/base/text.hpp"

namespace zuclass {

namespace {

JsonValue text(std::string_view s) { return JsonValue{std::string(s)}; }
JsonValue number(std::int64_t v) { return JsonValue{v}; }
JsonValue unsigned_number(std::uint64_t v) { return JsonValue{v}; }

// Builds an object that keeps the members in the order given; each value is copied from the
// initializer list.
JsonValue object(std::initializer_list<std::pair<std::string_view, JsonValue>> members) {
    JsonValue::Object out;
    out.reserve(members.size());
    for (const auto& [key, value] : members) out.push_back(JsonMember{std::string(key), value});
    return JsonValue{std::move(out)};
}

// The value must hold an object; std::get throws std::bad_variant_access otherwise.
JsonValue::Object& members(JsonValue& value) { return std::get<JsonValue::Object>(value.value); }

// Lowercase hex with a 0x prefix, for example 255 gives "0xff". Sixteen chars hold the prefix plus
// the at most 8 digits of a u32.
std::string hex_id(std::uint32_t id) {
    char buf[16] = "0x";
    auto end = std::to_chars(buf + 2, buf + sizeof buf, id, 16).ptr;
    return std::string(buf, end);
}

std::string name_of(const ClassTable& table, StringPtr name) { return std::string(table.strings.resolve_or_empty(name)); }

// The name when the id resolves in that table, otherwise the hex id, so a dangling reference still
// prints.
std::string class_ref(const ClassTable& table, std::uint32_t id) {
    const ClassDef* def = table.find_class(id);
    return def != nullptr ? name_of(table, def->name) : hex_id(id);
}

std::string enum_ref(const ClassTable& table, std::uint32_t id) {
    const EnumDef* def = table.find_enum(id);
    return def != nullptr ? name_of(table, def->name) : hex_id(id);
}

// Pairs the definitions of two id-keyed maps: by id, then the rest by name.
template <class Def>
struct Pairing {
    // The new ids come from a std::map, so the pairs are in ascending new id order.
    std::vector<std::pair<const Def*, const Def*>> pairs;  // in the new table's id order
    std::vector<const Def*> removed;
    std::vector<const Def*> added;
};

// Old definitions are tried in ascending id order. Example: old {1:A, 2:B}, new {1:A2, 3:B}. Id 1
// pairs by id, and old 2 is then matched by name to new 3, keyed by new id 3. A new definition
// matched by id never takes part in name matching. If several new names are equal, emplace keeps
// the lowest id, and erase lets each new definition pair only once.
template <class Def, class Map>
Pairing<Def> pair_by_id_then_name(const ClassTable& old_table, const Map& old_defs, const ClassTable& new_table,
                                  const Map& new_defs) {
    auto sorted = [](const Map& defs) {
        std::vector<const Def*> out;
        out.reserve(defs.size());
        for (const auto& [id, def] : defs) out.push_back(def.get());
        std::sort(out.begin(), out.end(), [](const Def* a, const Def* b) { return a->id < b->id; });
        return out;
    };
    Pairing<Def> result;
    std::vector<const Def*> old_left;
    std::map<std::uint32_t, const Def*> paired;  // new id -> old
    for (const Def* def : sorted(old_defs)) {
        auto it = new_defs.find(def->id);
        if (it != new_defs.end())
            paired.emplace(def->id, def);
        else
            old_left.push_back(def);
    }
    std::unordered_map<std::string, const Def*> new_by_name;
    std::vector<const Def*> new_left;
    for (const Def* def : sorted(new_defs)) {
        if (paired.contains(def->id)) continue;
        new_left.push_back(def);
        new_by_name.emplace(name_of(new_table, def->name), def);
    }
    for (const Def* def : old_left) {
        auto it = new_by_name.find(name_of(old_table, def->name));
        if (it == new_by_name.end()) {
            result.removed.push_back(def);
            continue;
        }
        paired.emplace(it->second->id, def);
        new_by_name.erase(it);
    }
    for (const Def* def : new_left)
        if (!paired.contains(def->id)) result.added.push_back(def);
    for (const auto& [id, def] : paired) result.pairs.emplace_back(def, new_defs.at(id).get());
    return result;
}

template <class Def>
JsonValue id_and_name(const ClassTable& table, const Def& def) {
    return object({{"id", unsigned_number(def.id)}, {"name", text(name_of(table, def.name))}});
}

// Options by name: added and renumbered in the new order, then removed.
JsonValue::Array option_changes(const ClassTable& old_table, const std::vector<EnumOption>& old_options,
                                const ClassTable& new_table, const std::vector<EnumOption>& new_options) {
    using Value = std::optional<std::int64_t>;  // none: a reference that does not resolve
    auto values = [](const ClassTable& table, const std::vector<EnumOption>& options) {
        std::vector<std::pair<std::string, Value>> out;
        const auto resolved = resolve_all_options(options);
        for (std::size_t i = 0; i < options.size(); ++i)
            out.emplace_back(name_of(table, options[i].name), resolved[i] ? Value(resolved[i]->value) : Value());
        return out;
    };
    const auto before = values(old_table, old_options);
    const auto after = values(new_table, new_options);
    auto find = [](const auto& list, const std::string& name) -> const Value* {
        for (const auto& [n, v] : list)
            if (n == name) return &v;
        return nullptr;
    };
    auto json = [](const Value& v) { return v ? number(*v) : JsonValue{}; };
    JsonValue::Array changes;
    for (const auto& [name, value] : after) {
        // find returns the first entry with a name, so the value compared is the one at the first
        // occurrence.
        if (find(after, name) != &value) continue;  // a repeated name counts once
        const Value* old_value = find(before, name);
        if (old_value == nullptr)
            changes.push_back(object({{"change", text("added")}, {"name", text(name)}, {"value", json(value)}}));
        else if (*old_value != value)
            changes.push_back(object({{"change", text("renumbered")}, {"name", text(name)},
                                      {"old", json(*old_value)}, {"new", json(value)}}));
    }
    // Removed options come after all added and renumbered ones, in the old order.
    for (const auto& [name, value] : before)
        if (find(before, name) == &value && find(after, name) == nullptr)
            changes.push_back(object({{"change", text("removed")}, {"name", text(name)}, {"value", json(value)}}));
    return changes;
}

class Differ {
public:
    Differ(const ClassTable& old_table, const ClassTable& new_table) : old_(old_table), new_(new_table) {}

    JsonValue run() {
        JsonValue classes = classes_diff();
        JsonValue enums = enums_diff();
        JsonValue bit_flags = object({{"changed", JsonValue{bit_flag_changes()}}});
        // "same" needs the editions to match and every array in every section to be empty. A
        // change of edition alone makes it false, even though no section lists it.
        const bool same = old_.edition == new_.edition && empty(classes) && empty(enums) && empty(bit_flags);
        return object({{"same", JsonValue{same}},
                       {"old", summary(old_)},
                       {"new", summary(new_)},
                       {"classes", std::move(classes)},
                       {"enums", std::move(enums)},
                       {"bit_flags", std::move(bit_flags)}});
    }

private:
    static JsonValue summary(const ClassTable& table) {
        return object({{"edition", text(edition_name(table.edition))},
                       {"classes", unsigned_number(table.classes.size())},
                       {"enums", unsigned_number(table.enums.size())}});
    }

    // Each member of a section must hold an array; the section counts as empty only when all of
    // them are empty.
    static bool empty(JsonValue& section) {
        for (auto& member : members(section))
            if (!std::get<JsonValue::Array>(member.value.value).empty()) return false;
        return true;
    }

    template <class Def>
    JsonValue::Array listed(const ClassTable& table, const std::vector<const Def*>& defs) {
        JsonValue::Array out;
        for (const Def* def : defs) out.push_back(id_and_name(table, *def));
        return out;
    }

    JsonValue classes_diff() {
        auto pairing = pair_by_id_then_name<ClassDef>(old_, old_.classes, new_, new_.classes);
        JsonValue::Array changed;
        for (const auto& [a, b] : pairing.pairs) {
            // Base 0 means no base and prints as "". Bases are compared as text, so a base whose
            // id changed but whose name stayed the same counts as unchanged.
            const std::string old_base = a->base == 0 ? "" : class_ref(old_, a->base);
            const std::string new_base = b->base == 0 ? "" : class_ref(new_, b->base);
            JsonValue::Array fields = field_changes(*a, *b);
            // A paired class is listed only when a field changed, its id changed through name
            // pairing, or its base text differs.
            if (fields.empty() && a->id == b->id && old_base == new_base) continue;
            JsonValue entry = id_and_name(new_, *b);
            if (a->id != b->id) members(entry).push_back(JsonMember{"old_id", unsigned_number(a->id)});
            if (old_base != new_base)
                members(entry).push_back(JsonMember{"base", object({{"old", text(old_base)}, {"new", text(new_base)}})});
            members(entry).push_back(JsonMember{"fields", JsonValue{std::move(fields)}});
            changed.push_back(std::move(entry));
        }
        return object({{"added", JsonValue{whole_classes(new_, pairing.added)}},
                       {"removed", JsonValue{whole_classes(old_, pairing.removed)}},
                       {"changed", JsonValue{std::move(changed)}}});
    }

    // A class that is only on one side, with what it is made of: its base
    // ("" when none) and its own fields, so a reader of the diff sees what
    // came or went without opening the database.
    JsonValue::Array whole_classes(const ClassTable& table, const std::vector<const ClassDef*>& defs) {
        JsonValue::Array out;
        for (const ClassDef* def : defs) {
            JsonValue entry = id_and_name(table, *def);
            members(entry).push_back(JsonMember{"base", text(def->base == 0 ? "" : class_ref(table, def->base))});
            JsonValue::Array fields;
            for (const FieldDef& field : def->fields) {
                fields.push_back(object({{"name", text(name_of(table, field.name))},
                                         {"type", text(field_type_text(table, field))},
                                         {"flags", text(field_flags_text(field.flags))}}));
            }
            members(entry).push_back(JsonMember{"fields", JsonValue{std::move(fields)}});
            out.push_back(std::move(entry));
        }
        return out;
    }

    JsonValue whole_field(const char* change, const ClassTable& table, const FieldDef& field) {
        return object({{"change", text(change)},
                       {"name", text(name_of(table, field.name))},
                       {"type", text(field_type_text(table, field))},
                       {"flags", text(field_flags_text(field.flags))}});
    }

    // Fields pair by hash (as the merge matches them), then by name; the
    // changes follow the new definition order, a removed field coming
    // where it stood.
    JsonValue::Array field_changes(const ClassDef& a, const ClassDef& b) {
        // old_of[j] is the old index paired with new field j, or -1. The hash pass goes in new
        // order, first come first served: a second new field that finds an already taken old index
        // is left for the name pass.
        std::vector<std::ptrdiff_t> old_of(b.fields.size(), -1);
        std::vector<bool> old_taken(a.fields.size(), false);
        for (std::size_t j = 0; j < b.fields.size(); ++j) {
            auto i = find_field_by_hash(a, b.fields[j].hash);
            if (i && !old_taken[*i]) {
                old_of[j] = static_cast<std::ptrdiff_t>(*i);
                old_taken[*i] = true;
            }
        }
        // The name pass gives each unpaired new field the first untaken old field with the same
        // name.
        for (std::size_t j = 0; j < b.fields.size(); ++j) {
            if (old_of[j] >= 0) continue;
            const std::string name = name_of(new_, b.fields[j].name);
            for (std::size_t i = 0; i < a.fields.size(); ++i)
                if (!old_taken[i] && name_of(old_, a.fields[i].name) == name) {
                    old_of[j] = static_cast<std::ptrdiff_t>(i);
                    old_taken[i] = true;
                    break;
                }
        }

        JsonValue::Array changes;
        std::size_t next_old = 0;
        // Emits the unpaired old fields below end and advances next_old. Example: old [x, y, z],
        // new [z, x] with both paired. z's old index 2 emits "removed y" first; x's old index 0 is
        // already behind next_old; the final call finds nothing left.
        auto removed_before = [&](std::size_t end) {
            for (; next_old < end; ++next_old)
                if (!old_taken[next_old]) changes.push_back(whole_field("removed", old_, a.fields[next_old]));
        };
        for (std::size_t j = 0; j < b.fields.size(); ++j) {
            const FieldDef& field = b.fields[j];
            if (old_of[j] < 0) {
                changes.push_back(whole_field("added", new_, field));
                continue;
            }
            const auto i = static_cast<std::size_t>(old_of[j]);
            if (i >= next_old) removed_before(i);
            const FieldDef& before = a.fields[i];
            // Type and flags are checked separately, so one field can be both retyped and
            // reflagged.
            if (!same_type(before, field)) {
                changes.push_back(object({{"change", text("retyped")}, {"name", text(name_of(new_, field.name))},
                                          {"old", text(field_type_text(old_, before))},
                                          {"new", text(field_type_text(new_, field))}}));
            }
            if (before.flags != field.flags)
                changes.push_back(object({{"change", text("reflagged")}, {"name", text(name_of(new_, field.name))},
                                          {"old", text(field_flags_text(before.flags))},
                                          {"new", text(field_flags_text(field.flags))}}));
            // same_type treats any two BitFlags fields as equal, so option changes of their sets
            // are reported under bit_flags with "Class.field" in the new names.
            if (before.type.kind == Kind::BitFlags && field.type.kind == Kind::BitFlags)
                note_bit_flags(before.type.first, field.type.first,
                               str_cat(name_of(new_, b.name), ".", name_of(new_, field.name)));
        }
        removed_before(a.fields.size());
        return changes;
    }

    // The types' text forms are equal, decided without making them where
    // the ids settle it.
    bool same_type(const FieldDef& a, const FieldDef& b) const {
        if (a.type.kind != b.type.kind || a.container != b.container || a.storage != b.storage) return false;
        // Ids settle the question only when both tables share an edition. Otherwise class and enum
        // references are compared by name, with the hex id as fallback. Every other kind compares
        // the whole type.
        const bool same_ids = old_.edition == new_.edition && a.type.first == b.type.first;
        switch (a.type.kind) {
            case Kind::Class: return same_ids || class_ref(old_, a.type.first) == class_ref(new_, b.type.first);
            case Kind::Enum: return same_ids || enum_ref(old_, a.type.first) == enum_ref(new_, b.type.first);
            case Kind::BitFlags: return true;
            default: return a.type == b.type;
        }
    }

    // bit_flag_slot_ maps each (old, new) pair to its position in bit_flag_users_, so each pair is
    // listed once, in first-seen order, with every field that uses it.
    void note_bit_flags(std::uint32_t old_index, std::uint32_t new_index, std::string field) {
        const auto key = std::make_pair(old_index, new_index);
        auto [it, fresh] = bit_flag_slot_.try_emplace(key, bit_flag_users_.size());
        if (fresh) bit_flag_users_.push_back({key, {}});
        bit_flag_users_[it->second].second.push_back(std::move(field));
    }

    JsonValue::Array bit_flag_changes() {
        JsonValue::Array changed;
        for (const auto& [key, fields] : bit_flag_users_) {
            const BitFlagsDef* a = old_.find_bit_flags(key.first);
            const BitFlagsDef* b = new_.find_bit_flags(key.second);
            // A pair whose index does not resolve in its table is skipped, and so is a pair with
            // no option change.
            if (a == nullptr || b == nullptr) continue;
            JsonValue::Array options = option_changes(old_, a->options, new_, b->options);
            if (options.empty()) continue;
            JsonValue::Array users;
            for (const std::string& f : fields) users.push_back(text(f));
            changed.push_back(object({{"fields", JsonValue{std::move(users)}}, {"options", JsonValue{std::move(options)}}}));
        }
        return changed;
    }

    JsonValue enums_diff() {
        auto pairing = pair_by_id_then_name<EnumDef>(old_, old_.enums, new_, new_.enums);
        JsonValue::Array changed;
        for (const auto& [a, b] : pairing.pairs) {
            JsonValue::Array options = option_changes(old_, a->options, new_, b->options);
            // A paired enum is listed only for option changes or a changed id. Added and removed
            // enums show only their id and name.
            if (options.empty() && a->id == b->id) continue;
            JsonValue entry = id_and_name(new_, *b);
            if (a->id != b->id) members(entry).push_back(JsonMember{"old_id", unsigned_number(a->id)});
            members(entry).push_back(JsonMember{"options", JsonValue{std::move(options)}});
            changed.push_back(std::move(entry));
        }
        return object({{"added", JsonValue{listed(new_, pairing.added)}},
                       {"removed", JsonValue{listed(old_, pairing.removed)}},
                       {"changed", JsonValue{std::move(changed)}}});
    }

    const ClassTable& old_;
    const ClassTable& new_;
    // Pairs of bit-flag definitions (old index, new index) and the fields
    // that use them, in the order met.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::string>>> bit_flag_users_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> bit_flag_slot_;
};

}  // namespace

// The wrappers are applied from the inside out: pointer star or SharedPointer, then the container.
// Example: "Vector<SharedPointer<Class(Foo)>>". Storage holds one value, so a star and
// SharedPointer never combine.
std::string field_type_text(const ClassTable& table, const FieldDef& field) {
    std::string inner;
    switch (field.type.kind) {
        case Kind::Class: inner = str_cat("Class(", class_ref(table, field.type.first), ")"); break;
        case Kind::Enum: inner = str_cat("Enum(", enum_ref(table, field.type.first), ")"); break;
        case Kind::BitFlags: inner = "BitFlags"; break;
        default: inner = to_string(field.type);
    }
    if (field.storage == MemoryStorage::Pointer) inner += '*';
    if (field.storage == MemoryStorage::SharedPointer) inner = str_cat("SharedPointer<", inner, ">");
    if (field.container == Container::Vector) inner = str_cat("Vector<", inner, ">");
    if (field.container == Container::List) inner = str_cat("List<", inner, ">");
    return inner;
}

JsonValue diff_class_tables(const ClassTable& old_table, const ClassTable& new_table) {
    // The Differ keeps references to both tables, so it lives only for this call.
    return Differ(old_table, new_table).run();
}

}  // namespace zuclass
