#include "core/objects/object_reader.hpp"

#include <cstdlib>
#include <memory>

#include "core/base/blocking.hpp"
#include "core/base/failure.hpp"
#include "core/base/file_io.hpp"
#include "core/base/zlib_streams.hpp"
#include "core/base/log.hpp"
#include "core/base/unicode.hpp"
#include "core/schema/field_kinds.hpp"

namespace zuclass {

namespace {

std::uint64_t ceil_bytes(std::uint64_t bits) { return (bits + 7) / 8; }

class Deserializer {
public:
    Deserializer(BitReader& in, const ClassTable& table, std::uint32_t options, bool& pending, ObjectSink& sink)
        : in_(in), table_(table), options_(options), pending_(pending), sink_(sink),
          element_budget_(in.stored_bits_left()), warning_budget_(in.stored_bits_left()) {}

    // One object record; the sink receives it as its latest finished child.
    RootKind object(int depth) {
        const std::uint32_t class_id = in_.u32();
        if (class_id == 0) {
            sink_.null_object();
            return RootKind::Null;
        }
        const std::uint32_t size = in_.u32();
        const std::uint64_t body = size > 32 ? size - 32 : 0;
        const ClassDef* def = table_.find_class(class_id);
        if (def == nullptr) {
            in_.read_bytes(ceil_bytes(body), bytes_);
            sink_.unknown_object(class_id, bytes_, size);
            return RootKind::UnknownClass;
        }
        if (depth > kMaxNesting)
            fail(IoError::invalid_data(str_cat("object nesting too deep at bit ", in_.bit_position())));
        const Place outer = place_;
        place_ = Place{def, nullptr};
        sink_.begin_object(*def);
        const std::uint64_t end = in_.bit_position() + body;
        while (in_.bit_position() < end) {
            if (in_.in_zero_tail() && !find_field_by_hash(*def, 0)) {
                zero_properties(end);
                break;
            }
            property(*def, depth);
        }
        sink_.end_object();
        place_ = outer;
        return RootKind::Object;
    }

    // Where decoding is: the innermost class and field, for an error that
    // stops it. Left as it was when a failure unwinds.
    // Class names mostly carry their keyword ("class Box"); one without
    // gets "class " before it.
    std::string place() const {
        if (place_.def == nullptr) return {};
        const std::string_view name = table_.strings.resolve_or_empty(place_.def->name);
        const bool keyword = name.starts_with("class ") || name.starts_with("struct ");
        const std::string owner = str_cat(keyword ? "" : "class ", name);
        if (place_.field == nullptr) return str_cat("in ", owner);
        return str_cat("in field ", table_.strings.resolve_or_empty(place_.field->name), " of ", owner);
    }

private:
    // The zero-filled tail of a short compressed body holds nothing but
    // empty properties of hash 0, 64 bits each: with no field of that hash
    // they are all the same unknown property, reported once. A tiny file
    // declaring a huge body and an object claiming it would otherwise
    // spin through millions of them.
    void zero_properties(std::uint64_t end) {
        const std::uint64_t count = (end - in_.bit_position() + 63) / 64;
        in_.skip_bits(64 * count);
        sink_.unknown_field(0, {}, UnknownPropertyForm{0, 0});
    }

    void property(const ClassDef& def, int depth) {
        const std::uint32_t size = in_.u32();
        const std::uint64_t n = property_data_bits(size, pending_);
        const std::uint32_t hash = in_.u32();
        const auto index = find_field_by_hash(def, hash);
        if (!index) {
            in_.read_bytes(ceil_bytes(n), bytes_);
            sink_.unknown_field(hash, bytes_, UnknownPropertyForm{size, n});
        } else {
            place_.field = &def.fields[*index];
            field(*index, def.fields[*index], n, depth);
            place_.field = nullptr;
        }
        if (n % 8 != 0) pending_ = true;
        in_.align();
    }

