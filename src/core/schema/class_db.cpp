#include "core/schema/class_db.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/byte_io.hpp"
#include "core/schema/class_xml.hpp"
#include "core/base/file_io.hpp"
#include "core/base/log.hpp"
#include "core/base/unicode.hpp"

namespace zuclass {

namespace {

constexpr std::string_view kMagic = "zucdb";
constexpr std::size_t kInitialCapacity = 1 << 20;

// Thrown inside this file only; the entry points turn it into a Result.
struct Failure {
    IoError error;
};

[[noreturn]] void fail(std::string text) { throw Failure{IoError::invalid_data(std::move(text))}; }

std::uint32_t name_index(StringPtr ptr) { return ptr.index - 1; }  // 0 wraps to 0xFFFFFFFF
StringPtr from_name_index(std::uint32_t index) { return StringPtr{index + 1, 0}; }

// ------------------------------------------------------------------ writer

std::optional<std::uint64_t> integer_payload(const DefaultValue& d) {
    switch (d.kind) {
        case DefaultKind::U8:
        case DefaultKind::I8:
        case DefaultKind::U16:
        case DefaultKind::I16:
        case DefaultKind::U32:
        case DefaultKind::I32:
        case DefaultKind::U64:
        case DefaultKind::I64:
        case DefaultKind::Bool:
        case DefaultKind::BitInt:
        case DefaultKind::Gid: return d.integer;
        case DefaultKind::Enum: return static_cast<std::uint64_t>(d.typed.value);
        default: return std::nullopt;
    }
}

// Writes a default in the encoding the reader expects for the field's kind,
// so every file written reads back in step. Returns false, writing nothing,
// when the default cannot be expressed for that kind.
bool encode_default(ByteWriter& w, Kind kind, const DefaultValue& d) {
    const auto integer = integer_payload(d);
    const bool is_real = d.kind == DefaultKind::F32 || d.kind == DefaultKind::F64;
    const bool is_text = d.kind == DefaultKind::String || d.kind == DefaultKind::WString;
    switch (kind) {
        case Kind::U8:
        case Kind::I8:
            if (!integer) return false;
            w.u8(static_cast<std::uint8_t>(*integer));
            return true;
        case Kind::U16:
        case Kind::I16:
            if (!integer) return false;
            w.u16(static_cast<std::uint16_t>(*integer));
            return true;
        case Kind::U32:
        case Kind::I32:
        case Kind::Enum:
        case Kind::BitFlags:
            if (!integer) return false;
            w.u32(static_cast<std::uint32_t>(*integer));
            return true;
        case Kind::U64:
        case Kind::I64:
        case Kind::BitInt:
        case Kind::Gid:
            if (!integer) return false;
            w.u64(*integer);
            return true;
        case Kind::F32:
            if (!is_real) return false;
            if (d.kind == DefaultKind::F32)
                w.u32(static_cast<std::uint32_t>(d.integer));  // the exact bits
            else
                w.f32(static_cast<float>(d.real));
            return true;
        case Kind::F64:
            if (!is_real) return false;
            w.f64(d.real);
            return true;
        case Kind::Bool:
            if (!integer) return false;
            w.u8(*integer != 0 ? 1 : 0);
            return true;
        case Kind::String:
            if (!is_text) return false;
            if (d.text.size() > 255) fail(str_cat("Default string is too long at offset: ", w.offset()));
            w.u8(static_cast<std::uint8_t>(d.text.size()));
            w.text(d.text);
            return true;
        case Kind::WString: {
            if (!is_text) return false;
            const std::u16string units = utf8_to_utf16(d.text);
            if (units.size() > 255) fail(str_cat("Default wstring is too long at offset: ", w.offset()));
            w.u8(static_cast<std::uint8_t>(units.size()));
            for (char16_t unit : units) w.u16(static_cast<std::uint16_t>(unit));
            return true;
        }
        default: {
            const auto composite = composite_default_kind(kind);
            if (!composite || *composite != d.kind) return false;
            w.bytes(d.raw.data(), composite_size(d.kind));
            return true;
        }
    }
}

void write_field(ByteWriter& w, const ClassTable& table, const FieldDef& field) {
    w.u32(field.hash);
    w.u32(name_index(field.name));
    w.u32(field.flags);
    w.u8(field.server_only ? 1 : 0);
    if (field.type.kind == Kind::Unknown)
        ZU_DEBUG(log::kClassesXml, "Found a field with unknown type: ",
                 table.strings.resolve_or_empty(field.name), ". Saving as 0 at ", w.offset());
    w.u8(file_type_id(field.type.kind));
    switch (field.type.kind) {
        case Kind::BitInt: w.u8(static_cast<std::uint8_t>(field.type.first)); break;
        case Kind::Enum:
        case Kind::BitFlags:
        case Kind::Class: w.u32(field.type.first); break;
        case Kind::SerializeMap:
        case Kind::SerializePair:
            w.u32(field.type.first);
            w.u32(field.type.second);
            break;
        default: break;
    }
    w.u8(static_cast<std::uint8_t>(field.container));
    w.u8(static_cast<std::uint8_t>(field.storage));
    const std::size_t present_at = w.offset();
    w.u8(0);
    if (field.default_value && encode_default(w, field.type.kind, *field.default_value))
        w.buffer()[present_at] = 1;
}

void write_options(ByteWriter& w, const ClassTable& table, const std::vector<EnumOption>& options) {
    const auto values = resolve_all_options(options);
    for (std::size_t i = 0; i < options.size(); ++i) {
        w.u32(name_index(options[i].name));
        if (!values[i])
            fail(str_cat("No matches found for enum value ", table.strings.resolve_or_empty(options[i].reference),
                         " at offset: ", w.offset()));
        w.u32(values[i]->widened());
    }
}

void write_definition_body(ByteWriter& w, const ClassTable& table, const TypedInt& kind,
                           const std::vector<EnumOption>& options, std::string_view too_many) {
    w.u8(static_cast<std::uint8_t>(kind.kind));
    w.u32(kind.widened());
    if (options.size() > 65535) fail(str_cat(too_many, w.offset()));
    w.u16(static_cast<std::uint16_t>(options.size()));
    write_options(w, table, options);
}

std::vector<std::uint8_t> encode(const ClassTable& table) {
    ByteWriter w(kInitialCapacity);
    w.text(kMagic);
    w.u8(static_cast<std::uint8_t>(table.edition));

    w.u32(static_cast<std::uint32_t>(table.strings.size()));
    for (std::size_t i = 0; i < table.strings.size(); ++i) {
        const std::string& s = table.strings.at(i);
        if (s.size() > 255) fail(str_cat("String too large to fit in string table at offset: ", w.offset()));
        w.u8(static_cast<std::uint8_t>(s.size()));
        w.text(s);
    }

    w.u32(static_cast<std::uint32_t>(table.classes.size()));
    for (std::uint32_t id : table.sorted_class_ids()) {
        const ClassDef& def = *table.classes.at(id);
        w.u32(def.id);
        w.u32(name_index(def.name));
        w.u32(def.base);
        w.u8(def.server_only ? 1 : 0);
        if (def.fields.size() > 255) fail(str_cat("Class has too many fields at offset: ", w.offset()));
        w.u8(static_cast<std::uint8_t>(def.fields.size()));
        for (const FieldDef& field : def.fields) write_field(w, table, field);
    }

    w.u32(static_cast<std::uint32_t>(table.enums.size()));
    for (std::uint32_t id : table.sorted_enum_ids()) {
        const EnumDef& def = *table.enums.at(id);
        w.u32(def.id);
        w.u32(name_index(def.name));
        write_definition_body(
            w, table, def.kind, def.options,
            str_cat("Enum value list too large for enum ", table.strings.resolve_or_empty(def.name), " at offset: "));
    }

    w.u32(static_cast<std::uint32_t>(table.bit_flag_sets.size()));
    for (const auto& def : table.bit_flag_sets)
        write_definition_body(w, table, def->kind, def->options, "Enum value list too large for enum at offset: ");
    return std::move(w.buffer());
}

// ------------------------------------------------------------------ reader

// Reads a file front to back through an 8192-byte buffer, with the
// interface of ByteCursor: a file is rejected as soon as its bytes go wrong,
// however long (or endless) it is. Throws ByteCursor::Short at the end of
// the file and Failure for read errors.
class FileCursor {
public:
    static constexpr std::size_t kBufferSize = 8192;

