// The game's two string hashes and the field hash derived from them.
//
// Class ids, enum ids and type payloads are the edition's hash of a name;
// a field is identified by the edition's hash of its type text plus the
// light hash of its name. All functions are pure and never fail.
#pragma once

#include <cstdint>
#include <string_view>

namespace zuclass {

// The game edition a class database belongs to. Stored as one byte.
enum class Edition : std::uint8_t { Velmor = 0, Quorin = 1 };

inline std::string_view edition_name(Edition edition) noexcept {
    return edition == Edition::Quorin ? "Quorin" : "Velmor";
}

// Shift-and-xor hash over signed 32-bit arithmetic; result 0..2^31.
std::uint32_t vel_hash(std::string_view bytes) noexcept;

// Multiply-by-33 hash; 0 for empty input or a leading NUL byte; result < 2^31.
std::uint32_t light_hash(std::string_view bytes) noexcept;

// The hash an edition uses for class, enum and type names.
inline std::uint32_t edition_hash(Edition edition, std::string_view bytes) noexcept {
    return edition == Edition::Quorin ? light_hash(bytes) : vel_hash(bytes);
}

// Type part by edition plus the light hash of the field name. The sum of
// the two parts is below 2^32, so it never wraps.
inline std::uint32_t field_type_hash(std::string_view field_name, std::string_view type_name,
                                     Edition edition) noexcept {
    return edition_hash(edition, type_name) + light_hash(field_name);
}

}  // namespace zuclass