    std::uint32_t length_prefix(unsigned fixed_bits) {
        if ((options_ & read_options::kCompactLengths) == 0)
            return static_cast<std::uint32_t>(in_.read_bits(fixed_bits, 32));
        return static_cast<std::uint32_t>(in_.read_bits(1, 8) ? in_.read_bits(31, 32) : in_.read_bits(7, 32));
    }

    void field(std::size_t index, const FieldDef& field, std::uint64_t n, int depth) {
        const std::uint64_t start = in_.bit_position();
        std::uint32_t count = 1;
        if (field.container != Container::Static) {
            count = length_prefix(32);
            if (count == 0) return;
        }
        const Kind kind = field.type.kind;
        if (kind != Kind::Unknown && kind_row(kind).family == KindFamily::Skipped) {
            // Not decoded: each value's bytes are skipped.
            const std::uint64_t bytes = ceil_bytes(n);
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
        // outnumber its stored bits: a count beyond them fails at once.
        // (The zeros after a short compressed body are not counted: a tiny
        // file declaring a huge body must not fill lists with millions of
        // zeros.)
        if (field.container != Container::Static) {
            if (count > element_budget_) fail(IoError::unexpected_eof());
            element_budget_ -= count;
        }
        for (std::uint32_t i = 0; i < count; ++i) decode(index, field, depth);
    }

    void integer(std::size_t index, ValueTag tag, std::uint64_t bits) { sink_.store_integer(index, tag, bits); }
    template <class T>
    static std::uint64_t sign_extended(T v) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    }

    // One value, by its kind's row: scalars and built-ins by the table's
    // paired reads, the rest by their own rules.
    void decode(std::size_t index, const FieldDef& field, int depth) {
        const KindRow& row = kind_row(field.type.kind);
        switch (row.family) {
            case KindFamily::Integer:
            case KindFamily::Bool: return integer(index, row.tag, read_scalar(in_, field.type));
            case KindFamily::Real: {
                const std::uint64_t bits = read_scalar(in_, field.type);
                if (row.bits == 32) {
                    const auto narrow = static_cast<std::uint32_t>(bits);
                    float f;
                    std::memcpy(&f, &narrow, 4);
                    return sink_.store_real(index, row.tag, f);
                }
                double d;
                std::memcpy(&d, &bits, 8);
                return sink_.store_real(index, row.tag, d);
            }
            case KindFamily::Text: return narrow_string(index);
            case KindFamily::WideText: return wide_string(index);
            case KindFamily::Builtin: {
                std::uint8_t raw[sizeof(Value{}.raw)];
                read_builtin(in_, field.type.kind, raw);
                return sink_.store_builtin(index, row.tag, raw);
            }
            case KindFamily::Enumerated: return enumerated(index, row.tag, option_set(table_, field.type));
            case KindFamily::Object: return nested(index, field, depth);
            case KindFamily::Skipped: return;  // field() never decodes these
        }
    }

    // A length-prefixed byte string into the reused text buffer.
    const std::string& read_text() {
        const std::uint32_t length = length_prefix(16);
        in_.read_bytes(length, text_);
        return text_;
    }

    void narrow_string(std::size_t index) {
        const std::string& text = read_text();
        bool ascii = true;
        for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        sink_.store_text(index, ascii ? ValueTag::String : ValueTag::Bytes, text);
    }

    void wide_string(std::size_t index) {
        const std::uint32_t length = length_prefix(16);
        in_.need(16 * static_cast<std::uint64_t>(length));
        units_.resize(length);
        for (auto& unit : units_) unit = static_cast<char16_t>(in_.u16());
        auto text = utf16_to_utf8(units_);
        if (!text)
            fail(IoError::invalid_data(
                str_cat("Failed to convert string from bytes: unpaired surrogate in a wide string before bit ",
                        in_.bit_position())));
        sink_.store_text(index, ValueTag::WString, *text);
    }