    explicit FileCursor(int fd) : fd_(fd), buffer_(kBufferSize) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::size_t>(st.st_size);
    }

    std::size_t offset() const noexcept { return consumed_ + pos_; }
    // What is left of a regular file as it was when opened (0 for other
    // files); only used to keep reservations plausible.
    std::size_t remaining() const noexcept { return size_ > offset() ? size_ - offset() : 0; }
    std::uint8_t u8() { return get<std::uint8_t>(); }
    std::uint16_t u16() { return get<std::uint16_t>(); }
    std::uint32_t u32() { return get<std::uint32_t>(); }
    std::uint64_t u64() { return get<std::uint64_t>(); }
    float f32() { return get<float>(); }
    double f64() { return get<double>(); }
    // The span stays valid until the next read.
    std::span<const std::uint8_t> take(std::size_t n) {
        need(n);
        std::span<const std::uint8_t> s(buffer_.data() + pos_, n);
        pos_ += n;
        return s;
    }

private:
    void need(std::size_t n) {
        if (end_ - pos_ >= n) return;
        // Keep the unread bytes and refill behind them.
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        consumed_ += pos_;
        end_ -= pos_;
        pos_ = 0;
        if (buffer_.size() < n) buffer_.resize(n);
        while (end_ < n) {
            const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Failure{IoError::from_errno(errno)};
            if (got == 0) throw ByteCursor::Short{};
            end_ += static_cast<std::size_t>(got);
        }
    }
    template <class T>
    T get() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, buffer_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;       // next unread byte in the buffer
    std::size_t end_ = 0;       // end of the bytes read into the buffer
    std::size_t consumed_ = 0;  // file offset of buffer_[0]
    std::size_t size_ = 0;
};

template <class Cursor>
class DatabaseReader {
public:
    explicit DatabaseReader(Cursor in) : in_(std::move(in)) {}

