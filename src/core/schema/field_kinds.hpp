// The kind table: one row per field kind holding everything the rest of
// the system needs to know of a kind (its names, its class database id and
// payload, the encoding of its declared defaults, the shape, width and
// range of its values, and the value tag it decodes to), kept in one table
// (one row per format, as in the struct module) instead of a switch in each
// reader and writer. Code that still has to treat kinds differently
// switches on the row's family. Also the paired read and write of the
// kinds whose value is a fixed run of bits.
//
// A scalar value (the Integer, Real and Bool families, Gid and BitInt
// among the integers) travels between the two directions as its raw bits:
// the pattern of an unsigned number, a two's complement one sign-extended
// to 64 bits, or an IEEE 754 float. A built-in value (Vector3D .. Color)
// travels as its components' bytes, which are exactly its bytes in the
// stream and in the class database.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/bit_reader.hpp"
#include "core/base/bit_writer.hpp"
#include "core/schema/class_table.hpp"
#include "core/schema/field_type.hpp"
#include "core/objects/value.hpp"

namespace zuclass {

enum class KindFamily : std::uint8_t {
    Integer,     // U8 .. I64, Gid, BitInt
    Real,        // F32, F64
    Bool,
    Text,        // String
    WideText,    // WString
    Builtin,     // Vector3D .. Color
    Enumerated,  // Enum, BitFlags
    Object,      // Class
    Skipped,     // SerializeMap, SerializePair, QuorinNameIndices, Unknown: not decoded
};

// The values of an integer kind: min is negative only for signed kinds,
// max above INT64_MAX only for the unsigned 64-bit ones.
struct IntegerRange {
    std::int64_t min = 0;
    std::uint64_t max = 0;
};

// The integers of `bits` bits (at most 64), two's complement when signed.
constexpr IntegerRange integer_range(unsigned bits, bool is_signed) noexcept {
    if (bits == 0) return {};
    if (is_signed) {
        const std::uint64_t top = std::uint64_t{1} << (bits - 1);
        return {static_cast<std::int64_t>(~top + 1), top - 1};
    }
    return {0, bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1};
}

// What follows a type id in the class database: `count` numbers (the
// type's first and then second), each `bytes` long.
struct PayloadLayout {
    std::uint8_t count = 0;
    std::uint8_t bytes = 0;
};

// The components of a built-in value, in order: each a little-endian
// scalar of kind `type` (U8, I32, U32 or F32). The names are C strings,
// as the Python types use them for attribute and parameter names.
struct BuiltinShape {
    const char* const* names = nullptr;
    int count = 0;  // 0 for UUniqueID, whose 16 bytes are one value
    Kind type = Kind::Unknown;
};

struct KindRow {
    Kind kind = Kind::Unknown;
    std::string_view name;          // the text form; a literal, so name.data() ends in NUL
    std::uint8_t file_id = 0;       // the class database's type id
    KindFamily family = KindFamily::Skipped;
    ValueTag tag = ValueTag::None;  // what a decoded value is stored as
    PayloadLayout payload;          // the type's payload in the class database
    std::uint8_t bits = 0;          // stream width of one scalar value (BitInt: 0, its type has it)
    bool is_signed = false;         // two's complement integers
    IntegerRange range;             // Integer family: the kind's values (BitInt: any width's)
    // The width of a declared default in the class database, by the family:
    // an integer, an F32 or F64, a 0/1 byte, an enum's 32-bit value, a
    // built-in's components (which are also its size in a stream and in a
    // Value). Text defaults lead with their length instead (0 here).
    std::uint8_t bytes = 0;
    // The kind whose DefaultValue variant holds this kind's declared
    // default: the kind itself, or Enum for Enum and BitFlags; nothing for
    // the kinds that take no default.
    std::optional<Kind> default_kind;
    BuiltinShape shape;  // built-ins: their components
    // The game's type names in class dumps that give this kind without a
    // payload, and the prefixes of the names that give it with one (the
    // payload is the edition hash of the whole name, or for two payload
    // numbers of the template's two arguments); both '|'-separated.
    std::string_view type_names;
    std::string_view type_prefixes;
};

namespace kind_table {

inline constexpr const char* kXY[] = {"x", "y"};
inline constexpr const char* kXYZ[] = {"x", "y", "z"};
inline constexpr const char* kRect[] = {"left", "top", "right", "bottom"};
inline constexpr const char* kMatrix[] = {"x1", "y1", "z1", "x2", "y2", "z2", "x3", "y3", "z3"};
inline constexpr const char* kRGBA[] = {"r", "g", "b", "a"};

// A row being built: the columns every kind has, then those that apply.
struct Row : KindRow {
    constexpr Row(Kind kind_, std::string_view name_, std::uint8_t file_id_, KindFamily family_,
                  ValueTag tag_ = ValueTag::None) {
        kind = kind_;
        name = name_;
        file_id = file_id_;
        family = family_;
        tag = tag_;
        // The default_kind column follows from the family.
        if (family == KindFamily::Enumerated)
            default_kind = Kind::Enum;
        else if (family != KindFamily::Object && family != KindFamily::Skipped)
            default_kind = kind;
    }
    // A number of `bits` bits, whose declared default is as wide.
    constexpr Row scalar(std::uint8_t bits_, bool is_signed_ = false) const {
        Row r = *this;
        r.bits = bits_;
        r.is_signed = is_signed_;
        if (family == KindFamily::Integer) r.range = integer_range(bits_, is_signed_);
        r.bytes = bits_ / 8;
        return r;
    }
    constexpr Row default_bytes(std::uint8_t bytes_) const {
        Row r = *this;
        r.bytes = bytes_;
        return r;
    }
    constexpr Row values(IntegerRange range_) const {
        Row r = *this;
        r.range = range_;
        return r;
    }
    constexpr Row payload_numbers(std::uint8_t count, std::uint8_t bytes_each) const {
        Row r = *this;
        r.payload = {count, bytes_each};
        return r;
    }
    constexpr Row components(std::uint8_t bytes_, BuiltinShape shape_) const {
        Row r = *this;
        r.bytes = bytes_;
        r.shape = shape_;
        return r;
    }
    constexpr Row named(std::string_view list) const {
        Row r = *this;
        r.type_names = list;
        return r;
    }
    constexpr Row prefixed(std::string_view list) const {
        Row r = *this;
        r.type_prefixes = list;
        return r;
    }
};

using F = KindFamily;
using T = ValueTag;

// In the kinds' ordinal order. File ids: the ordinal, except that the
// rectangles are 32 to 34 and Matrix3x3 .. QuorinNameIndices sit three
// lower than their ordinals (23 to 34 are stored as 20 to 31).
inline constexpr std::array<KindRow, kKindCount> kRows = {{
    // Types the game names that are not read.
    Row(Kind::Unknown, "Unknown", 0, F::Skipped)
        .named("bf4|bf8|buf4|buf8|bf16|buf16|class Euler|class Quaternion"),
    Row(Kind::U8, "U8", 1, F::Integer, T::U8).scalar(8).named("u8|unsigned char"),
    Row(Kind::I8, "I8", 2, F::Integer, T::I8).scalar(8, true).named("s8|char"),
    Row(Kind::U16, "U16", 3, F::Integer, T::U16).scalar(16).named("u16|unsigned short|wchar_t"),
    Row(Kind::I16, "I16", 4, F::Integer, T::I16).scalar(16, true).named("s16|short"),
    Row(Kind::U32, "U32", 5, F::Integer, T::U32).scalar(32).named("u32|ul32|unsigned int|unsigned long"),
    Row(Kind::I32, "I32", 6, F::Integer, T::I32).scalar(32, true).named("s32|sl32|int|long"),
    Row(Kind::U64, "U64", 7, F::Integer, T::U64).scalar(64).named("u64|unsigned __int64"),
    Row(Kind::I64, "I64", 8, F::Integer, T::I64).scalar(64, true).named("s64|__int64"),
    Row(Kind::F32, "F32", 9, F::Real, T::F32).scalar(32).named("f32|float"),
    Row(Kind::F64, "F64", 10, F::Real, T::F64).scalar(64).named("f64|double"),
    Row(Kind::Bool, "Bool", 11, F::Bool, T::Bool).scalar(1).default_bytes(1).named("bool"),
    Row(Kind::String, "String", 12, F::Text, T::String).named("std::string"),
    Row(Kind::WString, "WString", 13, F::WideText, T::WString).named("std::wstring"),
    Row(Kind::Gid, "Gid", 14, F::Integer, T::U64).scalar(64).named("gid"),
    // Its type carries the bit count (one byte in the class database), and
    // so do the names that give it (field_type.cpp); a default is 64 bits.
    Row(Kind::BitInt, "BitInt", 15, F::Integer, T::U64).payload_numbers(1, 1).values(integer_range(64, false))
        .default_bytes(8),
    Row(Kind::Vector3D, "Vector3D", 16, F::Builtin, T::Vector3D).components(12, {kXYZ, 3, Kind::F32})
        .named("class Vector3D"),
    Row(Kind::PointFloat, "PointFloat", 17, F::Builtin, T::PointFloat).components(8, {kXY, 2, Kind::F32})
        .named("class Point<float>"),
    Row(Kind::PointInt, "PointInt", 18, F::Builtin, T::PointInt).components(8, {kXY, 2, Kind::I32})
        .named("class Point<int>"),
    Row(Kind::PointUInt, "PointUInt", 19, F::Builtin, T::PointUInt).components(8, {kXY, 2, Kind::U32})
        .named("class Point<unsigned int>"),
    Row(Kind::RectFloat, "RectFloat", 32, F::Builtin, T::RectFloat).components(16, {kRect, 4, Kind::F32})
        .named("class Rect<float>"),
    Row(Kind::RectInt, "RectInt", 33, F::Builtin, T::RectInt).components(16, {kRect, 4, Kind::I32})
        .named("class Rect<int>"),
    Row(Kind::RectUInt, "RectUInt", 34, F::Builtin, T::RectUInt).components(16, {kRect, 4, Kind::U32})
        .named("class Rect<unsigned int>"),
    Row(Kind::Matrix3x3, "Matrix3x3", 20, F::Builtin, T::Matrix3x3).components(36, {kMatrix, 9, Kind::F32})
        .named("class Matrix3x3"),
    Row(Kind::SizeInt, "SizeInt", 21, F::Builtin, T::SizeInt).components(8, {kXY, 2, Kind::I32})
        .named("class Size<int>"),
    Row(Kind::SizeFloat, "SizeFloat", 22, F::Builtin, T::SizeFloat).components(8, {kXY, 2, Kind::F32})
        .named("class Size<float>"),
    Row(Kind::SizeUInt, "SizeUInt", 23, F::Builtin, T::SizeUInt).components(8, {kXY, 2, Kind::U32})
        .named("class Size<unsigned int>"),
    Row(Kind::UUniqueID, "UUniqueID", 24, F::Builtin, T::UUniqueID).components(16, {nullptr, 0, Kind::U8})
        .named("class UUniqueID"),
    Row(Kind::Color, "Color", 25, F::Builtin, T::Color).components(4, {kRGBA, 4, Kind::U8}).named("class Color"),
    Row(Kind::Enum, "Enum", 26, F::Enumerated, T::Enum).payload_numbers(1, 4).default_bytes(4).prefixed("enum "),
    Row(Kind::BitFlags, "BitFlags", 27, F::Enumerated, T::BitFlags).payload_numbers(1, 4).default_bytes(4),
    Row(Kind::Class, "Class", 28, F::Object, T::Object).payload_numbers(1, 4).prefixed("class |struct "),
    Row(Kind::SerializeMap, "SerializeMap", 29, F::Skipped).payload_numbers(2, 4).prefixed("SerializeMap"),
    Row(Kind::SerializePair, "SerializePair", 30, F::Skipped).payload_numbers(2, 4).prefixed("SerializePair"),
    Row(Kind::QuorinNameIndices, "QuorinNameIndices", 31, F::Skipped).named("QuorinNameIndices"),
}};

}  // namespace kind_table

constexpr const KindRow& kind_row(Kind kind) noexcept { return kind_table::kRows[static_cast<std::size_t>(kind)]; }
constexpr const std::array<KindRow, kKindCount>& kind_rows() noexcept { return kind_table::kRows; }

namespace kind_table {

constexpr bool rows_hold_together() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const KindRow& row = kRows[i];
        if (static_cast<std::size_t>(row.kind) != i) return false;
        // A built-in's size is that of its components (UUniqueID aside),
        // and its bytes fit a Value and a DefaultValue.
        if (row.family == KindFamily::Builtin && row.shape.count > 0 &&
            row.bytes != row.shape.count * kind_row(row.shape.type).bytes)
            return false;
        if (row.bytes > sizeof(Value::raw) || row.bytes > sizeof(DefaultValue::raw)) return false;
    }
    return true;
}
static_assert(rows_hold_together(), "one row per kind, in ordinal order, built-ins as large as their components");

}  // namespace kind_table

