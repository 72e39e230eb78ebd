// The property-stream deserializer and the object file container.
//
// An object record is a class id (0: null), a size in bits and a body of
// property records; each property carries its size, the hash of the field
// it sets and the field's encoded value (or a count and that many values
// for containers). Values are decoded straight into the object made by
// make_initial_object; properties the class does not define are kept as
// raw bytes. Warnings go to zuclass::bin_xml::deserialize.
//
// Object files: "BINd", a 32-bit option word (read_options, formats.hpp),
// and with option 0x8 a compression marker; a marked body is a zlib stream
// preceded by its inflated size. Bare streams are decoded with caller-given
// options.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/base/bit_reader.hpp"
#include "core/base/formats.hpp"
#include "core/base/io_error.hpp"
#include "core/objects/value.hpp"
#include "core/schema/class_table.hpp"

namespace zuclass {

// Objects nested deeper than this fail the read instead of exhausting the
// stack; no real file comes near it.
inline constexpr int kMaxNesting = 256;

// What an object record decodes to.
enum class RootKind { Null, Object, UnknownClass };

// The data length a property's size field gives: size - 64 (0 below 64),
// less 8 when that is not whole bytes, at least 9 and the pending-padding
// flag is set, which this clears. (After the property a length that is not
// whole bytes sets the flag again.)
inline std::uint64_t property_data_bits(std::uint32_t size_field, bool& pending) noexcept {
    std::uint64_t n = size_field > 64 ? size_field - 64 : 0;
    if (n % 8 != 0 && n >= 9 && pending) {
        pending = false;
        n -= 8;
    }
    return n;
}

// How an unknown property was read: its size field as stored and the data
// length the reader derived from it, so that a writer can put it back as it
// was (see ObjectEncoder::unknown_property).
struct UnknownPropertyForm {
    std::uint32_t size_field = 0;
    std::uint64_t bits = 0;
};

// Receives a decoded object while it is read, so that a caller can build
// its own representation without an intermediate tree. Objects nest: each
// begin_object() is closed by end_object(), which (like unknown_object() and
// null_object()) makes a finished child; store_child() then stores it into
// a field of the enclosing object, and the last one finished is the root.
// A store into a container field appends to its list; any other store
// replaces the field's value. Text and byte views are valid only for the
// call. A sink may throw to abandon the read.
class ObjectSink {
public:
    virtual ~ObjectSink() = default;
    // An object of `def` starts with every field at its initial value.
    virtual void begin_object(const ClassDef& def) = 0;
    virtual void end_object() = 0;
    // `size_field` is the object size as read (the body is its bits rounded
    // up to whole bytes).
    virtual void unknown_object(std::uint32_t class_id, std::span<const std::uint8_t> body,
                                std::uint32_t size_field) = 0;
    virtual void null_object() = 0;
    virtual void store_child(std::size_t field) = 0;
    // Integers (signed ones sign-extended), Bool, U64 for Gid and BitInt.
    virtual void store_integer(std::size_t field, ValueTag tag, std::uint64_t bits) = 0;
    virtual void store_real(std::size_t field, ValueTag tag, double value) = 0;
    // String (ASCII), Bytes, WString (UTF-8).
    virtual void store_text(std::size_t field, ValueTag tag, std::string_view text) = 0;
    // Built-in values: builtin_size(tag) bytes of components.
    virtual void store_builtin(std::size_t field, ValueTag tag, const std::uint8_t* raw) = 0;
    // Enum or BitFlags values with their definition's named values.
    virtual void store_enum(std::size_t field, ValueTag tag, const void* definition,
                            const std::vector<EnumOption>& options, TypedInt value) = 0;
    // A property whose hash no field of the current object has. A run of
    // empty hash-0 properties in the zero-filled tail of a short compressed
    // body comes once, however long the run.
    virtual void unknown_field(std::uint32_t hash, std::span<const std::uint8_t> bytes,
                               UnknownPropertyForm form) = 0;
    // An object file's option word and compression marker (0: not
    // compressed), before its object; bare streams have none.
    virtual void file_form(std::uint32_t /*options*/, std::uint8_t /*marker*/) {}
};

// One object record at the reader's position into `sink`. `pending_padding`
// is shared by an object and everything nested in it for one read.
Result<RootKind> read_object(BitReader& reader, const ClassTable& table, std::uint32_t options,
                             bool& pending_padding, ObjectSink& sink);
// The container form over a file's bytes: Null when the magic is not "BINd".
Result<RootKind> read_object_bytes(std::span<const std::uint8_t> bytes, const ClassTable& table, ObjectSink& sink);
// A bare object stream (no container) over bytes, read with `options`.
Result<RootKind> read_raw_object_bytes(std::span<const std::uint8_t> bytes, const ClassTable& table,
                                       std::uint32_t options, ObjectSink& sink);
Result<RootKind> read_object_file(const ClassTable& table, const std::string& path, ObjectSink& sink);
Result<RootKind> read_raw_object_file(const ClassTable& table, const std::string& path, std::uint32_t options,
                                      ObjectSink& sink);

// The same into the native value model.
struct ReadResult {
    RootKind kind = RootKind::Null;
    ObjectData object;
    UnknownClassData unknown;
};
Result<ReadResult> read_object(BitReader& reader, const ClassTable& table, std::uint32_t options,
                               bool& pending_padding);
Result<ReadResult> read_object_bytes(std::span<const std::uint8_t> bytes, const ClassTable& table);
Result<ReadResult> read_object_file(const ClassTable& table, const std::string& path);
Result<ReadResult> read_raw_object_file(const ClassTable& table, const std::string& path, std::uint32_t options);

// The sink that builds the native value model: each object starts from
// make_initial_object (which warns of fields of unknown kind), or from a
// copy of its class's initial values kept in `initial` across reads. A
// caller may extend it with checks of its own.
class ValueSink : public ObjectSink {
public:
    explicit ValueSink(const ClassTable& table, InitialObjects* initial = nullptr)
        : table_(table), initial_(initial) {}

    // The root read, once the read has succeeded.
    ReadResult take();

    void begin_object(const ClassDef& def) override;
    void end_object() override;
    void unknown_object(std::uint32_t class_id, std::span<const std::uint8_t> body,
                        std::uint32_t size_field) override;
    void null_object() override;
    void store_child(std::size_t field) override;
    void store_integer(std::size_t field, ValueTag tag, std::uint64_t bits) override;
    void store_real(std::size_t field, ValueTag tag, double value) override;
    void store_text(std::size_t field, ValueTag tag, std::string_view text) override;
    void store_builtin(std::size_t field, ValueTag tag, const std::uint8_t* raw) override;
    void store_enum(std::size_t field, ValueTag tag, const void* definition, const std::vector<EnumOption>& options,
                    TypedInt value) override;
    void unknown_field(std::uint32_t hash, std::span<const std::uint8_t> bytes, UnknownPropertyForm form) override;

protected:
    // The innermost object being read.
    const ObjectData& current() const { return *stack_.back(); }

private:
    // Where a value of the field goes: its own value, or a new item of its list.
    Value& slot(std::size_t field) {
        Value& value = stack_.back()->values[field];
        return value.tag == ValueTag::List ? value.list.emplace_back() : value;
    }

    const ClassTable& table_;
    InitialObjects* initial_;
    std::vector<std::unique_ptr<ObjectData>> stack_;
    Value child_;
};

}  // namespace zuclass