    // How far into the input reading has come.
    std::size_t offset() const noexcept { return in_.offset(); }

    ClassTable read() {
        auto magic = in_.take(kMagic.size());
        if (std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) != kMagic)
            throw Failure{IoError(ErrorKind::InvalidData, "invalid data")};
        const std::uint8_t edition = in_.u8();
        if (edition >= 2) fail(str_cat("Found a invalid mode with id ", int{edition}, " at offset: ", in_.offset()));
        table_.edition = static_cast<Edition>(edition);
        read_strings();
        read_classes();
        read_enums();
        read_bit_flags();
        return std::move(table_);
    }

private:
    // A count from the file never reserves more than the rest could hold.
    std::size_t plausible(std::uint64_t count, std::size_t min_record) const {
        return static_cast<std::size_t>(std::min<std::uint64_t>(count, in_.remaining() / min_record));
    }

    std::string_view name(StringPtr ptr) const { return table_.strings.resolve_or_empty(ptr); }

    void read_strings() {
        const std::uint32_t count = in_.u32();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = in_.offset();
            const std::uint8_t length = in_.u8();
            auto bytes = in_.take(length);
            const std::size_t before = table_.strings.size();
            table_.strings.intern(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (table_.strings.size() == before)
                fail(str_cat("Found a duplicate string in the string table at offset: ", at));
        }
    }

    void read_classes() {
        const std::uint32_t count = in_.u32();
        table_.classes.reserve(plausible(count, 14));
        for (std::uint32_t i = 0; i < count; ++i) {
            auto def = std::make_shared<ClassDef>();
            def->id = in_.u32();
            def->name = from_name_index(in_.u32());
            def->base = in_.u32();
            def->server_only = in_.u8() != 0;
            const std::uint8_t fields = in_.u8();
            def->fields.reserve(plausible(fields, 17));
            for (std::uint8_t f = 0; f < fields; ++f) def->fields.push_back(read_field(*def));
            table_.classes[def->id] = std::move(def);
        }
    }