// The field kind of an enum or bit-flag value's integer kind.
constexpr Kind kind_of(IntKind kind) noexcept {
    return static_cast<Kind>(static_cast<int>(kind) + static_cast<int>(Kind::U8));
}
// The integer kind that stands for a field kind (U8 .. I32), if there is one.
constexpr std::optional<IntKind> int_kind_of(Kind kind) noexcept {
    if (kind < Kind::U8 || kind > Kind::I32) return std::nullopt;
    return static_cast<IntKind>(static_cast<int>(kind) - static_cast<int>(Kind::U8));
}
static_assert(kind_row(kind_of(IntKind::U8)).name == "U8" && kind_row(kind_of(IntKind::I32)).name == "I32");

// The low `width` bits of `bits`, sign-extended to 64 bits when signed.
constexpr std::uint64_t to_width(std::uint64_t bits, unsigned width, bool is_signed) noexcept {
    if (width >= 64) return bits;
    if (width == 0) return 0;
    const unsigned spare = 64 - width;
    if (is_signed) return static_cast<std::uint64_t>(static_cast<std::int64_t>(bits << spare) >> spare);
    return (bits << spare) >> spare;
}

// The stream width of one scalar value of `type`.
constexpr unsigned scalar_bits(const FieldType& type) noexcept {
    return type.kind == Kind::BitInt ? type.first : kind_row(type.kind).bits;
}