    const std::string& enum_name() {
        const std::uint64_t at = in_.bit_position();
        const std::string& name = read_text();
        if (auto error = find_utf8_error(name))
            fail(IoError::invalid_data(str_cat(describe(*error), " in an enum value name at bit ", at)));
        return name;
    }

    void enumerated(std::size_t index, ValueTag tag, const std::optional<OptionSet>& set) {
        const bool by_name = (options_ & read_options::kEnumsByName) != 0;
        if (!set) {
            if (by_name) return sink_.store_text(index, ValueTag::String, enum_name());
            return integer(index, ValueTag::I32, sign_extended(in_.i32()));
        }
        if (!by_name)
            return sink_.store_enum(index, tag, set->definition, *set->options, TypedInt::make(set->kind, in_.u32()));
        const std::string& name = enum_name();
        const auto ptr = table_.strings.lookup(name);
        if (!ptr) return sink_.store_text(index, ValueTag::String, name);
        for (const EnumOption& option : *set->options)
            if (option.exclusion == 0 && option.name == *ptr)
                return sink_.store_enum(index, tag, set->definition, *set->options, option.value);
        ZU_WARN(log::kDeserialize, "Failed to find enum value");
        sink_.store_text(index, ValueTag::String, name);
    }

    void nested(std::size_t index, const FieldDef& field, int depth) {
        if (object(depth + 1) == RootKind::Null && field.storage == MemoryStorage::Plain) {
            // A null child in a by-value field stands for a default object.
            if (const ClassDef* def = table_.find_class(field.type.first)) {
                sink_.begin_object(*def);
                sink_.end_object();
            } else {
                ZU_WARN(log::kDeserialize,
                        "Found a class field with a unknown class id? I presumed this to be impossible.");
                sink_.unknown_object(field.type.first, {}, 32);
            }
        }
        sink_.store_child(index);
    }

    struct Place {
        const ClassDef* def = nullptr;
        const FieldDef* field = nullptr;
    };

