// Field types: the closed set of kinds a field can have, their file ids,
// and the mapping from the game's native type names. What each kind is
// (its names, ids, payload and values) is one row of the kind table,
// field_kinds.hpp; the functions here read it.
//
// A FieldType is a kind plus, for six kinds, a payload (bit count, enum id,
// bit-flag index, class id, or two type hashes). Container and
// MemoryStorage are the two small attributes that travel with a type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/schema/hash.hpp"

namespace zuclass {

// In defining order; the order is the kind's ordinal.
enum class Kind : std::uint8_t {
    Unknown, U8, I8, U16, I16, U32, I32, U64, I64, F32, F64, Bool, String, WString, Gid,
    BitInt, Vector3D, PointFloat, PointInt, PointUInt, RectFloat, RectInt, RectUInt,
    Matrix3x3, SizeInt, SizeFloat, SizeUInt, UUniqueID, Color, Enum, BitFlags, Class,
    SerializeMap, SerializePair, QuorinNameIndices,
};
inline constexpr int kKindCount = static_cast<int>(Kind::QuorinNameIndices) + 1;

std::string_view kind_name(Kind kind) noexcept;

struct FieldType {
    Kind kind = Kind::Unknown;
    // BitInt: bit count; Enum: enum id; BitFlags: bit-flag index; Class:
    // class id; SerializeMap / SerializePair: the two type hashes.
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    static FieldType of(Kind kind, std::uint32_t first = 0, std::uint32_t second = 0) {
        return FieldType{kind, first, second};
    }
    bool operator==(const FieldType&) const = default;
};

// The payload count of a kind: 0, 1 or 2.
int payload_count(Kind kind) noexcept;

// "U32", "BitInt(5)", "SerializeMap(12, 34)".
std::string to_string(const FieldType& type);

enum class Container : std::uint8_t { Static = 0, Vector = 1, List = 2 };
enum class MemoryStorage : std::uint8_t { Plain = 0, Pointer = 1, SharedPointer = 2 };

// The class database's one-byte type ids, which are not the ordinals (the
// kind table lists them).
std::uint8_t file_type_id(Kind kind) noexcept;
std::optional<Kind> kind_from_file_id(std::uint8_t id) noexcept;

// The type named by a game type name (storage markers already stripped), or
// nothing when the name is not recognised.
std::optional<FieldType> field_type_from_name(std::string_view name, Edition edition);

}  // namespace zuclass
