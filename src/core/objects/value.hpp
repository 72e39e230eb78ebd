// The native value model of decoded objects.
//
// A Value holds one field's value; an ObjectData one object's values, in
// its class's field order, plus the properties its class does not define.
// Native data lives for one read only: it refers to the class table's
// definitions by plain pointer, and the caller keeps the table alive until
// the data has been converted.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/schema/class_table.hpp"

namespace zuclass {

enum class ValueTag : std::uint8_t {
    None, U8, I8, U16, I16, U32, I32, U64, I64, F32, F64, Bool, Bytes, String, WString,
    Vector3D, PointFloat, PointInt, PointUInt, RectFloat, RectInt, RectUInt, Matrix3x3,
    SizeInt, SizeFloat, SizeUInt, UUniqueID, Color, Enum, BitFlags, Object, UnknownClass, List,
};

struct ObjectData;

struct UnknownClassData {
    std::uint32_t class_id = 0;
    std::vector<std::uint8_t> bytes;
};

struct Value {
    ValueTag tag = ValueTag::None;
    IntKind int_kind = IntKind::I32;  // Enum, BitFlags
    union {
        std::uint64_t bits;      // integers (signed ones sign-extended), Bool, Enum/BitFlags value
        double real;             // F32 (exactly a float), F64
        std::uint8_t raw[36];    // built-ins: component bytes, little-endian, in component order
    };
    const void* definition = nullptr;  // Enum: const EnumDef*, BitFlags: const BitFlagsDef*
    std::string text;                  // Bytes, String, WString (UTF-8)
    std::unique_ptr<ObjectData> object;
    std::unique_ptr<UnknownClassData> unknown;
    std::vector<Value> list;

    Value() : bits(0) { std::memset(raw, 0, sizeof raw); }
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;

    static Value none() { return Value(); }
    static Value integer(ValueTag tag, std::uint64_t bits) {
        Value v;
        v.tag = tag;
        v.bits = bits;
        return v;
    }
    static Value floating(ValueTag tag, double real) {
        Value v;
        v.tag = tag;
        v.real = real;
        return v;
    }
    static Value text_value(ValueTag tag, std::string text) {
        Value v;
        v.tag = tag;
        v.text = std::move(text);
        return v;
    }

    // A deep copy.
    Value clone() const;
    // Makes this a value of the scalar `tag` holding `bits`, reusing what
    // it holds (for a reader storing values in place).
    void set_integer(ValueTag new_tag, std::uint64_t new_bits) {
        clear_parts();
        tag = new_tag;
        int_kind = IntKind::I32;
        bits = new_bits;
        definition = nullptr;
    }

    TypedInt typed() const { return TypedInt::make(int_kind, static_cast<std::int64_t>(bits)); }
    // Enum, BitFlags: the named values of the definition, if there is one.
    const std::vector<EnumOption>* options() const {
        if (definition == nullptr) return nullptr;
        if (tag == ValueTag::Enum) return &static_cast<const EnumDef*>(definition)->options;
        return &static_cast<const BitFlagsDef*>(definition)->options;
    }

    // Drops the text, object, unknown data and items.
    void clear_parts() {
        if (!text.empty()) text.clear();
        object.reset();
        unknown.reset();
        if (!list.empty()) list.clear();
    }
};

struct ObjectData {
    const ClassDef* def = nullptr;
    std::vector<Value> values;  // one per field of `def`
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> unknown_fields;

    ObjectData clone() const;
};

// The built-in value tag of a field kind (Vector3D .. Color), if it is one.
std::optional<ValueTag> builtin_tag(Kind kind) noexcept;
// The byte size of a built-in value's components (0 for other tags).
std::size_t builtin_size(ValueTag tag) noexcept;

// The object with every field at its initial value (declared defaults,
// zeros, empty lists, None for objects).
ObjectData make_initial_object(const ClassDef& def, const ClassTable& table);
// One field's initial value; a field of unknown kind logs a warning and
// holds None.
Value initial_value(const FieldDef& field, const ClassTable& table);

// make_initial_object for objects of many classes read one after another:
// each class's initial values are made once and copied for each object,
// which logs the same warnings each time.
class InitialObjects {
public:
    ObjectData make(const ClassDef& def, const ClassTable& table);

private:
    struct Made {
        ObjectData initial;
        bool warns = false;  // it has a single field of unknown kind
    };
    std::unordered_map<const ClassDef*, Made> made_;
    const ClassDef* last_def_ = nullptr;
    const Made* last_ = nullptr;
};

// The first named value of a definition that is a literal equal to
// `value` and whose name resolves; nothing otherwise.
std::optional<std::string_view> option_name(const std::vector<EnumOption>& options, const TypedInt& value,
                                            const ClassTable& table);

// The default of a field when its variant is the one belonging to the
// field's own kind; nullptr otherwise.
const DefaultValue* own_default(const FieldDef& field) noexcept;

}  // namespace zuclass
