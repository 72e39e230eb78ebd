// The property-stream deserializer and the object file container.
//
// An object record is a class id (0: null), a size in bits and a body of
// property records; each property carries its size, the hash of the field
// it sets and the field's encoded value (or a count and that many values
// for containers). Values are decoded straight into the object made by
// make_initial_object; properties the class does not define are kept as
// raw bytes. Warnings go to zuclass::bin_xml::deserialize.
//
// Object files: "BINd", a 32-bit option word, and with option 0x8 a
// compression marker; a marked body is a zlib stream preceded by its
// inflated size. Bare streams are decoded with caller-given options.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/bit_reader.hpp"
#include "core/class_table.hpp"
#include "core/io_error.hpp"
#include "core/value.hpp"

namespace zuclass {

namespace read_options {
inline constexpr std::uint32_t kCompactLengths = 0x2;
inline constexpr std::uint32_t kEnumsByName = 0x4;
inline constexpr std::uint32_t kCompressionMarker = 0x8;
}  // namespace read_options

// Objects nested deeper than this fail the read instead of exhausting the
// stack; no real file comes near it.
inline constexpr int kMaxNesting = 256;

struct ReadResult {
    enum class Kind { Null, Object, UnknownClass };
    Kind kind = Kind::Null;
    ObjectData object;
    UnknownClassData unknown;
};

// One object record at the reader's position. `pending_padding` is shared
// by an object and everything nested in it for one read.
Result<ReadResult> read_object(BitReader& reader, const ClassTable& table, std::uint32_t options,
                               bool& pending_padding);

// The container form over a file's bytes: None-like Null result when the
// magic is not "BINd".
Result<ReadResult> read_object_bytes(std::span<const std::uint8_t> bytes, const ClassTable& table);

Result<ReadResult> read_object_file(const ClassTable& table, const std::string& path);
Result<ReadResult> read_raw_object_file(const ClassTable& table, const std::string& path, std::uint32_t options);

}  // namespace zuclass
