// The class table: the in-memory model of one edition's class definitions.
//
// A ClassTable owns its string table, its class and enum maps and its
// ordered bit-flag list. Definitions are held through shared pointers to
// const so that objects made from the table can keep one alive on its own.
// A table is built once (by the XML reader, the database reader or the
// merge) and then only read; share it as std::shared_ptr<const ClassTable>.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/schema/field_type.hpp"
#include "core/schema/hash.hpp"

namespace zuclass {

// A name handle: `index` is the string's position plus one (0: no name).
struct StringPtr {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    bool operator==(const StringPtr&) const = default;
    bool is_null() const noexcept { return index == 0; }
};

// An insertion-ordered set of distinct strings.
class StringTable {
public:
    StringTable() = default;
    StringTable(const StringTable& other);
    StringTable& operator=(const StringTable& other);
    StringTable(StringTable&&) noexcept = default;
    StringTable& operator=(StringTable&&) noexcept = default;

    StringPtr intern(std::string_view text);
    std::optional<StringPtr> lookup(std::string_view text) const;
    // Nothing for index 0 or an index beyond the table; the generation is
    // not looked at.
    std::optional<std::string_view> resolve(StringPtr ptr) const;
    // resolve() or empty text, for messages.
    std::string_view resolve_or_empty(StringPtr ptr) const { return resolve(ptr).value_or(""); }

    std::size_t size() const noexcept { return strings_.size(); }
    const std::string& at(std::size_t position) const { return strings_[position]; }
    std::uint32_t generation() const noexcept { return generation_; }

private:
    std::deque<std::string> strings_;  // a deque: the index keys point into it
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::uint32_t generation_ = 0;
};

// Integer kinds of enum and bit-flag values: the field kinds U8 .. I32 (see
// kind_of in field_kinds.hpp), numbered from 0 as the class database
// stores them.
enum class IntKind : std::uint8_t { U8 = 0, I8 = 1, U16 = 2, I16 = 3, U32 = 4, I32 = 5 };

// An integer tagged with its kind; the value is held at the kind's width
// (unsigned kinds zero-extended, signed kinds sign-extended into int64).
struct TypedInt {
    IntKind kind = IntKind::I32;
    std::int64_t value = 0;

    // Narrows any 64-bit pattern to the kind's width.
    static TypedInt make(IntKind kind, std::int64_t raw);
    // Unsigned kinds zero-extended, signed kinds sign-extended to 32 bits.
    std::uint32_t widened() const noexcept { return static_cast<std::uint32_t>(value); }
    bool operator==(const TypedInt&) const = default;
};

bool is_signed(IntKind kind) noexcept;
std::string_view int_kind_name(IntKind kind) noexcept;  // "U8", "I32", ...

// A declared default value. `kind` names the variant: the field kind whose
// default it is (kind_row(k).default_kind: the kind itself, or Enum for
// enum and bit-flag defaults), which need not be the kind of the field that
// holds it. Which member holds the payload depends on the variant's family:
//   Integer, Bool (0/1)    `integer` (signed kinds sign-extended)
//   F32                    `real`, and its exact bit pattern in `integer`
//                          (NaN payloads survive)
//   F64                    `real`
//   String, WString        `text` (UTF-8)
//   built-ins              `raw`: the components' little-endian bytes in
//                          component order, as stored
//   Enum                   `typed`
struct DefaultValue {
    Kind kind = Kind::U8;
    std::uint64_t integer = 0;
    double real = 0;
    std::string text;
    std::array<std::uint8_t, 36> raw{};
    TypedInt typed;

