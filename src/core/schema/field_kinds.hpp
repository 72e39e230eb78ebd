// One row per field kind: what the class database, the decoder, the
// encoder and the built-in value types need to know of a kind, kept in one
// table (one row per format, as in the struct module) instead of a switch
// in each of them; and the paired read and write of the kinds whose value
// is a fixed run of bits.
//
// A scalar value (the Integer, Real and Bool families, Gid and BitInt
// among the integers) travels between the two directions as its raw bits:
// the pattern of an unsigned number, a two's complement one sign-extended
// to 64 bits, or an IEEE 754 float. A built-in value (Vector3D .. Color)
// travels as its components' bytes, which are exactly its bytes in the
// stream.
#pragma once

#include <cstdint>
#include <optional>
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

struct KindRow {
    Kind kind;
    std::string_view name;  // the text form
    std::uint8_t file_id;   // the class database's type id
    KindFamily family;
    ValueTag tag;         // what a decoded value is stored as
    std::uint8_t bits;    // stream width of one scalar value (BitInt: its type's count)
    bool is_signed;       // two's complement integers
    std::uint8_t bytes;   // built-ins: the size of their components
    // The variant of a declared default that belongs to the kind (Enum and
    // BitFlags share Enum); nothing for kinds without defaults.
    std::optional<DefaultKind> default_kind;
};

const KindRow& kind_row(Kind kind) noexcept;
std::optional<Kind> kind_of_file_id(std::uint8_t id) noexcept;

// The stream width of one scalar value of `type`.
inline unsigned scalar_bits(const FieldType& type) noexcept {
    return type.kind == Kind::BitInt ? type.first : kind_row(type.kind).bits;
}

// One scalar value of `type`: its raw bits (signed kinds sign-extended).
std::uint64_t read_scalar(BitReader& in, const FieldType& type);
void write_scalar(BitWriter& out, const FieldType& type, std::uint64_t bits);

// One built-in value of `kind`: kind_row(kind).bytes bytes.
void read_builtin(BitReader& in, Kind kind, std::uint8_t* raw);
void write_builtin(BitWriter& out, Kind kind, const std::uint8_t* raw);

}  // namespace zuclass
