// The property-stream encoder and the object file container writer: the
// inverse of object_reader.
//
// A caller walks its object and tells the encoder what to write, in
// stream order: begin_object / begin_property / values / end_property /
// end_object. The encoder writes the record headers, measures every object
// and property and back-patches their sizes, and applies the reader's
// pending-padding rule so that the reader recovers each property's exact
// data length (see end_property). Values are written in the field kind's
// encoding; a value that cannot be expressed throws EncodeError, whose text
// the caller completes with the class and field.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/bit_writer.hpp"
#include "core/schema/field_kinds.hpp"
#include "core/base/io_error.hpp"
#include "core/objects/object_reader.hpp"

namespace zuclass {

// A value that does not fit its field. `type_error` tells a value of the
// wrong kind from one out of range.
struct EncodeError {
    std::string text;
    bool type_error = false;
};

class ObjectEncoder {
public:
    ObjectEncoder(BitWriter& out, std::uint32_t options) : out_(out), options_(options) {}

    std::uint32_t options() const noexcept { return options_; }

    void null_object() { out_.u32(0); }
    void begin_object(std::uint32_t class_id);
    void end_object();
    // An object of a class the table lacks: its id and raw body. `size_field`
    // is the object size it was read with, used when it still describes
    // `body` (the size may end inside the last byte).
    void unknown_object(std::uint32_t class_id, std::span<const std::uint8_t> body,
                        std::optional<std::uint32_t> size_field = std::nullopt);

    void begin_property(std::uint32_t hash);
    void end_property();
    // A property the class does not define, written whole. With the form it
    // was read in, the stored size field is kept when the reader would again
    // derive the same data length from it here.
    void unknown_property(std::uint32_t hash, std::span<const std::uint8_t> bytes,
                          std::optional<UnknownPropertyForm> form = std::nullopt);

    // Values, inside a property.
    void count(std::uint64_t n);  // a container's element count
    // A scalar of `type` from its raw bits, a built-in from its bytes (the
    // kind table's writes).
    void scalar(const FieldType& type, std::uint64_t bits) { write_scalar(out_, type, bits); }
    void builtin(Kind kind, const std::uint8_t* raw) { write_builtin(out_, kind, raw); }
    void enum_number(std::uint32_t value) { out_.u32(value); }
    void text(std::span<const std::uint8_t> bytes);  // a String, or an enum name
    void wide_text(std::u16string_view units);

private:
    // The shortest size field the reader reads back as `bits` of data here,
    // with the pending flag updated as the reader will.
    std::uint32_t shortest_size(std::uint64_t bits);
    void length_prefix(std::uint64_t n, unsigned fixed_bits, std::string_view what);

    BitWriter& out_;
    std::uint32_t options_;
    bool pending_ = false;
    std::vector<std::uint64_t> objects_;     // where each open object's size field is
    std::vector<std::uint64_t> properties_;  // where each open property's size field is
};

// The stream of one object (written by `write`) as a "BINd" file: the
// option word, and with `compress` the compression marker, the stream's
// length and the stream as one zlib stream. Without `compress`, option 0x8
// still announces a marker, written as 0. `marker` is the non-zero marker
// byte to use.
std::vector<std::uint8_t> object_file_bytes(std::span<const std::uint8_t> stream, std::uint32_t options,
                                            bool compress, std::uint8_t marker = 1);

}  // namespace zuclass