    bool operator==(const DefaultValue&) const = default;
};

// A default of that variant holding zero (every component zero, empty text).
DefaultValue zero_default(Kind variant);
// An F32 default from its bit pattern or from its value.
DefaultValue f32_default_from_bits(std::uint32_t bits);
DefaultValue f32_default(float value);
// "Bool(true)", "U64(7)", "String(\"x\")", "Vector3D(Vector3D { x: 0.0, ... })".
std::string to_string(const DefaultValue& value);

struct FieldDef {
    StringPtr name;
    std::uint32_t hash = 0;
    std::uint32_t flags = 0;
    FieldType type;
    Container container = Container::Static;
    MemoryStorage storage = MemoryStorage::Plain;
    std::optional<DefaultValue> default_value;
    bool server_only = false;
};

struct ClassDef {
    std::uint32_t id = 0;
    StringPtr name;
    std::uint32_t base = 0;
    bool server_only = false;
    std::vector<FieldDef> fields;
};

struct EnumOption {
    StringPtr name;
    // 0: `value` is a literal. 1: the option stands for the option named by
    // `reference`; lookups by name or by value never match it.
    std::uint32_t exclusion = 0;
    TypedInt value;
    StringPtr reference;
};

struct EnumDef {
    std::uint32_t id = 0;
    StringPtr name;
    TypedInt kind;  // its kind is the values' kind; its value is carried along
    std::vector<EnumOption> options;
};

struct BitFlagsDef {
    TypedInt kind;
    std::vector<EnumOption> options;
};

// Follows references within one definition's options; nothing when the
// name is missing or the references form a cycle.
std::optional<TypedInt> resolve_option(const std::vector<EnumOption>& options, StringPtr ref);
// The value of every option of a definition (a literal's own, a
// reference's resolved one), in one pass over the options.
std::vector<std::optional<TypedInt>> resolve_all_options(const std::vector<EnumOption>& options);

class ClassTable;

// The named values an Enum or BitFlags field's type refers to: its enum
// definition by id, or its bit-flag definition by index.
struct OptionSet {
    const void* definition;  // the EnumDef or BitFlagsDef
    const std::vector<EnumOption>* options;
    IntKind kind;
};
std::optional<OptionSet> option_set(const ClassTable& table, const FieldType& type);

class ClassTable {
public:
    Edition edition = Edition::Velmor;
    StringTable strings;
    std::unordered_map<std::uint32_t, std::shared_ptr<const ClassDef>> classes;
    std::unordered_map<std::uint32_t, std::shared_ptr<const EnumDef>> enums;
    std::vector<std::shared_ptr<const BitFlagsDef>> bit_flag_sets;

    std::shared_ptr<const ClassDef> class_by_id(std::uint32_t id) const;
    std::shared_ptr<const EnumDef> enum_by_id(std::uint32_t id) const;
    std::shared_ptr<const BitFlagsDef> bit_flags_at(std::uint32_t index) const;
    // The same lookups without a shared owner, for the decoding loop.
    const ClassDef* find_class(std::uint32_t id) const noexcept {
        auto it = classes.find(id);
        return it == classes.end() ? nullptr : it->second.get();
    }
    const EnumDef* find_enum(std::uint32_t id) const noexcept {
        auto it = enums.find(id);
        return it == enums.end() ? nullptr : it->second.get();
    }
    const BitFlagsDef* find_bit_flags(std::uint32_t index) const noexcept {
        return index < bit_flag_sets.size() ? bit_flag_sets[index].get() : nullptr;
    }
    std::optional<std::string_view> name_of_class(const ClassDef& def) const {
        return strings.resolve(def.name);
    }
    std::optional<std::string_view> name_of_field(const FieldDef& def) const {
        return strings.resolve(def.name);
    }
    // The base class, or nullptr when the base is 0 or not in the table.
    std::shared_ptr<const ClassDef> base_of(const ClassDef& def) const;

    // The ids of the classes / enums in ascending order, for writers that
    // want a stable order.
    std::vector<std::uint32_t> sorted_class_ids() const;
    std::vector<std::uint32_t> sorted_enum_ids() const;
};

// The position of the first field with that hash.
std::optional<std::size_t> find_field_by_hash(const ClassDef& def, std::uint32_t hash) noexcept;

}  // namespace zuclass
