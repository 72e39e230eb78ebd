#include "core/schema/class_table.hpp"

#include <algorithm>
#include <cstring>

#include "core/schema/field_kinds.hpp"
#include "core/text/float_text.hpp"
#include "core/base/text.hpp"

namespace zuclass {

// ----------------------------------------------------------------- strings

StringTable::StringTable(const StringTable& other) : generation_(other.generation_) {
    for (const auto& s : other.strings_) intern(s);
}

StringTable& StringTable::operator=(const StringTable& other) {
    if (this != &other) {
        StringTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

StringPtr StringTable::intern(std::string_view text) {
    if (auto found = lookup(text)) return *found;
    strings_.emplace_back(text);
    const auto index = static_cast<std::uint32_t>(strings_.size());
    index_.emplace(strings_.back(), index);
    return StringPtr{index, generation_};
}

std::optional<StringPtr> StringTable::lookup(std::string_view text) const {
    auto it = index_.find(text);
    if (it == index_.end()) return std::nullopt;
    return StringPtr{it->second, generation_};
}

std::optional<std::string_view> StringTable::resolve(StringPtr ptr) const {
    if (ptr.index == 0 || ptr.index > strings_.size()) return std::nullopt;
    return std::string_view(strings_[ptr.index - 1]);
}

// ------------------------------------------------------------- typed ints

bool is_signed(IntKind kind) noexcept {
    return kind == IntKind::I8 || kind == IntKind::I16 || kind == IntKind::I32;
}

std::string_view int_kind_name(IntKind kind) noexcept {
    static constexpr std::string_view kNames[] = {"U8", "I8", "U16", "I16", "U32", "I32"};
    return kNames[static_cast<int>(kind)];
}

TypedInt TypedInt::make(IntKind kind, std::int64_t raw) {
    const auto bits = static_cast<std::uint64_t>(raw);
    std::int64_t value = 0;
    switch (kind) {
        case IntKind::U8: value = static_cast<std::uint8_t>(bits); break;
        case IntKind::I8: value = static_cast<std::int8_t>(bits); break;
        case IntKind::U16: value = static_cast<std::uint16_t>(bits); break;
        case IntKind::I16: value = static_cast<std::int16_t>(bits); break;
        case IntKind::U32: value = static_cast<std::uint32_t>(bits); break;
        case IntKind::I32: value = static_cast<std::int32_t>(bits); break;
    }
    return TypedInt{kind, value};
}

// ---------------------------------------------------------------- defaults

std::string_view default_kind_name(DefaultKind kind) noexcept {
    static constexpr std::string_view kNames[] = {
        "U8", "I8", "U16", "I16", "U32", "I32", "U64", "I64", "F32", "F64", "Bool", "String",
        "WString", "BitInt", "Gid", "Vector3D", "PointFloat", "PointInt", "PointUInt",
        "RectFloat", "RectInt", "RectUInt", "Matrix3x3", "SizeInt", "SizeFloat", "SizeUInt",
        "UUniqueID", "Color", "Enum",
    };
    return kNames[static_cast<int>(kind)];
}

std::size_t composite_size(DefaultKind kind) noexcept {
    switch (kind) {
        case DefaultKind::Vector3D: return 12;
        case DefaultKind::PointFloat:
        case DefaultKind::PointInt:
        case DefaultKind::PointUInt:
        case DefaultKind::SizeInt:
        case DefaultKind::SizeFloat:
        case DefaultKind::SizeUInt: return 8;
        case DefaultKind::RectFloat:
        case DefaultKind::RectInt:
        case DefaultKind::RectUInt:
        case DefaultKind::UUniqueID: return 16;
        case DefaultKind::Matrix3x3: return 36;
        case DefaultKind::Color: return 4;
        default: return 0;
    }
}

std::optional<OptionSet> option_set(const ClassTable& table, const FieldType& type) {
    if (type.kind == Kind::Enum) {
        if (const EnumDef* def = table.find_enum(type.first)) return OptionSet{def, &def->options, def->kind.kind};
    } else if (type.kind == Kind::BitFlags) {
        if (const BitFlagsDef* def = table.find_bit_flags(type.first))
            return OptionSet{def, &def->options, def->kind.kind};
    }
    return std::nullopt;
}

std::optional<DefaultKind> composite_default_kind(Kind kind) noexcept {
    const KindRow& row = kind_row(kind);
    if (row.family != KindFamily::Builtin) return std::nullopt;
    return row.default_kind;
}

DefaultValue zero_default(DefaultKind kind) {
    DefaultValue v;
    v.kind = kind;
    return v;
}

DefaultValue f32_default_from_bits(std::uint32_t bits) {
    DefaultValue v = zero_default(DefaultKind::F32);
    float f;
    std::memcpy(&f, &bits, 4);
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

// Component names and their element type, for the text form of composites.
struct CompositeShape {
    std::string_view type;
    std::vector<std::string_view> names;
    char element;  // 'f' float32, 'i' int32, 'u' uint32, 'b' byte
};

const CompositeShape* composite_shape(DefaultKind kind) {
    static const CompositeShape kVector3D{"Vector3D", {"x", "y", "z"}, 'f'};
    static const CompositeShape kPointFloat{"PointFloat", {"x", "y"}, 'f'};
    static const CompositeShape kPointInt{"PointInt", {"x", "y"}, 'i'};
    static const CompositeShape kPointUInt{"PointUInt", {"x", "y"}, 'u'};
    static const CompositeShape kRectFloat{"RectFloat", {"left", "top", "right", "bottom"}, 'f'};
    static const CompositeShape kRectInt{"RectInt", {"left", "top", "right", "bottom"}, 'i'};
    static const CompositeShape kRectUInt{"RectUInt", {"left", "top", "right", "bottom"}, 'u'};
    static const CompositeShape kMatrix{
        "Matrix3x3", {"x1", "y1", "z1", "x2", "y2", "z2", "x3", "y3", "z3"}, 'f'};
    static const CompositeShape kSizeInt{"SizeInt", {"x", "y"}, 'i'};
    static const CompositeShape kSizeFloat{"SizeFloat", {"x", "y"}, 'f'};
    static const CompositeShape kSizeUInt{"SizeUInt", {"x", "y"}, 'u'};
    static const CompositeShape kColor{"Color", {"r", "g", "b", "a"}, 'b'};
    switch (kind) {
        case DefaultKind::Vector3D: return &kVector3D;
        case DefaultKind::PointFloat: return &kPointFloat;
        case DefaultKind::PointInt: return &kPointInt;
        case DefaultKind::PointUInt: return &kPointUInt;
        case DefaultKind::RectFloat: return &kRectFloat;
        case DefaultKind::RectInt: return &kRectInt;
        case DefaultKind::RectUInt: return &kRectUInt;
        case DefaultKind::Matrix3x3: return &kMatrix;
        case DefaultKind::SizeInt: return &kSizeInt;
        case DefaultKind::SizeFloat: return &kSizeFloat;
        case DefaultKind::SizeUInt: return &kSizeUInt;
        case DefaultKind::Color: return &kColor;
        default: return nullptr;
    }
}

std::uint32_t raw_word(const DefaultValue& v, std::size_t i) {
    std::uint32_t w;
    std::memcpy(&w, v.raw.data() + 4 * i, 4);
    return w;
}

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
    switch (v.kind) {
        case DefaultKind::U8:
        case DefaultKind::U16:
        case DefaultKind::U32:
        case DefaultKind::U64:
        case DefaultKind::BitInt:
        case DefaultKind::Gid: return str_cat(v.integer);
        case DefaultKind::I8:
        case DefaultKind::I16:
        case DefaultKind::I32:
        case DefaultKind::I64: return str_cat(static_cast<std::int64_t>(v.integer));
        case DefaultKind::F32: return display_f32(static_cast<float>(v.real));
        case DefaultKind::F64: return display_f64(v.real);
        case DefaultKind::Bool: return v.integer ? "true" : "false";
        case DefaultKind::String:
        case DefaultKind::WString: return quoted(v.text);
        case DefaultKind::Enum:
            return str_cat(int_kind_name(v.typed.kind), '(', v.typed.value, ')');
        case DefaultKind::UUniqueID: return "UUniqueID { inner: " + uuid_text(v.raw.data()) + " }";
        default: break;
    }
    const CompositeShape* shape = composite_shape(v.kind);
    std::string text = str_cat(shape->type, " {");
    for (std::size_t i = 0; i < shape->names.size(); ++i) {
        text += str_cat(i ? ", " : " ", shape->names[i], ": ");
        switch (shape->element) {
            case 'f': {
                float f;
                const std::uint32_t w = raw_word(v, i);
                std::memcpy(&f, &w, 4);
                text += display_f32(f);
                break;
            }
            case 'i': text += str_cat(static_cast<std::int32_t>(raw_word(v, i))); break;
            case 'u': text += str_cat(raw_word(v, i)); break;
            default: text += str_cat(int{v.raw[i]}); break;
        }
    }
    return text + " }";
}

}  // namespace

std::string to_string(const DefaultValue& value) {
    return str_cat(default_kind_name(value.kind), '(', payload_text(value), ')');
}

// ----------------------------------------------------------------- options

std::optional<TypedInt> resolve_option(const std::vector<EnumOption>& options, StringPtr ref) {
    // Each step moves to another option; more steps than options means the
    // references go round in a cycle.
    for (std::size_t steps = 0; steps <= options.size(); ++steps) {
        auto it = std::find_if(options.begin(), options.end(),
                               [&](const EnumOption& o) { return o.name == ref; });
        if (it == options.end()) return std::nullopt;
        if (it->exclusion == 0) return it->value;
        ref = it->reference;
    }
    return std::nullopt;
}

std::vector<std::optional<TypedInt>> resolve_all_options(const std::vector<EnumOption>& options) {
    // The first option of each name, as resolve_option finds it.
    std::unordered_map<std::uint64_t, std::size_t> first;
    first.reserve(options.size());
    auto key = [](StringPtr p) { return (std::uint64_t{p.index} << 32) | p.generation; };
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
            if (state[i] == State::Visiting) break;  // a cycle: no value
            state[i] = State::Visiting;
            path.push_back(i);
            if (options[i].exclusion == 0) {
                value = options[i].value;
                break;
            }
            auto next = first.find(key(options[i].reference));
            if (next == first.end()) break;
            i = next->second;
        }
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

std::optional<std::size_t> find_field_by_hash(const ClassDef& def, std::uint32_t hash) noexcept {
    for (std::size_t i = 0; i < def.fields.size(); ++i)
        if (def.fields[i].hash == hash) return i;
    return std::nullopt;
}

}  // namespace zuclass
