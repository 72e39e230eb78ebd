/*
 * Decodes object records from a bit stream into ObjectData trees and unwraps the object-file
 * container around them. Deserializer reads one object record: its property records, each field's
 * value or list of values, and nested objects through a recursive call. Any decode error is thrown
 * as BitReader::Failure and caught once in read_object or read_object_bytes, which return it as
 * the error result. The file readers load a whole file into a per-thread buffer and decode from
 * it; read_object_bytes first checks the magic, then either decodes in place or inflates a zlib
 * body.
 */
#include "core/object_reader.hpp"

#include <zlib.h>

#include <cstdlib>
#include <memory>

#include "core/file_io.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"

namespace zuclass {

namespace {

// Throwing unwinds every level of nested decoding at once; the only catch sites are read_object
// and read_object_bytes.
[[noreturn]] void fail(IoError error) { throw BitReader::Failure{std::move(error)}; }

// Rounds a bit count up to whole bytes, e.g. 12 bits give 2 bytes and 0 bits give 0.
std::uint64_t ceil_bytes(std::uint64_t bits) { return (bits + 7) / 8; }

class Deserializer {
public:
    // Both budgets start at the bits left in the reader, so one read can never count more list
    // values, or repeated warnings, than it has bits.
    Deserializer(BitReader& in, const ClassTable& table, std::uint32_t options, bool& pending)
        : in_(in), table_(table), options_(options), pending_(pending),
          element_budget_(in.remaining_bits()), warning_budget_(in.remaining_bits()) {}

    // Reads one object record at the reader's position; depth is the nesting level, 0 for the
    // root.
    ReadResult object(int depth) {
        ReadResult result;
        const std::uint32_t class_id = in_.u32();
        // A class id of 0 is a null record and nothing follows it.
        if (class_id == 0) return result;
        const std::uint32_t size = in_.u32();
        // The size counts its own 32 bits, so a size of 96 leaves a 64-bit body; a size of 32 or
        // less gives an empty body.
        const std::uint64_t body = size > 32 ? size - 32 : 0;
        const ClassDef* def = table_.class_by_id(class_id).get();
        // An unregistered class keeps its body as raw bytes, rounded up to whole bytes, and is not
        // descended into, so the depth check below does not apply to it.
        if (def == nullptr) {
            result.kind = ReadResult::Kind::UnknownClass;
            result.unknown.class_id = class_id;
            in_.read_bytes(ceil_bytes(body), result.unknown.bytes);
            return result;
        }
        if (depth > kMaxNesting)
            fail(IoError::invalid_data(str_cat("object nesting too deep at bit ", in_.bit_position())));
        result.kind = ReadResult::Kind::Object;
        // Starts from the class's initial values, so fields with no property in the stream keep
        // their defaults.
        result.object = make_initial_object(*def, table_);
        // Properties are read until the position reaches the body's end; one that runs past it
        // ends the loop.
        const std::uint64_t end = in_.bit_position() + body;
        while (in_.bit_position() < end) property(result.object, depth);
        return result;
    }

private:
    // Reads one property record into object: 32-bit size, 32-bit field hash, then the data.
    void property(ObjectData& object, int depth) {
        const std::uint32_t size = in_.u32();
        // The size counts the size and hash words, so a size of 100 leaves 36 data bits.
        std::uint64_t n = size > 64 ? size - 64 : 0;
        // pending_ is shared by the whole read: a property whose data was not a whole number of
        // bytes sets it, and the next property whose size is at least 9 and not byte-aligned loses
        // 8 bits and clears it.
        if (n % 8 != 0 && n >= 9 && pending_) {
            pending_ = false;
            n -= 8;
        }
        const std::uint32_t hash = in_.u32();
        const auto index = find_field_by_hash(*object.def, hash);
        // A hash the class does not define is kept with its raw bytes, so nothing it holds is
        // lost.
        if (!index) {
            auto& unknown = object.unknown_fields.emplace_back(hash, std::vector<std::uint8_t>());
            in_.read_bytes(ceil_bytes(n), unknown.second);
        } else {
            field(object.def->fields[*index], object.values[*index], n, depth);
        }
        if (n % 8 != 0) pending_ = true;
        // Every property ends on a byte boundary.
        in_.align();
    }

