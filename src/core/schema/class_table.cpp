/*
 * Implements the string table, the typed integers, the default values and their text, the
 * resolution of option references, and the ClassTable lookups. StringTable hands out handles that
 * are the string's position plus one, stamped with the table's generation. resolve maps a handle
 * back to its text without checking that generation. Enum and bit-flag options either carry a
 * literal value or name another option. resolve_option follows one chain of such names, and
 * resolve_all_options settles every option in a single memoised pass. ClassTable lookups return
 * nullptr for ids or indices that are not present.
 */
#include "core/schema/class_table.hpp"

#include <algorithm>
#include <cstring>

#include "core/schema/field_kinds.hpp"
#include "core/text/float_text.hpp"
#include "core/base/text.hpp"

namespace zuclass {

// ----------------------------------------------------------------- strings

StringTable::StringTable(const StringTable& other) : generation_(other.generation_) {
    // The strings are re-interned in order instead of copying index_, whose keys are views into
    // the other table's deque. Positions come out the same, so handles from the original resolve
    // identically in the copy.
    for (const auto& s : other.strings_) intern(s);
}

StringTable& StringTable::operator=(const StringTable& other) {
    if (this != &other) {
        // Copy-and-move assignment, so index_ ends up with keys that view this table's own deque.
        StringTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

StringPtr StringTable::intern(std::string_view text) {
    // Interning the same text twice gives the same handle.
    if (auto found = lookup(text)) return *found;
    strings_.emplace_back(text);
    // The index is the new size, so the first string gets 1; 0 stays free to mean no name.
    const auto index = static_cast<std::uint32_t>(strings_.size());
    // Appending to a deque leaves earlier elements in place, so the string_view keys already in
    // index_ remain valid.
    index_.emplace(strings_.back(), index);
    return StringPtr{index, generation_};
}

std::optional<StringPtr> StringTable::lookup(std::string_view text) const {
    auto it = index_.find(text);
    if (it == index_.end()) return std::nullopt;
    return StringPtr{it->second, generation_};
}

std::optional<std::string_view> StringTable::resolve(StringPtr ptr) const {
    // With 2 strings, index 3 gives nothing, and index 2 gives strings_[1].
    if (ptr.index == 0 || ptr.index > strings_.size()) return std::nullopt;
    return std::string_view(strings_[ptr.index - 1]);
}

// ------------------------------------------------------------- typed ints

bool is_signed(IntKind kind) noexcept { return kind_row(kind_of(kind)).is_signed; }

std::string_view int_kind_name(IntKind kind) noexcept { return kind_row(kind_of(kind)).name; }

TypedInt TypedInt::make(IntKind kind, std::int64_t raw) {
    const KindRow& row = kind_row(kind_of(kind));
    // The raw pattern is cut to the kind's width and extended again by its signedness, so by the
    // header's rule I8 with raw 255 holds -1.
    const std::uint64_t bits = to_width(static_cast<std::uint64_t>(raw), row.bits, row.is_signed);
    return TypedInt{kind, static_cast<std::int64_t>(bits)};
}

std::optional<OptionSet> option_set(const ClassTable& table, const FieldType& type) {
    if (type.kind == Kind::Enum) {
        // For an Enum, type.first is the enum's id; for BitFlags, it is the position in
        // bit_flag_sets. Any other kind, or a missing definition, gives nothing.
        if (const EnumDef* def = table.find_enum(type.first)) return OptionSet{def, &def->options, def->kind.kind};
    } else if (type.kind == Kind::BitFlags) {
        if (const BitFlagsDef* def = table.find_bit_flags(type.first))
            return OptionSet{def, &def->options, def->kind.kind};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- defaults

DefaultValue zero_default(Kind variant) {
    DefaultValue v;
    v.kind = variant;
    return v;
}

DefaultValue f32_default_from_bits(std::uint32_t bits) {
    DefaultValue v = zero_default(Kind::F32);
    float f;
    std::memcpy(&f, &bits, 4);
    // The bit pattern is kept in `integer` so that NaN payloads survive; `real` holds the float
    // widened to double.
    v.integer = bits;
    v.real = f;
    return v;
}

DefaultValue f32_default(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return f32_default_from_bits(bits);
}

namespace {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string payload_text(const DefaultValue& v) {
    const KindRow& row = kind_row(v.kind);
    switch (row.family) {
        case KindFamily::Integer:
            // The stored 64-bit pattern is read as signed for signed kinds, so a pattern of all
            // ones prints -1.
            return row.is_signed ? str_cat(static_cast<std::int64_t>(v.integer)) : str_cat(v.integer);
        case KindFamily::Real: return row.bits == 32 ? display_f32(static_cast<float>(v.real)) : display_f64(v.real);
        case KindFamily::Bool: return v.integer ? "true" : "false";
        case KindFamily::Text:
        case KindFamily::WideText: return quoted(v.text);
        case KindFamily::Enumerated: return str_cat(int_kind_name(v.typed.kind), '(', v.typed.value, ')');
        case KindFamily::Builtin: return builtin_text(v.kind, v.raw.data());
        case KindFamily::Object:
        // Object and Skipped variants have no payload text, so to_string gives the kind's name
        // followed by "()".
        case KindFamily::Skipped: break;
    }
    return {};
}

}  // namespace

std::string to_string(const DefaultValue& value) {
    return str_cat(kind_name(value.kind), '(', payload_text(value), ')');
}

// ----------------------------------------------------------------- options

std::optional<TypedInt> resolve_option(const std::vector<EnumOption>& options, StringPtr ref) {
    // Each step moves to another option; more steps than options means the
    // references go round in a cycle.
    for (std::size_t steps = 0; steps <= options.size(); ++steps) {
        // A linear search each step; when a name appears twice, the first option with it counts.
        auto it = std::find_if(options.begin(), options.end(),
                               [&](const EnumOption& o) { return o.name == ref; });
        if (it == options.end()) return std::nullopt;
        if (it->exclusion == 0) return it->value;
        ref = it->reference;
    }
    // The loop makes at most options.size() + 1 lookups. With A naming B and B naming A (two
    // options), the third lookup exhausts it and the result is nothing.
    return std::nullopt;
}

std::vector<std::optional<TypedInt>> resolve_all_options(const std::vector<EnumOption>& options) {
    // The first option of each name, as resolve_option finds it.
    std::unordered_map<std::uint64_t, std::size_t> first;
    first.reserve(options.size());
    // The index and the generation are packed into one key, so two names match exactly when their
    // StringPtrs compare equal.
    auto key = [](StringPtr p) { return (std::uint64_t{p.index} << 32) | p.generation; };
    // try_emplace keeps the first position of each name, matching the first match that
    // resolve_option's find_if takes.
    for (std::size_t i = 0; i < options.size(); ++i) first.try_emplace(key(options[i].name), i);

    enum class State : std::uint8_t { Unvisited, Visiting, Done };
    std::vector<State> state(options.size(), State::Unvisited);
    std::vector<std::optional<TypedInt>> result(options.size());
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < options.size(); ++start) {
        // Walk the chain of references from `start` until a literal, a
        // missing name, a known result or a cycle; then settle the path.
        std::optional<TypedInt> value;
        std::size_t i = start;
        path.clear();
        for (;;) {
            if (state[i] == State::Done) {
                value = result[i];
                break;
            }
            // Every earlier start has already been settled to Done, so a Visiting option can only
            // be on the current path; reaching one means a true cycle.
            if (state[i] == State::Visiting) break;  // a cycle: no value
            state[i] = State::Visiting;
            path.push_back(i);
            if (options[i].exclusion == 0) {
                value = options[i].value;
                break;
            }
            auto next = first.find(key(options[i].reference));
            // A reference to a name no option has ends the walk with no value.
            if (next == first.end()) break;
            i = next->second;
        }
        // Each option on the path takes the walk's outcome. If C names B, B names A and A is
        // literal 4, all three get 4. Every option is walked only once across all starts.
        for (std::size_t j : path) {
            result[j] = value;
            state[j] = State::Done;
        }
    }
    return result;
}

// ------------------------------------------------------------------- table

std::shared_ptr<const ClassDef> ClassTable::class_by_id(std::uint32_t id) const {
    auto it = classes.find(id);
    return it == classes.end() ? nullptr : it->second;
}

std::shared_ptr<const EnumDef> ClassTable::enum_by_id(std::uint32_t id) const {
    auto it = enums.find(id);
    return it == enums.end() ? nullptr : it->second;
}

std::shared_ptr<const BitFlagsDef> ClassTable::bit_flags_at(std::uint32_t index) const {
    return index < bit_flag_sets.size() ? bit_flag_sets[index] : nullptr;
}

std::shared_ptr<const ClassDef> ClassTable::base_of(const ClassDef& def) const {
    // A base of 0 means no base and is not looked up.
    return def.base == 0 ? nullptr : class_by_id(def.base);
}

template <class Map>
static std::vector<std::uint32_t> sorted_keys(const Map& map) {
    std::vector<std::uint32_t> ids;
    ids.reserve(map.size());
    for (const auto& [id, _] : map) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::uint32_t> ClassTable::sorted_class_ids() const { return sorted_keys(classes); }
std::vector<std::uint32_t> ClassTable::sorted_enum_ids() const { return sorted_keys(enums); }

// A linear scan in definition order; fields sharing a hash yield the first one.
std::optional<std::size_t> find_field_by_hash(const ClassDef& def, std::uint32_t hash) noexcept {
    for (std::size_t i = 0; i < def.fields.size(); ++i)
        if (def.fields[i].hash == hash) return i;
    return std::nullopt;
}

}  // namespace zuclass
