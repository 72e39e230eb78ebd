#include "core/schema/hash.hpp"

namespace zuclass {

std::uint32_t vel_hash(std::string_view bytes) noexcept {
    std::int32_t acc = 0;
    unsigned shift = 0;
    for (unsigned char b : bytes) {
        const std::int32_t v = static_cast<std::int32_t>(b) - 32;
        acc ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift);
        // For shifts past 24 the left shift pushed high bits of v out; put
        // them back at the bottom. The shift is arithmetic on purpose: a
        // negative v (bytes below 0x20) brings in one-bits.
        if (shift > 24) acc ^= v >> (32 - shift);
        shift = (shift + 5) & 31;
    }
    // Absolute value with wrap-around: 0x80000000 stays 0x80000000.
    const auto u = static_cast<std::uint32_t>(acc);
    return acc < 0 ? 0u - u : u;
}

std::uint32_t light_hash(std::string_view bytes) noexcept {
    if (bytes.empty() || bytes.front() == '\0') return 0;
    std::uint32_t h = 5381;
    for (unsigned char b : bytes) h = h * 33 + b;
    return h & 0x7FFFFFFFu;
}

}  // namespace zuclass