    // Without the compact option the prefix is fixed_bits wide; with it, one flag bit selects a
    // 31-bit or a 7-bit length, so lengths up to 127 take 8 bits.
    std::uint32_t length_prefix(unsigned fixed_bits) {
        if ((options_ & read_options::kCompactLengths) == 0)
            return static_cast<std::uint32_t>(in_.read_bits(fixed_bits, 32));
        return static_cast<std::uint32_t>(in_.read_bits(1, 8) ? in_.read_bits(31, 32) : in_.read_bits(7, 32));
    }

    void field(const FieldDef& field, Value& slot, std::uint64_t n, int depth) {
        // Taken before the count, so an Unknown kind rewinds over the count as well and skips n
        // bits from here.
        const std::uint64_t start = in_.bit_position();
        std::uint32_t count = 1;
        if (field.container != Container::Static) {
            count = length_prefix(32);
            // An empty container leaves the slot exactly as it was.
            if (count == 0) return;
        }
        const Kind kind = field.type.kind;
        if (kind == Kind::SerializeMap || kind == Kind::SerializePair || kind == Kind::QuorinNameIndices) {
            // Not decoded: each value's bytes are skipped.
            const std::uint64_t bytes = ceil_bytes(n);
            // For n = 12 and a count of 3, each value takes 2 bytes and 48 bits are skipped; need
            // fails first if the input is shorter.
            if (bytes > 0) in_.need(8 * bytes * count);
            in_.skip_bits(8 * bytes * count);
            return;
        }
        if (kind == Kind::Unknown) {
            // Each value rewinds and skips the same data, so every round ends
            // at the same place: skip once, warn once per value. The warnings
            // of one read are bounded by its size, so a hostile count cannot
            // keep the reader busy.
            ZU_WARN(log::kDeserialize, "Unknown type, skipping");
            in_.seek_to_bit(start);
            in_.skip_bits(n);
            if (log::enabled(log::kDeserialize, log::Level::Warn)) {
                const std::uint64_t more = std::min<std::uint64_t>(count - 1, warning_budget_);
                warning_budget_ -= more;
                for (std::uint64_t i = 0; i < more; ++i) ZU_WARN(log::kDeserialize, "Unknown type, skipping");
            }
            return;
        }
        // Every decoded value takes at least one bit of the input (a
        // zero-width BitInt aside), so the values of one read cannot
        // outnumber its bits: a count beyond what is left fails at once.
        if (field.container != Container::Static) {
            // The budget is shared by all containers of this read, so a count larger than the bits
            // still unclaimed fails the read instead of looping.
            if (count > element_budget_) fail(IoError::unexpected_eof());
            element_budget_ -= count;
            // Room for the values, as far as a modest count the rest of the
            // input could hold; larger lists grow as they are read.
            if (slot.tag == ValueTag::List && count <= 4096 && count <= in_.remaining_bits() / 8)
                slot.list.reserve(slot.list.size() + count);
        }
        // A list slot gathers every value; any other slot keeps only the last one.
        for (std::uint32_t i = 0; i < count; ++i) {
            Value value = decode(field, depth);
            if (slot.tag == ValueTag::List)
                slot.list.push_back(std::move(value));
            else
                slot = std::move(value);
        }
    }