    BitReader& in_;
    Place place_;
    const ClassTable& table_;
    std::uint32_t options_;
    bool& pending_;
    ObjectSink& sink_;
    std::uint64_t element_budget_;  // container values this read may still hold
    std::uint64_t warning_budget_;  // repeated skip warnings this read may still log
    std::vector<std::uint8_t> bytes_;  // reused for raw byte runs
    std::string text_;                 // reused for strings and names
    std::u16string units_;             // reused for wide strings
};

class BufferLease {
public:
    struct Slot {
        std::vector<std::uint8_t> bytes;
        bool in_use = false;
    };
    explicit BufferLease(Slot& slot) : slot_(slot.in_use ? nullptr : &slot) {
        if (slot_ != nullptr) slot_->in_use = true;
    }
    ~BufferLease() {
        if (slot_ != nullptr) slot_->in_use = false;
    }
    BufferLease(const BufferLease&) = delete;
    BufferLease& operator=(const BufferLease&) = delete;
    bool ok() const noexcept { return slot_ != nullptr; }
    std::vector<std::uint8_t>& bytes() { return slot_->bytes; }

private:
    Slot* slot_;
};

thread_local BufferLease::Slot t_file_buffer;
thread_local BufferLease::Slot t_raw_buffer;

IoError busy() { return IoError(ErrorKind::Internal, "the read buffer of this thread is already in use"); }

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// One object from `reader`; a failure says where it stopped, `stream`
// naming what the bit offset counts in when it is not the file itself.
Result<RootKind> decode_object(BitReader& reader, const ClassTable& table, std::uint32_t options, bool& pending,
                               ObjectSink& sink, std::string_view stream) {
    Deserializer deserializer(reader, table, options, pending, sink);
    return guarded([&] { return deserializer.object(0); },
                   [&](IoError& error) {
                       const std::string place = deserializer.place();
                       error.set_where(str_cat("stopped at bit ", reader.bit_position(), " (byte ",
                                               reader.bit_position() / 8, ")", stream, place.empty() ? "" : " ",
                                               place));
                   });
}

Result<RootKind> run(BitReader& reader, const ClassTable& table, std::uint32_t options, ObjectSink& sink,
                     std::string_view stream = "") {
    bool pending = false;
    return decode_object(reader, table, options, pending, sink, stream);
}

// Runs a sink-based read and collects the native tree.
template <class Read>
Result<ReadResult> collect(const ClassTable& table, Read read) {
    ValueSink sink(table);
    Result<RootKind> kind = read(sink);
    if (!kind) return std::move(kind).error();
    return sink.take();
}

}  // namespace

// ---------------------------------------------------------- the value sink

ReadResult ValueSink::take() {
    ReadResult result;
    switch (child_.tag) {
        case ValueTag::Object:
            result.kind = RootKind::Object;
            result.object = std::move(*child_.object);
            break;
        case ValueTag::UnknownClass:
            result.kind = RootKind::UnknownClass;
            result.unknown = std::move(*child_.unknown);
            break;
        default: break;
    }
    return result;
}

void ValueSink::begin_object(const ClassDef& def) {
    stack_.push_back(std::make_unique<ObjectData>(initial_ != nullptr ? initial_->make(def, table_)
                                                                      : make_initial_object(def, table_)));
}

void ValueSink::end_object() {
    child_ = Value();
    child_.tag = ValueTag::Object;
    child_.object = std::move(stack_.back());
    stack_.pop_back();
}

void ValueSink::unknown_object(std::uint32_t class_id, std::span<const std::uint8_t> body, std::uint32_t) {
    child_ = Value();
    child_.tag = ValueTag::UnknownClass;
    child_.unknown = std::make_unique<UnknownClassData>();
    child_.unknown->class_id = class_id;
    child_.unknown->bytes.assign(body.begin(), body.end());
}

void ValueSink::null_object() { child_ = Value(); }

// Container fields collect their values in their list; any other field
// takes the last value stored.
void ValueSink::store_child(std::size_t field) { slot(field) = std::move(child_); }

void ValueSink::store_integer(std::size_t field, ValueTag tag, std::uint64_t bits) {
    slot(field).set_integer(tag, bits);
}

void ValueSink::store_real(std::size_t field, ValueTag tag, double value) {
    Value& v = slot(field);
    v.set_integer(tag, 0);
    v.real = value;
}

void ValueSink::store_text(std::size_t field, ValueTag tag, std::string_view text) {
    Value& v = slot(field);
    v.set_integer(tag, 0);
    v.text.assign(text);
}

void ValueSink::store_builtin(std::size_t field, ValueTag tag, const std::uint8_t* raw) {
    Value& v = slot(field);
    v.set_integer(tag, 0);
    std::memcpy(v.raw, raw, builtin_size(tag));
}

void ValueSink::store_enum(std::size_t field, ValueTag tag, const void* definition, const std::vector<EnumOption>&,
                           TypedInt value) {
    Value& v = slot(field);
    v.set_integer(tag, static_cast<std::uint64_t>(value.value));
    v.int_kind = value.kind;
    v.definition = definition;
}

void ValueSink::unknown_field(std::uint32_t hash, std::span<const std::uint8_t> bytes, UnknownPropertyForm) {
    stack_.back()->unknown_fields.emplace_back(hash, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

Result<RootKind> read_object(BitReader& reader, const ClassTable& table, std::uint32_t options,
                             bool& pending_padding, ObjectSink& sink) {
    return decode_object(reader, table, options, pending_padding, sink, "");
}

Result<RootKind> read_object_bytes(std::span<const std::uint8_t> bytes, const ClassTable& table, ObjectSink& sink) {
    return guarded(
        [&]() -> Result<RootKind> {
            BitReader header(bytes);
            if (header.u32() != kObjectFileMagicWord) return RootKind::Null;
            const std::uint32_t flags = header.u32();
            const std::uint8_t marker = (flags & read_options::kCompressionMarker) != 0 ? header.u8() : 0;
            sink.file_form(flags, marker);
            if (marker == 0) return run(header, table, flags, sink);

            const auto size = static_cast<std::int32_t>(header.u32());
            if (size < 0) return IoError::invalid_data(str_cat("declared uncompressed size is negative: ", size));
            const auto input = bytes.subspan(static_cast<std::size_t>(header.bit_position() / 8));
            // The body is zero-filled to the declared size, but the zeros are
            // never stored: the reader sees them past the inflated bytes. The
            // buffer is no larger than the input could ever inflate to
            // (deflate expands at most 1032:1), so a short file declaring a
            // huge size reserves nothing for it.
            const std::size_t capacity = static_cast<std::size_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(size), 1032 * std::uint64_t{input.size()} + 64));
            std::unique_ptr<std::uint8_t, FreeDeleter> output(
                static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(capacity, 1))));
            if (!output) throw std::bad_alloc();

            std::size_t inflated = 0;
            InflateStatus status;
            {
                BlockingSection blocking;
                status = inflate_bounded(input, std::span<std::uint8_t>(output.get(), capacity), inflated);
            }
            if (status == InflateStatus::NeedsDictionary)
                return IoError(ErrorKind::Other, "deflate decompression error: requires a dictionary");
            if (status != InflateStatus::Ok) return IoError(ErrorKind::Other, "deflate decompression error");
            if (inflated < static_cast<std::size_t>(size))
                ZU_WARN(log::kDeserialize, "compressed body inflated to ", inflated, " bytes of the ", size,
                        " declared; the rest reads as zeros");

            BitReader body(std::span<const std::uint8_t>(output.get(), inflated), static_cast<std::uint64_t>(size));
            return run(body, table, flags, sink, " of the inflated body");
        },
        [](IoError& error) { error.set_where("in the file header"); });
}