    FieldDef read_field(const ClassDef& owner) {
        FieldDef field;
        field.hash = in_.u32();
        field.name = from_name_index(in_.u32());
        ZU_DEBUG(log::kClassesXml, "Reading field: ", name(field.name), " of class ", name(owner.name),
                 " at offset: ", in_.offset());
        field.flags = in_.u32();
        field.server_only = in_.u8() != 0;
        const std::uint8_t type_id = in_.u8();
        const auto kind = kind_from_file_id(type_id);
        if (!kind) fail(str_cat("Found a unsupported type with id ", int{type_id}, " at offset: ", in_.offset()));
        if (*kind == Kind::Unknown)
            ZU_WARN(log::kClassesXml, "Found a field with unknown type at offset: ", in_.offset());
        field.type.kind = *kind;
        switch (*kind) {
            case Kind::BitInt: field.type.first = in_.u8(); break;
            case Kind::Enum:
            case Kind::BitFlags:
            case Kind::Class: field.type.first = in_.u32(); break;
            case Kind::SerializeMap:
            case Kind::SerializePair:
                field.type.first = in_.u32();
                field.type.second = in_.u32();
                break;
            default: break;
        }
        ZU_DEBUG(log::kClassesXml, "Expected type of field ", name(field.name), " is ", to_string(field.type),
                 " at offset: ", in_.offset());
        const std::uint8_t container = in_.u8();
        if (container > 2)
            fail(str_cat("Found a invalid container with id ", int{container}, " at offset: ", in_.offset()));
        field.container = static_cast<Container>(container);
        const std::uint8_t storage = in_.u8();
        if (storage > 2)
            fail(str_cat("[", name(field.name), "], Found a invalid memory storage with id ", int{storage},
                         " at offset: ", in_.offset(), ", with expected type: ", to_string(field.type)));
        field.storage = static_cast<MemoryStorage>(storage);
        if (in_.u8() != 0) field.default_value = read_default(field.type.kind);
        return field;
    }

    DefaultValue integer(DefaultKind kind, std::uint64_t value) {
        DefaultValue d = zero_default(kind);
        d.integer = value;
        return d;
    }