    // Reads one value of the field's kind; signed integers are sign-extended to 64 bits before
    // storing.
    Value decode(const FieldDef& field, int depth) {
        switch (field.type.kind) {
            case Kind::U8: return Value::integer(ValueTag::U8, in_.u8());
            case Kind::I8: return Value::integer(ValueTag::I8, static_cast<std::uint64_t>(std::int64_t{in_.i8()}));
            case Kind::U16: return Value::integer(ValueTag::U16, in_.u16());
            case Kind::I16: return Value::integer(ValueTag::I16, static_cast<std::uint64_t>(std::int64_t{in_.i16()}));
            case Kind::U32: return Value::integer(ValueTag::U32, in_.u32());
            case Kind::I32: return Value::integer(ValueTag::I32, static_cast<std::uint64_t>(std::int64_t{in_.i32()}));
            case Kind::U64:
            case Kind::Gid: return Value::integer(ValueTag::U64, in_.u64());
            case Kind::I64: return Value::integer(ValueTag::I64, in_.u64());
            // field.type.first gives the width in bits of this integer.
            case Kind::BitInt: return Value::integer(ValueTag::U64, in_.read_bits(field.type.first, 64));
            case Kind::F32: {
                // The float is copied from its bit pattern, not converted from an integer.
                const std::uint32_t bits = in_.u32();
                float f;
                std::memcpy(&f, &bits, 4);
                return Value::floating(ValueTag::F32, f);
            }
            case Kind::F64: {
                const std::uint64_t bits = in_.u64();
                double d;
                std::memcpy(&d, &bits, 8);
                return Value::floating(ValueTag::F64, d);
            }
            // A bool takes one bit of the stream.
            case Kind::Bool: return Value::integer(ValueTag::Bool, in_.read_bits(1, 8));
            case Kind::String: return narrow_string();
            case Kind::WString: return wide_string();
            case Kind::Enum: {
                const EnumDef* def = table_.enum_by_id(field.type.first).get();
                // A missing definition still reads a value, as a plain I32 or as a name, in
                // enumerated.
                return enumerated(ValueTag::Enum, def, def ? &def->options : nullptr, def ? def->kind.kind : IntKind::I32);
            }
            case Kind::BitFlags: {
                const BitFlagsDef* def = table_.bit_flags_at(field.type.first).get();
                return enumerated(ValueTag::BitFlags, def, def ? &def->options : nullptr,
                                  def ? def->kind.kind : IntKind::I32);
            }
            case Kind::Class: return nested(field, depth);
            case Kind::UUniqueID: {
                Value v;
                v.tag = ValueTag::UUniqueID;
                in_.read_128(v.raw);
                return v;
            }
            case Kind::Color: {
                Value v;
                v.tag = ValueTag::Color;
                for (int i = 0; i < 4; ++i) v.raw[i] = in_.u8();
                return v;
            }
            default: {
                // The remaining built-ins are runs of 32-bit components.
                const auto tag = builtin_tag(field.type.kind);
                // A kind with no built-in tag gets the None tag.
                Value v;
                v.tag = tag.value_or(ValueTag::None);
                // The value's size in bytes, divided into 32-bit words that are read one at a time
                // into raw.
                const std::size_t words = builtin_size(v.tag) / 4;
                for (std::size_t i = 0; i < words; ++i) {
                    const std::uint32_t w = in_.u32();
                    std::memcpy(v.raw + 4 * i, &w, 4);
                }
                return v;
            }
        }
    }

    std::string read_text() {
        const std::uint32_t length = length_prefix(16);
        std::string text;
        // The length is in bytes, read as a 16-bit prefix or the compact form.
        in_.read_bytes(length, text);
        return text;
    }

    Value narrow_string() {
        std::string text = read_text();
        bool ascii = true;
        // Any byte of 0x80 or more makes the value Bytes instead of String; an empty string counts
        // as String.
        for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        return Value::text_value(ascii ? ValueTag::String : ValueTag::Bytes, std::move(text));
    }

    Value wide_string() {
        const std::uint32_t length = length_prefix(16);
        // Checked before allocating, so a large stated length fails without reserving memory for
        // it.
        in_.need(16 * static_cast<std::uint64_t>(length));
        std::u16string units(length, u'\0');
        for (auto& unit : units) unit = static_cast<char16_t>(in_.u16());
        auto text = utf16_to_utf8(units);
        if (!text)
            fail(IoError::invalid_data(
                str_cat("Failed to convert string from bytes: unpaired surrogate in a wide string before bit ",
                        in_.bit_position())));
        return Value::text_value(ValueTag::WString, std::move(*text));
    }

    std::string enum_name() {
        // Taken before the length prefix so the error points to the start of the name.
        const std::uint64_t at = in_.bit_position();
        std::string name = read_text();
        if (auto error = find_utf8_error(name))
            fail(IoError::invalid_data(str_cat(describe(*error), " in an enum value name at bit ", at)));
        return name;
    }

