/*
 * Converts a class table to and from the class database byte format, and offers entry points that
 * work on files. encode writes the table's strings, classes in sorted id order, enums in sorted id
 * order and bit-flag sets into one ByteWriter. DatabaseReader, templated over a span cursor or a
 * file cursor, reads the same sections in the same order into a fresh ClassTable. Both sides use
 * kind_row to decide how many bytes a field's type payload and its default take, so the writer and
 * the reader must change together for each kind. Errors raised through fail() unwind to guarded(),
 * which turns them into a Result.
 */
#include "core/schema/class_db.hpp"

#include <cstring>

#include "core/base/byte_io.hpp"
#include "core/base/failure.hpp"
#include "core/base/formats.hpp"
#include "core/schema/class_xml.hpp"
#include "core/schema/field_kinds.hpp"
#include "core/base/file_io.hpp"
#include "core/base/log.hpp"
#include "core/base/unicode.hpp"

namespace zuclass {

namespace {

constexpr std::string_view kMagic = kClassDatabaseMagic;
// The writer's starting reservation: 1 << 20 bytes, that is 1 MiB.
constexpr std::size_t kInitialCapacity = 1 << 20;

// Ends reading or writing with an InvalidData error; the entry points run
// inside guarded() and return it.
[[noreturn]] void fail(std::string text) { zuclass::fail(IoError::invalid_data(std::move(text))); }

std::uint32_t name_index(StringPtr ptr) { return ptr.index - 1; }  // 0 wraps to 0xFFFFFFFF
// Inverse of name_index: file index N becomes pointer index N + 1, so file index 0 is the first
// string and 0xFFFFFFFF wraps back to pointer index 0.
StringPtr from_name_index(std::uint32_t index) { return StringPtr{index + 1, 0}; }

// ------------------------------------------------------------------ writer

// The number an integer, Bool or enum default holds.
std::optional<std::uint64_t> integer_payload(const DefaultValue& d) {
    // Integer and Bool defaults keep their number in d.integer, and enum defaults keep it in the
    // typed value. Any other family yields nothing, which makes encode_default treat the default
    // as one it cannot express.
    switch (kind_row(d.kind).family) {
        case KindFamily::Integer:
        case KindFamily::Bool: return d.integer;
        case KindFamily::Enumerated: return static_cast<std::uint64_t>(d.typed.value);
        default: return std::nullopt;
    }
}

// Writes a default in the encoding the reader expects for the field's kind,
// so every file written reads back in step. Returns false, writing nothing,
// when the default cannot be expressed for that kind.
bool encode_default(ByteWriter& w, Kind kind, const DefaultValue& d) {
    const KindRow& row = kind_row(kind);
    // The default's own kind may differ from the field's kind, for example an integer default on
    // an enum field, so each case checks which held families it accepts.
    const KindFamily held = kind_row(d.kind).family;
    const bool is_text = held == KindFamily::Text || held == KindFamily::WideText;
    switch (row.family) {
        case KindFamily::Integer:
        case KindFamily::Enumerated: {
            const auto integer = integer_payload(d);
            if (!integer) return false;
            // Example: for a 2-byte kind and the integer 0x12345, the bytes 0x45 0x23 are written
            // and the upper part is dropped.
            w.bytes(&*integer, row.bytes);  // its low bytes, the host being little-endian
            return true;
        }
        case KindFamily::Bool: {
            const auto integer = integer_payload(d);
            if (!integer) return false;
            w.u8(*integer != 0 ? 1 : 0);
            return true;
        }
        case KindFamily::Real:
            if (held != KindFamily::Real) return false;
            // A 64-bit field writes the double. A 32-bit field whose default is held as F32 writes
            // the raw bits kept in d.integer, which matches the reader rebuilding 32-bit defaults
            // from bits. Any other 32-bit case narrows the double to float.
            if (row.bits == 64)
                w.f64(d.real);
            else if (d.kind == Kind::F32)
                w.u32(static_cast<std::uint32_t>(d.integer));  // the exact bits
            else
                w.f32(static_cast<float>(d.real));
            return true;
        case KindFamily::Text:
            if (!is_text) return false;
            // The length prefix is a single byte, so text longer than 255 bytes fails the whole
            // write instead of being cut short.
            if (d.text.size() > 255) fail(str_cat("Default string is too long at offset: ", w.offset()));
            w.u8(static_cast<std::uint8_t>(d.text.size()));
            w.text(d.text);
            return true;
        case KindFamily::WideText: {
            if (!is_text) return false;
            // Here the length prefix counts UTF-16 code units, not UTF-8 bytes, so a character
            // outside the basic plane counts as 2.
            const std::u16string units = utf8_to_utf16(d.text);
            if (units.size() > 255) fail(str_cat("Default wstring is too long at offset: ", w.offset()));
            w.u8(static_cast<std::uint8_t>(units.size()));
            for (char16_t unit : units) w.u16(static_cast<std::uint16_t>(unit));
            return true;
        }
        case KindFamily::Builtin:
            // A Builtin default is copied as raw bytes, and only when it is held as exactly the
            // field's kind.
            if (d.kind != kind) return false;
            w.bytes(d.raw.data(), row.bytes);
            return true;
        case KindFamily::Object:
        case KindFamily::Skipped: return false;
    }
    return false;
}

// Field record, read back by read_field in the same order: hash, name index, flags, server_only,
// file type id, the kind's payload numbers, container, storage, a presence byte, then the default
// if there is one.
void write_field(ByteWriter& w, const ClassTable& table, const FieldDef& field) {
    w.u32(field.hash);
    w.u32(name_index(field.name));
    w.u32(field.flags);
    w.u8(field.server_only ? 1 : 0);
    if (field.type.kind == Kind::Unknown)
        ZU_DEBUG(log::kClassesXml, "Found a field with unknown type: ",
                 table.strings.resolve_or_empty(field.name), ". Saving as 0 at ", w.offset());
    w.u8(file_type_id(field.type.kind));
    // The payload's count and width come from the kind table. A count of 2 with width 4 writes
    // first and second at 4 bytes each; a count of 0 writes nothing.
    const PayloadLayout payload = kind_row(field.type.kind).payload;
    const std::uint32_t numbers[] = {field.type.first, field.type.second};
    for (int i = 0; i < payload.count; ++i) w.bytes(&numbers[i], payload.bytes);  // the low bytes
    w.u8(static_cast<std::uint8_t>(field.container));
    w.u8(static_cast<std::uint8_t>(field.storage));
    // The presence byte goes out as 0 and is patched to 1 only after encode_default succeeds. A
    // default that cannot be expressed therefore leaves the field marked as having none, with no
    // stray bytes after it.
    const std::size_t present_at = w.offset();
    w.u8(0);
    if (field.default_value && encode_default(w, field.type.kind, *field.default_value))
        w.buffer()[present_at] = 1;
}

void write_options(ByteWriter& w, const ClassTable& table, const std::vector<EnumOption>& options) {
    // resolve_all_options yields one value per option. An option with no value aborts the write,
    // and the message names the option's reference.
    const auto values = resolve_all_options(options);
    for (std::size_t i = 0; i < options.size(); ++i) {
        w.u32(name_index(options[i].name));
        if (!values[i])
            fail(str_cat("No matches found for enum value ", table.strings.resolve_or_empty(options[i].reference),
                         " at offset: ", w.offset()));
        w.u32(values[i]->widened());
    }
}

// Shared by enums and bit-flag sets: kind byte, widened value, u16 option count, then the options.
// too_many is the message prefix used when the count exceeds 65535, and the offset is appended to
// it.
void write_definition_body(ByteWriter& w, const ClassTable& table, const TypedInt& kind,
                           const std::vector<EnumOption>& options, std::string_view too_many) {
    w.u8(static_cast<std::uint8_t>(kind.kind));
    w.u32(kind.widened());
    if (options.size() > 65535) fail(str_cat(too_many, w.offset()));
    w.u16(static_cast<std::uint16_t>(options.size()));
    write_options(w, table, options);
}

// The sections are written in the order DatabaseReader::read expects. Classes and enums go out in
// sorted id order; bit-flag sets have no id and keep their stored order.
std::vector<std::uint8_t> encode(const ClassTable& table) {
    ByteWriter w(kInitialCapacity);
    w.text(kMagic);
    w.u8(static_cast<std::uint8_t>(table.edition));

    w.u32(static_cast<std::uint32_t>(table.strings.size()));
    for (std::size_t i = 0; i < table.strings.size(); ++i) {
        const std::string& s = table.strings.at(i);
        // String table entries also use one-byte lengths, so any string over 255 bytes aborts
        // encoding.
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
        // The field count is one byte, which caps a class at 255 fields.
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

template <class Cursor>
class DatabaseReader {
public:
    explicit DatabaseReader(Cursor in) : in_(std::move(in)) {}

    // How far into the input reading has come.
    std::size_t offset() const noexcept { return in_.offset(); }

    // Checks the header, then reads the four sections in writer order. An edition byte of 2 or
    // more is rejected before any section is read.
    ClassTable read() {
        auto magic = in_.take(kMagic.size());
        if (std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) != kMagic)
            fail("invalid data");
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
        // Only the reservation is capped; the callers' loops still try to read all count records.
        // min_record is the smallest size one record can have. Example: a class needs 4+4+4+1+1 =
        // 14 bytes, so a count of 4 billion with 1400 bytes left reserves 100 slots.
        return static_cast<std::size_t>(std::min<std::uint64_t>(count, in_.remaining() / min_record));
    }

    std::string_view name(StringPtr ptr) const { return table_.strings.resolve_or_empty(ptr); }

    void read_strings() {
        const std::uint32_t count = in_.u32();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = in_.offset();
            const std::uint8_t length = in_.u8();
            auto bytes = in_.take(length);
            // Name indices in the file are positions in this table. A duplicate would collapse
            // into an existing entry and shift every later index, so an unchanged size after
            // intern is an error.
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
            // 17 bytes is the smallest field record: three u32s and five single bytes, with no
            // payload and no default.
            def->fields.reserve(plausible(fields, 17));
            for (std::uint8_t f = 0; f < fields; ++f) def->fields.push_back(read_field(*def));
            // A later class with the same id replaces the earlier one.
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
        // An id that kind_from_file_id does not know fails the read. Kind::Unknown is a known id,
        // so it only logs and reading goes on with that kind's row.
        const auto kind = kind_from_file_id(type_id);
        if (!kind) fail(str_cat("Found a unsupported type with id ", int{type_id}, " at offset: ", in_.offset()));
        if (*kind == Kind::Unknown)
            ZU_WARN(log::kClassesXml, "Found a field with unknown type at offset: ", in_.offset());
        field.type.kind = *kind;
        const PayloadLayout payload = kind_row(*kind).payload;
        std::uint32_t* numbers[] = {&field.type.first, &field.type.second};
        // Mirrors write_field: each payload number is read at the width the kind table gives and
        // stored in first, then second.
        for (int i = 0; i < payload.count; ++i) *numbers[i] = static_cast<std::uint32_t>(number(payload.bytes));
        ZU_DEBUG(log::kClassesXml, "Expected type of field ", name(field.name), " is ", to_string(field.type),
                 " at offset: ", in_.offset());
        const std::uint8_t container = in_.u8();
        // Containers and storages are accepted only in the range 0 to 2 before they are cast to
        // their enums.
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

    // A little-endian unsigned number of `bytes` bytes (at most 8).
    std::uint64_t number(std::size_t bytes) {
        std::uint64_t value = 0;
        // memcpy into the zeroed 64-bit value fills its low bytes. On the little-endian host the
        // writer also assumes, the bytes 0x34 0x12 give 0x1234.
        std::memcpy(&value, in_.take(bytes).data(), bytes);
        return value;
    }

    // Starts from the zero default of the row's default_kind and fills the member that the family
    // uses, at the widths encode_default writes.
    std::optional<DefaultValue> read_default(Kind kind) {
        const KindRow& row = kind_row(kind);
        if (!row.default_kind) {
            if (kind == Kind::Unknown)
                ZU_DEBUG(log::kClassesXml, "Found a field with unknown type but has default value at offset: ",
                         in_.offset(),
                         ". Skipping default value as it's impossible to read without knowing the type");
            return std::nullopt;  // nothing is read
        }
        DefaultValue d = zero_default(*row.default_kind);
        switch (row.family) {
            case KindFamily::Integer: d.integer = to_width(number(row.bytes), 8 * row.bytes, row.is_signed); break;
            case KindFamily::Bool: d.integer = in_.u8() != 0 ? 1 : 0; break;
            case KindFamily::Real:
                // A 32-bit real comes back from its raw bits, matching the writer's bit-exact path
                // for F32 defaults.
                if (row.bits == 32) return f32_default_from_bits(in_.u32());
                d.real = in_.f64();
                break;
            case KindFamily::Text: {
                auto bytes = in_.take(in_.u8());
                d.text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                break;
            }
            case KindFamily::WideText: {
                // The unit count is read first and sizes the string; each unit is then read as a
                // u16. Input that utf16_to_utf8 rejects fails the read.
                std::u16string units(in_.u8(), u'\0');
                for (auto& unit : units) unit = static_cast<char16_t>(in_.u16());
                auto text = utf16_to_utf8(units);
                if (!text) fail("Found invalid utf16 in wstring");
                d.text = std::move(*text);
                break;
            }
            // Enum defaults are read as four bytes into an I32 typed value.
            case KindFamily::Enumerated: d.typed = TypedInt::make(IntKind::I32, in_.u32()); break;
            case KindFamily::Builtin: {
                auto bytes = in_.take(row.bytes);
                std::copy(bytes.begin(), bytes.end(), d.raw.begin());
                break;
            }
            case KindFamily::Object:
            case KindFamily::Skipped: break;
        }
        return d;
    }

    // Kind byte, value, option count and options; `what` names the record
    // in the unsupported-kind message.
    template <class Def>
    void read_definition_body(Def& def, std::string_view what) {
        const std::uint8_t kind = in_.u8();
        // Only inner kind ids 0 to 5 are accepted. The definition's value and every option value
        // are built with that same kind.
        if (kind > 5)
            fail(str_cat("Found a unsupported ", what, " inner type with id ", int{kind}, " at offset: ", in_.offset()));
        const auto int_kind = static_cast<IntKind>(kind);
        def.kind = TypedInt::make(int_kind, in_.u32());
        const std::uint16_t count = in_.u16();
        // An option is 8 bytes: a name index and a value.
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
        // 15 bytes is the smallest enum: id, name and value at 4 bytes each, one kind byte and a
        // 2-byte option count.
        table_.enums.reserve(plausible(count, 15));
        for (std::uint32_t i = 0; i < count; ++i) {
            auto def = std::make_shared<EnumDef>();
            def->id = in_.u32();
            def->name = from_name_index(in_.u32());
            read_definition_body(*def, "enum");
            // Enums are keyed by id like classes, so a repeated id replaces the earlier enum.
            table_.enums[def->id] = std::move(def);
        }
    }

    void read_bit_flags() {
        const std::uint32_t count = in_.u32();
        // Bit-flag sets have no id and are appended in file order, so each one's position in the
        // vector is the position it had in the file.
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

// guarded turns a fail() raised during encode into an error Result, so no partly written buffer is
// returned.
Result<std::vector<std::uint8_t>> write_class_database(const ClassTable& table) {
    return guarded([&] { return encode(table); });
}

// Shared by the span and file entry points. The handler adds the reader's byte offset only to
// malformed-data and truncated-input errors; other errors pass through unchanged.
template <class Cursor>
Result<ClassTable> read_database(Cursor cursor) {
    DatabaseReader<Cursor> reader(std::move(cursor));
    return guarded([&] { return reader.read(); },
                   [&](IoError& error) {
                       // A read error is the system's, not the file's: it has no place in it.
                       if (error.kind() == ErrorKind::InvalidData || error.kind() == ErrorKind::UnexpectedEof)
                           error.set_where(str_cat("stopped at byte ", reader.offset()));
                   });
}

Result<ClassTable> parse_class_database(std::span<const std::uint8_t> bytes) {
    return read_database(ByteCursor(bytes));
}

Result<ClassTable> read_class_database(const std::string& path) {
    auto file = File::open(path);
    // An open failure is returned as it is, before any reading starts.
    if (!file) return std::move(file).error();
    return read_database(FileCursor(std::move(*file)));
}

Status save_class_database(const ClassTable& table, const std::string& output) {
    // The output path is checked before any encoding work, and the file is written only after
    // encoding succeeded.
    if (auto status = check_output_path(output, log::kClassesXml); !status) return status;
    auto bytes = write_class_database(table);
    if (!bytes) return std::move(bytes).error();
    return write_output_file(output, *bytes);
}

Status convert_xml_to_cdb(const std::string& path, const std::string& output, Edition edition) {
    // The XML definitions are read for the given edition, and the resulting table is saved like
    // any other.
    auto table = read_class_definitions(path, edition);
    if (!table) return std::move(table).error();
    return save_class_database(*table, output);
}

}  // namespace zuclass
