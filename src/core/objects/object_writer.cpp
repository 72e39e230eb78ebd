#include "core/objects/object_writer.hpp"

#include <limits>

#include "core/base/formats.hpp"
#include "core/base/text.hpp"
#include "core/base/zlib_streams.hpp"
#include "core/objects/object_reader.hpp"

namespace zuclass {

namespace {

// What the format cannot express: the caller abandons the stream.
IoError too_large(std::string text) { return IoError(ErrorKind::InvalidInput, std::move(text)); }

// A record measured `bits` long, beyond its 32-bit size field.
constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
IoError oversized(std::string_view what, std::uint64_t bits) {
    return too_large(str_cat("the ", what, " is too large for the format (", bits, " bits)"));
}

std::uint64_t ceil_bytes(std::uint64_t bits) { return (bits + 7) / 8; }

}  // namespace

void ObjectEncoder::begin_object(std::uint32_t class_id) {
    out_.u32(class_id);
    objects_.push_back(out_.bit_position());
    out_.u32(0);
}

// The object size counts from the start of its own field to the end of
// the last property; properties end at byte boundaries, so it is whole bytes.
Status ObjectEncoder::end_object() {
    const std::uint64_t at = objects_.back();
    objects_.pop_back();
    const std::uint64_t size = out_.bit_position() - at;
    if (size > kMaxSize) return oversized("object", size);
    out_.patch_u32(at, static_cast<std::uint32_t>(size));
    return ok_status();
}

Status ObjectEncoder::unknown_object(std::uint32_t class_id, std::span<const std::uint8_t> body,
                                     std::optional<std::uint32_t> size) {
    out_.u32(class_id);
    // The reader takes ceil((size - 32) / 8) bytes, no alignment around.
    const bool kept = size && *size >= 32 && ceil_bytes(*size - 32) == body.size();
    if (!kept) {
        const std::uint64_t measured = 32 + 8 * static_cast<std::uint64_t>(body.size());
        if (measured > kMaxSize) return oversized("object", measured);
        size = static_cast<std::uint32_t>(measured);
    }
    out_.u32(*size);
    out_.bytes(body);
    return ok_status();
}

void ObjectEncoder::begin_property(std::uint32_t hash) {
    properties_.push_back(out_.bit_position());
    out_.u32(0);
    out_.u32(hash);
}

// The reader derives a property's data length n from its size field and
// then, if n is not whole bytes, n >= 9 and the pending flag is set,
// clears the flag and takes 8 off n; after the property, a length that is
// not whole bytes sets the flag. So while the flag is set a length d of 9
// bits or more that is not whole bytes is written as 64 + d + 8, any other
// as 64 + d (the shortest size the reader reads back as d), and the flag,
// once set, stays set. (A property holding nested objects has whole bytes,
// since objects are whole bytes, so nothing nested can change the flag
// between a property's start and its end where it matters.)
Status ObjectEncoder::end_property() {
    const std::uint64_t at = properties_.back();
    properties_.pop_back();
    const std::uint64_t size = shortest_size(out_.bit_position() - at - 64);
    if (size > kMaxSize) return oversized("property", size);
    out_.patch_u32(at, static_cast<std::uint32_t>(size));
    out_.align();
    return ok_status();
}

std::uint64_t ObjectEncoder::shortest_size(std::uint64_t bits) {
    const bool partial = bits % 8 != 0;
    const std::uint64_t size = 64 + bits + (partial && bits >= 9 && pending_ ? 8 : 0);
    if (partial) pending_ = true;
    return size;
}

Status ObjectEncoder::unknown_property(std::uint32_t hash, std::span<const std::uint8_t> bytes,
                                     std::optional<UnknownPropertyForm> form) {
    // The form applies while it still describes the bytes; its size field
    // is kept when the reader derives the same length from it here.
    if (form && ceil_bytes(form->bits) != bytes.size()) form.reset();
    const std::uint64_t bits = form ? form->bits : 8 * static_cast<std::uint64_t>(bytes.size());
    bool pending = pending_;
    std::uint32_t size = 0;
    if (form && property_data_bits(form->size_field, pending) == bits) {
        size = form->size_field;
        pending_ = pending || bits % 8 != 0;
    } else {
        const std::uint64_t shortest = shortest_size(bits);
        if (shortest > kMaxSize) return oversized("property", shortest);
        size = static_cast<std::uint32_t>(shortest);
    }
    out_.u32(size);
    out_.u32(hash);
    out_.bytes(bytes);
    return ok_status();
}

Status ObjectEncoder::length_prefix(std::uint64_t n, unsigned fixed_bits, std::string_view what) {
    if ((options_ & read_options::kCompactLengths) == 0) {
        if (fixed_bits < 64 && n >> fixed_bits != 0)
            return too_large(str_cat("the ", what, " ", n, " does not fit the ", fixed_bits, "-bit length prefix"));
        out_.write_bits(n, fixed_bits);
        return ok_status();
    }
    if (n < 128) {
        out_.write_bits(0, 1);
        out_.write_bits(n, 7);
    } else {
        if (n >> 31 != 0) return too_large(str_cat("the ", what, " ", n, " does not fit the 31-bit length prefix"));
        out_.write_bits(1, 1);
        out_.write_bits(n, 31);
    }
    return ok_status();
}

Status ObjectEncoder::count(std::uint64_t n) { return length_prefix(n, 32, "element count"); }

Status ObjectEncoder::text(std::span<const std::uint8_t> bytes) {
    Status prefix = length_prefix(bytes.size(), 16, "string length");
    if (prefix) out_.bytes(bytes);
    return prefix;
}

Status ObjectEncoder::wide_text(std::u16string_view units) {
    Status prefix = length_prefix(units.size(), 16, "string length");
    if (prefix)
        for (char16_t unit : units) out_.u16(static_cast<std::uint16_t>(unit));
    return prefix;
}

Result<std::vector<std::uint8_t>> object_file_bytes(std::span<const std::uint8_t> stream,
                                                    std::uint32_t options, bool compress, std::uint8_t marker) {
    if (compress) options |= read_options::kCompressionMarker;
    BitWriter out;
    out.u32(kObjectFileMagicWord);
    out.u32(options);
    if ((options & read_options::kCompressionMarker) == 0) {
        out.bytes(stream);
        return std::move(out.buffer());
    }
    if (!compress) {
        out.u8(0);
        out.bytes(stream);
        return std::move(out.buffer());
    }
    if (stream.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return too_large(str_cat("the object is too large to compress (", stream.size(), " bytes)"));
    out.u8(marker == 0 ? 1 : marker);
    out.u32(static_cast<std::uint32_t>(stream.size()));
    deflate_append(stream, out.buffer());
    return std::move(out.buffer());
}

}  // namespace zuclass