    // Stores an enum or flags value as an integer typed by the definition, or as a name when the
    // stream carries names.
    Value enumerated(ValueTag tag, const void* def, const std::vector<EnumOption>* options, IntKind kind) {
        const bool by_name = (options_ & read_options::kEnumsByName) != 0;
        if (def == nullptr) {
            if (by_name) return Value::text_value(ValueTag::String, enum_name());
            return Value::integer(ValueTag::I32, static_cast<std::uint64_t>(std::int64_t{in_.i32()}));
        }
        Value v;
        v.tag = tag;
        v.definition = def;
        if (!by_name) {
            // The raw 32-bit word is read as the definition's integer kind.
            const TypedInt typed = TypedInt::make(kind, in_.u32());
            v.int_kind = typed.kind;
            v.bits = static_cast<std::uint64_t>(typed.value);
            return v;
        }
        std::string name = enum_name();
        // A name the string table has never interned cannot match any option, so it is kept as
        // text.
        const auto ptr = table_.strings.lookup(name);
        if (!ptr) return Value::text_value(ValueTag::String, std::move(name));
        for (const EnumOption& option : *options) {
            // Options with a nonzero exclusion are never matched by name.
            if (option.exclusion != 0 || !(option.name == *ptr)) continue;
            v.int_kind = option.value.kind;
            v.bits = static_cast<std::uint64_t>(option.value.value);
            return v;
        }
        // A known string that names no option of this definition is kept as text after the
        // warning.
        ZU_WARN(log::kDeserialize, "Failed to find enum value");
        return Value::text_value(ValueTag::String, std::move(name));
    }

    // Decodes a nested object record one level deeper and wraps it as a field value.
    Value nested(const FieldDef& field, int depth) {
        ReadResult child = object(depth + 1);
        Value v;
        switch (child.kind) {
            case ReadResult::Kind::Object:
                v.tag = ValueTag::Object;
                v.object = std::make_unique<ObjectData>(std::move(child.object));
                return v;
            case ReadResult::Kind::UnknownClass:
                v.tag = ValueTag::UnknownClass;
                v.unknown = std::make_unique<UnknownClassData>(std::move(child.unknown));
                return v;
            case ReadResult::Kind::Null: break;
        }
        // For a null child in a field that is not stored by value, the empty Value stands for the
        // null.
        if (field.storage != MemoryStorage::Plain) return v;
        // A null child in a by-value field stands for a default object.
        if (const ClassDef* def = table_.class_by_id(field.type.first).get()) {
            v.tag = ValueTag::Object;
            v.object = std::make_unique<ObjectData>(make_initial_object(*def, table_));
            return v;
        }
        // Without the class, the field becomes an unknown-class value with no bytes, carrying the
        // field's class id.
        ZU_WARN(log::kDeserialize, "Found a class field with a unknown class id? I presumed this to be impossible.");
        v.tag = ValueTag::UnknownClass;
        v.unknown = std::make_unique<UnknownClassData>();
        v.unknown->class_id = field.type.first;
        return v;
    }

