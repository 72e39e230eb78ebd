#include "core/schema/field_kinds.hpp"

#include <array>

namespace zuclass {

namespace {

using F = KindFamily;
using T = ValueTag;
using D = DefaultKind;

// In the kinds' ordinal order. File ids: the ordinal, except that the
// rectangles are 32 to 34 and Matrix3x3 .. QuorinNameIndices sit three
// lower than their ordinals.
constexpr std::array<KindRow, kKindCount> kRows = {{
    {Kind::Unknown, "Unknown", 0, F::Skipped, T::None, 0, false, 0, std::nullopt},
    {Kind::U8, "U8", 1, F::Integer, T::U8, 8, false, 0, D::U8},
    {Kind::I8, "I8", 2, F::Integer, T::I8, 8, true, 0, D::I8},
    {Kind::U16, "U16", 3, F::Integer, T::U16, 16, false, 0, D::U16},
    {Kind::I16, "I16", 4, F::Integer, T::I16, 16, true, 0, D::I16},
    {Kind::U32, "U32", 5, F::Integer, T::U32, 32, false, 0, D::U32},
    {Kind::I32, "I32", 6, F::Integer, T::I32, 32, true, 0, D::I32},
    {Kind::U64, "U64", 7, F::Integer, T::U64, 64, false, 0, D::U64},
    {Kind::I64, "I64", 8, F::Integer, T::I64, 64, true, 0, D::I64},
    {Kind::F32, "F32", 9, F::Real, T::F32, 32, false, 0, D::F32},
    {Kind::F64, "F64", 10, F::Real, T::F64, 64, false, 0, D::F64},
    {Kind::Bool, "Bool", 11, F::Bool, T::Bool, 1, false, 0, D::Bool},
    {Kind::String, "String", 12, F::Text, T::String, 0, false, 0, D::String},
    {Kind::WString, "WString", 13, F::WideText, T::WString, 0, false, 0, D::WString},
    {Kind::Gid, "Gid", 14, F::Integer, T::U64, 64, false, 0, D::Gid},
    {Kind::BitInt, "BitInt", 15, F::Integer, T::U64, 0, false, 0, D::BitInt},
    {Kind::Vector3D, "Vector3D", 16, F::Builtin, T::Vector3D, 0, false, 12, D::Vector3D},
    {Kind::PointFloat, "PointFloat", 17, F::Builtin, T::PointFloat, 0, false, 8, D::PointFloat},
    {Kind::PointInt, "PointInt", 18, F::Builtin, T::PointInt, 0, false, 8, D::PointInt},
    {Kind::PointUInt, "PointUInt", 19, F::Builtin, T::PointUInt, 0, false, 8, D::PointUInt},
    {Kind::RectFloat, "RectFloat", 32, F::Builtin, T::RectFloat, 0, false, 16, D::RectFloat},
    {Kind::RectInt, "RectInt", 33, F::Builtin, T::RectInt, 0, false, 16, D::RectInt},
    {Kind::RectUInt, "RectUInt", 34, F::Builtin, T::RectUInt, 0, false, 16, D::RectUInt},
    {Kind::Matrix3x3, "Matrix3x3", 20, F::Builtin, T::Matrix3x3, 0, false, 36, D::Matrix3x3},
    {Kind::SizeInt, "SizeInt", 21, F::Builtin, T::SizeInt, 0, false, 8, D::SizeInt},
    {Kind::SizeFloat, "SizeFloat", 22, F::Builtin, T::SizeFloat, 0, false, 8, D::SizeFloat},
    {Kind::SizeUInt, "SizeUInt", 23, F::Builtin, T::SizeUInt, 0, false, 8, D::SizeUInt},
    {Kind::UUniqueID, "UUniqueID", 24, F::Builtin, T::UUniqueID, 0, false, 16, D::UUniqueID},
    {Kind::Color, "Color", 25, F::Builtin, T::Color, 0, false, 4, D::Color},
    {Kind::Enum, "Enum", 26, F::Enumerated, T::Enum, 0, false, 0, D::Enum},
    {Kind::BitFlags, "BitFlags", 27, F::Enumerated, T::BitFlags, 0, false, 0, D::Enum},
    {Kind::Class, "Class", 28, F::Object, T::Object, 0, false, 0, std::nullopt},
    {Kind::SerializeMap, "SerializeMap", 29, F::Skipped, T::None, 0, false, 0, std::nullopt},
    {Kind::SerializePair, "SerializePair", 30, F::Skipped, T::None, 0, false, 0, std::nullopt},
    {Kind::QuorinNameIndices, "QuorinNameIndices", 31, F::Skipped, T::None, 0, false, 0, std::nullopt},
}};

constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (static_cast<std::size_t>(kRows[i].kind) != i) return false;
    return true;
}
static_assert(rows_in_order(), "one row per kind, in ordinal order");

constexpr std::array<std::int8_t, 256> kKindOfFileId = [] {
    std::array<std::int8_t, 256> out{};
    out.fill(-1);
    for (const KindRow& row : kRows) out[row.file_id] = static_cast<std::int8_t>(row.kind);
    return out;
}();

constexpr std::array<std::uint8_t, 64> kBuiltinSize = [] {
    std::array<std::uint8_t, 64> out{};
    for (const KindRow& row : kRows)
        if (row.family == F::Builtin) out[static_cast<std::size_t>(row.tag)] = row.bytes;
    return out;
}();

}  // namespace

const KindRow& kind_row(Kind kind) noexcept { return kRows[static_cast<std::size_t>(kind)]; }

std::optional<ValueTag> builtin_tag(Kind kind) noexcept {
    const KindRow& row = kind_row(kind);
    if (row.family != F::Builtin) return std::nullopt;
    return row.tag;
}

std::size_t builtin_size(ValueTag tag) noexcept { return kBuiltinSize[static_cast<std::size_t>(tag)]; }

std::optional<Kind> kind_of_file_id(std::uint8_t id) noexcept {
    const std::int8_t kind = kKindOfFileId[id];
    if (kind < 0) return std::nullopt;
    return static_cast<Kind>(kind);
}

std::uint64_t read_scalar(BitReader& in, const FieldType& type) {
    const KindRow& row = kind_row(type.kind);
    const unsigned n = scalar_bits(type);
    const std::uint64_t bits = in.read_bits(n, 64);
    if (row.is_signed && n < 64 && (bits >> (n - 1)) != 0) return bits | (~std::uint64_t{0} << n);
    return bits;
}

void write_scalar(BitWriter& out, const FieldType& type, std::uint64_t bits) {
    out.write_bits(bits, scalar_bits(type));
}

// Built-ins are runs of little-endian components, so their bytes are the
// stream's bytes (BitWriter asserts the byte order).
void read_builtin(BitReader& in, Kind kind, std::uint8_t* raw) { in.read_raw(raw, kind_row(kind).bytes); }

void write_builtin(BitWriter& out, Kind kind, const std::uint8_t* raw) {
    out.bytes({raw, kind_row(kind).bytes});
}

}  // namespace zuclass
