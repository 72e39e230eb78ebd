// The magics and option bits of the binary files, in one place for their
// readers, their writers and the guess at what a refused file is.
#pragma once

#include <cstdint>
#include <string_view>

namespace zuclass {

// An object file starts with "BINd" and a 32-bit option word (read_options);
// with the compression marker bit a marker byte follows.
inline constexpr std::string_view kObjectFileMagic = "BINd";
// The magic as the little-endian word a reader takes it as.
inline constexpr std::uint32_t kObjectFileMagicWord = 0x644E4942;
static_assert(kObjectFileMagicWord == (std::uint32_t{'B'} | std::uint32_t{'I'} << 8 | std::uint32_t{'N'} << 16 |
                                       std::uint32_t{'d'} << 24));

// The option bits of an object stream, stored in an object file's option
// word and given by the caller for a bare stream.
namespace read_options {
// Lengths and counts as a flag bit and 31 or 7 bits instead of fixed widths.
inline constexpr std::uint32_t kCompactLengths = 0x2;
// Enum values as their names instead of numbers.
inline constexpr std::uint32_t kEnumsByName = 0x4;
// The object file's body may be compressed; a marker byte tells.
inline constexpr std::uint32_t kCompressionMarker = 0x8;
}  // namespace read_options

// A class database file starts with "zucdb" and an edition byte.
inline constexpr std::string_view kClassDatabaseMagic = "zucdb";

}  // namespace zuclass