// The values of an Integer-family `type`: its kind's, or for a BitInt those
// of its bit count (taken as 64 beyond that).
constexpr IntegerRange integer_range(const FieldType& type) noexcept {
    if (type.kind == Kind::BitInt) return integer_range(std::min(type.first, 64u), false);
    return kind_row(type.kind).range;
}
constexpr IntegerRange integer_range(IntKind kind) noexcept { return kind_row(kind_of(kind)).range; }

// One scalar value of `type`: its raw bits (signed kinds sign-extended).
std::uint64_t read_scalar(BitReader& in, const FieldType& type);
void write_scalar(BitWriter& out, const FieldType& type, std::uint64_t bits);

// One built-in value of `kind`: kind_row(kind).bytes bytes.
void read_builtin(BitReader& in, Kind kind, std::uint8_t* raw);
void write_builtin(BitWriter& out, Kind kind, const std::uint8_t* raw);

// The row of the kind whose values carry `tag` (U64's for the U64 that Gid
// and BitInt share); nullptr for the tags of no kind (None, Bytes,
// UnknownClass, List).
const KindRow* kind_row_of(ValueTag tag) noexcept;
// The same for the built-in kinds only.
const KindRow* builtin_row(ValueTag tag) noexcept;

// Component i of a built-in's stored bytes: a float, or an integer of the
// component kind `type` at its width and signedness.
inline float component_float(const std::uint8_t* raw, int i) noexcept {
    float f;
    std::memcpy(&f, raw + 4 * i, 4);
    return f;
}
inline std::int64_t component_int(Kind type, const std::uint8_t* raw, int i) noexcept {
    const KindRow& row = kind_row(type);
    std::uint64_t bits = 0;
    std::memcpy(&bits, raw + row.bytes * i, row.bytes);
    return static_cast<std::int64_t>(to_width(bits, row.bits, row.is_signed));
}

// A built-in value as text: "Color { r: 1, g: 2, b: 3, a: 255 }", floats
// in their shortest form, "UUniqueID { inner: 00112233-... }".
std::string builtin_text(Kind kind, const std::uint8_t* raw);

}  // namespace zuclass