    BitReader& in_;
    const ClassTable& table_;
    std::uint32_t options_;
    bool& pending_;
    // Decremented by each container's count in field.
    std::uint64_t element_budget_;  // container values this read may still hold
    // Decremented by the extra warnings of repeated Unknown values.
    std::uint64_t warning_budget_;  // repeated skip warnings this read may still log
};

// Each entry point owns one buffer per thread, reused across calls. A
// nested call on the same thread (a logging handler reading a file in the
// middle of a read) is refused rather than allowed to overwrite it.
class BufferLease {
public:
    struct Slot {
        std::vector<std::uint8_t> bytes;
        // Marks the buffer as held by a live lease on this thread.
        bool in_use = false;
    };
    // If the slot is already held, this lease holds nothing and ok() is false; bytes() may only be
    // called when ok() is true.
    explicit BufferLease(Slot& slot) : slot_(slot.in_use ? nullptr : &slot) {
        if (slot_ != nullptr) slot_->in_use = true;
    }
    ~BufferLease() {
        // Only a lease that took the slot gives it back, so a refused nested lease leaves the
        // outer one holding it.
        if (slot_ != nullptr) slot_->in_use = false;
    }
    BufferLease(const BufferLease&) = delete;
    BufferLease& operator=(const BufferLease&) = delete;
    bool ok() const noexcept { return slot_ != nullptr; }
    std::vector<std::uint8_t>& bytes() { return slot_->bytes; }

private:
    Slot* slot_;
};

// One slot per entry point, so read_object_file and read_raw_object_file do not block each other.
thread_local BufferLease::Slot t_file_buffer;
thread_local BufferLease::Slot t_raw_buffer;

IoError busy() { return IoError(ErrorKind::Internal, "the read buffer of this thread is already in use"); }

// Releases the buffer with free, matching its allocation by calloc.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// Each top-level read starts with no pending padding.
Result<ReadResult> run(BitReader& reader, const ClassTable& table, std::uint32_t options) {
    bool pending = false;
    return read_object(reader, table, options, pending);
}

}  // namespace

Result<ReadResult> read_object(BitReader& reader, const ClassTable& table, std::uint32_t options,
                               bool& pending_padding) {
    try {
        return Deserializer(reader, table, options, pending_padding).object(0);
    } catch (BitReader::Failure& failure) {
        // The thrown error becomes the Result's error; the reader is left where the failure
        // occurred.
        return std::move(failure.error);
    }
}

Result<ReadResult> read_object_bytes(std::span<const std::uint8_t> bytes, const ClassTable& table) {
    try {
        BitReader header(bytes);
        // Bytes that do not start with the object-file magic give a Null result, not an error.
        if (header.u32() != 0x644E4942) return ReadResult{};
        const std::uint32_t flags = header.u32();
        // The marker byte is read only when the flag is set; a flag with a zero marker, or no
        // flag, means the body follows uncompressed and is decoded in place with the file's flags
        // as options.
        if ((flags & read_options::kCompressionMarker) == 0 || header.u8() == 0)
            return run(header, table, flags);

        // Read as signed so that a size with the high bit set is refused as negative.
        const auto size = static_cast<std::int32_t>(header.u32());
        if (size < 0)
            return IoError::invalid_data(str_cat("declared uncompressed size is negative: ", size));
        // The compressed stream starts after the 13 header bytes: magic, flags, marker and size.
        const auto input = bytes.subspan(static_cast<std::size_t>(header.bit_position() / 8));
        // calloc: the zero fill the format asks for costs nothing for pages
        // the inflater never writes.
        std::unique_ptr<std::uint8_t, FreeDeleter> output(
            static_cast<std::uint8_t*>(std::calloc(size > 0 ? static_cast<std::size_t>(size) : 1, 1)));
        if (!output) throw std::bad_alloc();

        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) return IoError(ErrorKind::Other, "deflate decompression error");
        stream.next_in = const_cast<Bytef*>(input.data());
        // zlib's input count is 32 bits wide, so larger inputs are capped.
        stream.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT32_MAX));
        stream.next_out = output.get();
        stream.avail_out = static_cast<uInt>(size);
        // One call with Z_FINISH inflates as much as fits into the declared size.
        const int status = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        if (status == Z_NEED_DICT)
            return IoError(ErrorKind::Other, "deflate decompression error: requires a dictionary");
        // Z_BUF_ERROR is accepted: the output stopped short or filled up, and the bytes not
        // written stay zero.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return IoError(ErrorKind::Other, "deflate decompression error");

        // The body is read over the full declared size, zeros included, with the file's flags as
        // options.
        BitReader body(std::span<const std::uint8_t>(output.get(), static_cast<std::size_t>(size)));
        return run(body, table, flags);
    } catch (BitReader::Failure& failure) {
        return std::move(failure.error);
    }
}

Result<ReadResult> read_object_file(const ClassTable& table, const std::string& path) {
    BufferLease lease(t_file_buffer);
    if (!lease.ok()) return busy();
    // The file is read whole into this thread's reused buffer and then decoded from it.
    if (auto status = read_whole_file(path, lease.bytes()); !status) return std::move(status).error();
    return read_object_bytes(lease.bytes(), table);
}

// A bare stream with no header, decoded with the caller's options.
Result<ReadResult> read_raw_object_file(const ClassTable& table, const std::string& path, std::uint32_t options) {
    BufferLease lease(t_raw_buffer);
    if (!lease.ok()) return busy();
    if (auto status = read_whole_file(path, lease.bytes()); !status) return std::move(status).error();
    // Decoding starts at the first byte of the file.
    BitReader reader(lease.bytes());
    return run(reader, table, options);
}

}  // namespace zuclass
