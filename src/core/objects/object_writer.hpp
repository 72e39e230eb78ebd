// The property-stream encoder and the object file container writer: the
// inverse of object_reader.
//
// A caller walks its object and tells the encoder what to write, in
// stream order: begin_object / begin_property / values / end_property /
// end_object. The encoder writes the record headers, measures every object
// and property and back-patches their sizes, and applies the reader's
// pending-padding rule so that the reader recovers each property's exact
// data length (see end_property). Values are written in the field kind's
// encoding. What the format cannot express (a length beyond its prefix, a
// size beyond 32 bits) comes back as an IoError of kind InvalidInput, whose
// text the caller completes with the class and field; the stream is then
// unusable and the caller abandons it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/bit_writer.hpp"
#include "core/schema/field_kinds.hpp"
#include "core/base/io_error.hpp"
#include "core/objects/object_reader.hpp"

namespace zuclass {

class ObjectEncoder {
public:
    ObjectEncoder(BitWriter& out, std::uint32_t options) : out_(out), options_(options) {}

    std::uint32_t options() const noexcept { return options_; }

    void null_object() { out_.u32(0); }
    void begin_object(std::uint32_t class_id);
    // Fails when the object is too large for its 32-bit size field.
    Status end_object();
    // An object of a class the table lacks: its id and raw body. `size_field`
    // is the object size it was read with, used when it still describes
    // `body` (the size may end inside the last byte).
    Status unknown_object(std::uint32_t class_id, std::span<const std::uint8_t> body,
                          std::optional<std::uint32_t> size_field = std::nullopt);

    void begin_property(std::uint32_t hash);
    // Fails when the property is too large for its 32-bit size field.
    Status end_property();
    // A property the class does not define, written whole. With the form it
    // was read in, the stored size field is kept when the reader would again
    // derive the same data length from it here.
    Status unknown_property(std::uint32_t hash, std::span<const std::uint8_t> bytes,
                            std::optional<UnknownPropertyForm> form = std::nullopt);

    // Values, inside a property. Counts and lengths fail when they do not
    // fit their prefix under the options.
    Status count(std::uint64_t n);  // a container's element count
    // A scalar of `type` from its raw bits, a built-in from its bytes (the
    // kind table's writes).
    void scalar(const FieldType& type, std::uint64_t bits) { write_scalar(out_, type, bits); }
    void builtin(Kind kind, const std::uint8_t* raw) { write_builtin(out_, kind, raw); }
    void enum_number(std::uint32_t value) { out_.u32(value); }
    Status text(std::span<const std::uint8_t> bytes);  // a String, or an enum name
    Status wide_text(std::u16string_view units);

private:
    // The shortest size field the reader reads back as `bits` of data here,
    // with the pending flag updated as the reader will; the caller checks
    // that it fits 32 bits.
    std::uint64_t shortest_size(std::uint64_t bits);
    Status length_prefix(std::uint64_t n, unsigned fixed_bits, std::string_view what);

    BitWriter& out_;
    std::uint32_t options_;
    bool pending_ = false;
    std::vector<std::uint64_t> objects_;     // where each open object's size field is
    std::vector<std::uint64_t> properties_;  // where each open property's size field is
};

// The stream of one object (an ObjectEncoder's output) as a "BINd" file:
// the option word, and with `compress` the compression marker, the
// stream's length and the stream as one zlib stream. Without `compress`,
// option 0x8 still announces a marker, written as 0. `marker` is the
// non-zero marker byte to use. Fails when the stream is too large to
// compress.
Result<std::vector<std::uint8_t>> object_file_bytes(std::span<const std::uint8_t> stream,
                                                    std::uint32_t options, bool compress,
                                                    std::uint8_t marker = 1);

}  // namespace zuclass