    std::optional<DefaultValue> read_default(Kind kind) {
        auto sext = [](auto v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); };
        switch (kind) {
            case Kind::U8: return integer(DefaultKind::U8, in_.u8());
            case Kind::I8: return integer(DefaultKind::I8, sext(static_cast<std::int8_t>(in_.u8())));
            case Kind::U16: return integer(DefaultKind::U16, in_.u16());
            case Kind::I16: return integer(DefaultKind::I16, sext(static_cast<std::int16_t>(in_.u16())));
            case Kind::U32: return integer(DefaultKind::U32, in_.u32());
            case Kind::I32: return integer(DefaultKind::I32, sext(static_cast<std::int32_t>(in_.u32())));
            case Kind::U64: return integer(DefaultKind::U64, in_.u64());
            case Kind::I64: return integer(DefaultKind::I64, in_.u64());
            case Kind::BitInt: return integer(DefaultKind::BitInt, in_.u64());
            case Kind::Gid: return integer(DefaultKind::Gid, in_.u64());
            case Kind::Bool: return integer(DefaultKind::Bool, in_.u8() != 0 ? 1 : 0);
            case Kind::F32: return f32_default_from_bits(in_.u32());
            case Kind::F64: {
                DefaultValue d = zero_default(DefaultKind::F64);
                d.real = in_.f64();
                return d;
            }
            case Kind::String: {
                DefaultValue d = zero_default(DefaultKind::String);
                auto bytes = in_.take(in_.u8());
                d.text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                return d;
            }
            case Kind::WString: {
                DefaultValue d = zero_default(DefaultKind::WString);
                std::u16string units(in_.u8(), u'\0');
                for (auto& unit : units) unit = static_cast<char16_t>(in_.u16());
                auto text = utf16_to_utf8(units);
                if (!text) fail("Found invalid utf16 in wstring");
                d.text = std::move(*text);
                return d;
            }
            case Kind::Enum:
            case Kind::BitFlags: {
                DefaultValue d = zero_default(DefaultKind::Enum);
                d.typed = TypedInt::make(IntKind::I32, in_.u32());
                return d;
            }
            case Kind::Unknown:
                ZU_DEBUG(log::kClassesXml, "Found a field with unknown type but has default value at offset: ",
                         in_.offset(),
                         ". Skipping default value as it's impossible to read without knowing the type");
                return std::nullopt;
            default: {
                const auto composite = composite_default_kind(kind);
                if (!composite) return std::nullopt;  // Class, SerializeMap, SerializePair, QuorinNameIndices
                DefaultValue d = zero_default(*composite);
                auto bytes = in_.take(composite_size(*composite));
                std::copy(bytes.begin(), bytes.end(), d.raw.begin());
                return d;
            }
        }
    }

    // Kind byte, value, option count and options; `what` names the record
    // in the unsupported-kind message.
    template <class Def>
    void read_definition_body(Def& def, std::string_view what) {
        const std::uint8_t kind = in_.u8();
        if (kind > 5)
            fail(str_cat("Found a unsupported ", what, " inner type with id ", int{kind}, " at offset: ", in_.offset()));
        const auto int_kind = static_cast<IntKind>(kind);
        def.kind = TypedInt::make(int_kind, in_.u32());
        const std::uint16_t count = in_.u16();
        def.options.reserve(plausible(count, 8));
        for (std::uint16_t i = 0; i < count; ++i) {
            EnumOption option;
            option.name = from_name_index(in_.u32());
            option.value = TypedInt::make(int_kind, in_.u32());
            def.options.push_back(option);
        }
    }

    void read_enums() {
        const std::uint32_t count = in_.u32();
        table_.enums.reserve(plausible(count, 15));
        for (std::uint32_t i = 0; i < count; ++i) {
            auto def = std::make_shared<EnumDef>();
            def->id = in_.u32();
            def->name = from_name_index(in_.u32());
            read_definition_body(*def, "enum");
            table_.enums[def->id] = std::move(def);
        }
    }

    void read_bit_flags() {
        const std::uint32_t count = in_.u32();
        table_.bit_flag_sets.reserve(plausible(count, 7));
        for (std::uint32_t i = 0; i < count; ++i) {
            auto def = std::make_shared<BitFlagsDef>();
            read_definition_body(*def, "bitflags");
            table_.bit_flag_sets.push_back(std::move(def));
        }
    }

    Cursor in_;
    ClassTable table_;
};

}  // namespace

Result<std::vector<std::uint8_t>> write_class_database(const ClassTable& table) {
    try {
        return encode(table);
    } catch (Failure& f) {
        return std::move(f.error);
    }
}

template <class Cursor>
Result<ClassTable> read_database(Cursor cursor) {
    DatabaseReader<Cursor> reader(std::move(cursor));
    auto located = [&](IoError error) {
        error.set_where(str_cat("stopped at byte ", reader.offset()));
        return error;
    };
    try {
        return reader.read();
    } catch (Failure& f) {
        if (f.error.kind() != ErrorKind::InvalidData && f.error.kind() != ErrorKind::UnexpectedEof)
            return std::move(f.error);  // the system's error, not the file's
        return located(std::move(f.error));
    } catch (ByteCursor::Short&) {
        return located(IoError::unexpected_eof());
    }
}

Result<ClassTable> parse_class_database(std::span<const std::uint8_t> bytes) {
    return read_database(ByteCursor(bytes));
}

Result<ClassTable> read_class_database(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return IoError::from_errno(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return read_database(FileCursor(fd));
}

Status save_class_database(const ClassTable& table, const std::string& output) {
    if (auto status = check_output_path(output, log::kClassesXml); !status) return status;
    auto bytes = write_class_database(table);
    if (!bytes) return std::move(bytes).error();
    return write_output_file(output, *bytes);
}

Status convert_xml_to_cdb(const std::string& path, const std::string& output, Edition edition) {
    auto table = read_class_definitions(path, edition);
    if (!table) return std::move(table).error();
    return save_class_database(*table, output);
}

}  // namespace zuclass