Result<RootKind> read_object_file(const ClassTable& table, const std::string& path, ObjectSink& sink) {
    BufferLease lease(t_file_buffer);
    if (!lease.ok()) return busy();
    if (auto status = read_whole_file(path, lease.bytes()); !status) return std::move(status).error();
    return read_object_bytes(lease.bytes(), table, sink);
}

Result<RootKind> read_raw_object_file(const ClassTable& table, const std::string& path, std::uint32_t options,
                                      ObjectSink& sink) {
    BufferLease lease(t_raw_buffer);
    if (!lease.ok()) return busy();
    if (auto status = read_whole_file(path, lease.bytes()); !status) return std::move(status).error();
    return read_raw_object_bytes(lease.bytes(), table, options, sink);
}

Result<RootKind> read_raw_object_bytes(std::span<const std::uint8_t> bytes, const ClassTable& table,
                                       std::uint32_t options, ObjectSink& sink) {
    BitReader reader(bytes);
    return run(reader, table, options, sink);
}

Result<ReadResult> read_object(BitReader& reader, const ClassTable& table, std::uint32_t options,
                               bool& pending_padding) {
    return collect(table, [&](ObjectSink& sink) { return read_object(reader, table, options, pending_padding, sink); });
}

Result<ReadResult> read_object_bytes(std::span<const std::uint8_t> bytes, const ClassTable& table) {
    return collect(table, [&](ObjectSink& sink) { return read_object_bytes(bytes, table, sink); });
}

Result<ReadResult> read_object_file(const ClassTable& table, const std::string& path) {
    return collect(table, [&](ObjectSink& sink) { return read_object_file(table, path, sink); });
}

Result<ReadResult> read_raw_object_file(const ClassTable& table, const std::string& path, std::uint32_t options) {
    return collect(table, [&](ObjectSink& sink) { return read_raw_object_file(table, path, options, sink); });
}

}  // namespace zuclass
