/*
 * Reads class definitions from XML, through expat, into a ClassTable of a given edition. run feeds
 * the document to the parser in chunks, and Reader's element callbacks build the table. Class
 * elements open and close a class, and Property elements add fields to it. An Enum element after a
 * property becomes either a bit-flag definition or an enum definition for the most recent field,
 * with its Option children as the values. Reader keeps the current class, its fields and a mode
 * between callbacks. An error raised by halt stops parsing and is returned, while other parse
 * errors are only logged and the table built so far is returned.
 */
#include "core/schema/class_xml.hpp"

#include <expat.h>

#include <cstring>

#include "core/base/file_io.hpp"
#include "core/schema/field_flags.hpp"
#include "core/schema/field_kinds.hpp"
#include "core/base/log.hpp"
#include "core/base/numbers.hpp"

namespace zuclass {

namespace {

// Bytes requested from XML_GetBuffer for each chunk.
constexpr int kReadSize = 8192;
constexpr std::string_view kUnknownClass = "Unknown Class";

// Only local names count: a prefix is dropped whether or not the document
// declares it, and namespace declarations are not attributes of interest.
std::string_view local_name(const XML_Char* name) {
    // The text after the last colon: "a:Class" gives "Class", and "Class" stays as it is.
    std::string_view n(name);
    const auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool is_namespace_declaration(const XML_Char* name) {
    std::string_view n(name);
    return n == "xmlns" || n.starts_with("xmlns:");
}

// A decimal number (as parse_decimal takes it) within `range`, as its
// 64-bit pattern: negative numbers sign-extended.
std::optional<std::uint64_t> parse_in_range(const IntegerRange& range, std::string_view text) {
    if (range.min < 0) {
        const auto value = parse_decimal<std::int64_t>(text);
        // Only positive values are compared with the unsigned max; negative ones were already
        // checked against min. Text of -5 comes back as the pattern 0xFFFFFFFFFFFFFFFB.
        if (!value || *value < range.min || (*value > 0 && static_cast<std::uint64_t>(*value) > range.max))
            return std::nullopt;
        return static_cast<std::uint64_t>(*value);
    }
    const auto value = parse_decimal<std::uint64_t>(text);
    if (!value || *value > range.max) return std::nullopt;
    return value;
}

// The default a field of `kind` gets from a Default attribute's text; text
// that does not parse gives zero.
std::optional<DefaultValue> make_default(Kind kind, std::string_view text) {
    const KindRow& row = kind_row(kind);
    // Kinds with no default kind get no default at all, whatever the text.
    if (!row.default_kind) return std::nullopt;
    DefaultValue v = zero_default(*row.default_kind);
    switch (row.family) {
        case KindFamily::Integer:
            if (kind == Kind::I8) {
                // The first byte as a signed number: 'A' gives 65.
                v.integer = text.empty() ? 0 : to_width(static_cast<std::uint8_t>(text[0]), 8, true);
            } else if (kind == Kind::Gid) {
                // "GID:1234": the number after the first four bytes.
                v.integer = text.size() > 4 ? parse_in_range(row.range, text.substr(4)).value_or(0) : 0;
            } else {
                // Text that does not parse, or lies outside the kind's range, gives 0.
                v.integer = parse_in_range(row.range, text).value_or(0);
            }
            break;
        case KindFamily::Real:
            // 32-bit reals go through f32_default, so their bit pattern is stored as well.
            if (row.bits == 32) return f32_default(parse_real<float>(text).value_or(0.0f));
            v.real = parse_real<double>(text).value_or(0.0);
            break;
        // A single character is true unless it is '0'. Any longer text is true, so "00" gives
        // true, and empty text gives false.
        case KindFamily::Bool: v.integer = (text.size() == 1 ? text[0] != '0' : !text.empty()) ? 1 : 0; break;
        case KindFamily::Text:
        case KindFamily::WideText: v.text = std::string(text); break;
        // Zero whatever the text: every component, or a signed 32-bit enum value.
        case KindFamily::Builtin:
        case KindFamily::Enumerated:
        case KindFamily::Object:
        case KindFamily::Skipped: break;
    }
    return v;
}

class Reader {
public:
    // Only the edition is set here; start() must be called before any parsing so that the
    // callbacks reach this object.
    explicit Reader(Edition edition) { table_.edition = edition; }

    bool start(XML_Parser parser) {
        parser_ = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Reader::on_start, &Reader::on_end);
        return true;
    }

    // Called after the parser reported an error (not one of our stops).
    void log_parse_error() {
        const XML_Error code = XML_GetErrorCode(parser_);
        const std::string text =
            str_cat(XML_ErrorString(code), " at line ", static_cast<std::uint64_t>(XML_GetCurrentLineNumber(parser_)),
                    ", column ", static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(parser_)));
        // Inside an enum or bit-flag definition, the message is logged without the "Error: "
        // prefix.
        if (mode_ == Mode::Normal)
            ZU_LOG(log::kClassesXml, log::Level::Error, "Error: ", text);
        else
            ZU_LOG(log::kClassesXml, log::Level::Error, text);
    }

    std::optional<IoError>& stop() { return stop_; }
    ClassTable take() { return std::move(table_); }

private:
    enum class Mode { Normal, BitFlagsDefinition, EnumDefinition, SkippingEnum };

    static void on_start(void* self, const XML_Char* name, const XML_Char** atts) {
        static_cast<Reader*>(self)->start_element(local_name(name), atts);
    }
    static void on_end(void* self, const XML_Char* name) {
        static_cast<Reader*>(self)->end_element(local_name(name));
    }

    // Only the first message is kept, along with the parser's position at that time.
    // XML_StopParser with XML_FALSE cannot be resumed and makes XML_ParseBuffer report an error,
    // which run resolves through stop().
    void halt(std::string text) {
        if (!stop_) {
            stop_.emplace(IoError::invalid_data(std::move(text)));
            stop_->set_where(str_cat("at line ", static_cast<std::uint64_t>(XML_GetCurrentLineNumber(parser_)),
                                     ", column ", static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(parser_))));
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    std::string_view class_name_or_unknown() const {
        return class_name_.is_null() ? kUnknownClass : table_.strings.resolve_or_empty(class_name_);
    }

    void start_element(std::string_view name, const XML_Char** atts) {
        // Any callbacks that arrive after a halt are ignored.
        if (stop_) return;
        switch (mode_) {
            case Mode::Normal:
                if (name == "Class")
                    start_class(atts);
                else if (name == "Property")
                    start_property(atts);
                else if (name == "Enum")
                    start_enum(atts);
                return;
            case Mode::BitFlagsDefinition:
            case Mode::EnumDefinition:
                if (name == "Option") start_option(atts);
                return;
            // A duplicate enum is skipped whole: nothing counts until its closing Enum element.
            case Mode::SkippingEnum: return;
        }
    }

    void end_element(std::string_view name) {
        if (stop_) return;
        // In any definition mode, only the closing Enum matters; it settles the definition and
        // returns to Normal.
        if (mode_ != Mode::Normal) {
            if (name == "Enum") finish_enum();
            return;
        }
        if (name == "Class") finish_class();
    }

    void start_class(const XML_Char** atts) {
        for (int i = 0; atts[i] != nullptr; i += 2) {
            if (is_namespace_declaration(atts[i])) continue;
            const std::string_view attr = local_name(atts[i]);
            const std::string_view value(atts[i + 1]);
            if (attr == "Name") {
                // The id is the edition's hash of the class name, so the same XML read for another
                // edition gives other ids. Base is hashed the same way.
                class_id_ = edition_hash(table_.edition, value);
                class_name_ = table_.strings.intern(value);
            } else if (attr == "Base") {
                class_base_ = edition_hash(table_.edition, value);
            }
        }
    }

    void finish_class() {
        // A class with no name is still stored, under id 0 unless Name was given.
        if (class_name_.is_null()) ZU_WARN(log::kClassesXml, "found a class with no name? how odd.");
        auto def = std::make_shared<ClassDef>();
        def->id = class_id_;
        def->name = class_name_;
        def->base = class_base_;
        def->fields = std::move(fields_);
        // A later class with the same id replaces the earlier one.
        table_.classes[def->id] = std::move(def);
        fields_.clear();
        class_name_ = StringPtr{};
        class_id_ = 0;
        class_base_ = 0;
    }

    void start_property(const XML_Char** atts) {
        FieldDef field;
        // The type stays Unknown until a Type attribute sets it. Because attributes are handled in
        // document order, a Default that comes before Type is read against Unknown.
        field.type = FieldType::of(Kind::Unknown);
        for (int i = 0; atts[i] != nullptr; i += 2) {
            if (is_namespace_declaration(atts[i])) continue;
            const std::string_view attr = local_name(atts[i]);
            const std::string_view value(atts[i + 1]);
            if (attr == "Name") {
                field.name = table_.strings.intern(value);
            } else if (attr == "Type") {
                // set_type halts when Name has not been seen yet; the field is then dropped.
                if (!set_type(field, value)) return;
            } else if (attr == "Flags") {
                auto flags = parse_decimal<std::uint32_t>(value);
                if (!flags) return halt("Not a valid u32 value.");
                field.flags = *flags;
            } else if (attr == "Default") {
                field.default_value = make_default(field.type.kind, value);
            } else if (attr == "Pointer") {
                // The attribute's value is not read. It only turns Plain into Pointer, so a
                // SharedPointer set by Type is kept.
                if (field.storage == MemoryStorage::Plain) field.storage = MemoryStorage::Pointer;
            } else if (attr == "Container") {
                if (value == "Static")
                    field.container = Container::Static;
                else if (value == "Vector")
                    field.container = Container::Vector;
                else if (value == "List")
                    field.container = Container::List;
                else
                    return halt(str_cat(value, " is not a handled container type"));
            }
        }
        // A field with no name is logged but still added.
        if (field.name.is_null())
            ZU_LOG(log::kClassesXml, log::Level::Error,
                   "found a field with no name? the class name is: ", class_name_or_unknown());
        // This runs after all attributes, so the order of Flags and Default does not matter here.
        apply_enum_flags(field);
        fields_.push_back(std::move(field));
    }

    bool set_type(FieldDef& field, std::string_view value) {
        if (field.name.is_null()) {
            halt(str_cat("Somehow the type's name entry is missing for type ", value, "."));
            return false;
        }
        // The hash is taken from the name's text, the full type text and the edition, before any
        // wrapper is stripped.
        field.hash = field_type_hash(table_.strings.resolve_or_empty(field.name), value, table_.edition);
        std::string_view bare = value;
        std::string unwrapped;
        // Every "class SharedPointer<" is removed and trailing '>' are trimmed. "class
        // SharedPointer<class Item>" gives "class Item", and two nested wrappers around X give X.
        if (value.size() >= 19 && value.starts_with("class SharedPointer")) {
            field.storage = MemoryStorage::SharedPointer;
            constexpr std::string_view kPrefix = "class SharedPointer<";
            for (std::size_t pos = 0; pos < value.size();) {
                if (value.compare(pos, kPrefix.size(), kPrefix) == 0) {
                    pos += kPrefix.size();
                } else {
                    unwrapped += value[pos++];
                }
            }
            while (!unwrapped.empty() && unwrapped.back() == '>') unwrapped.pop_back();
            bare = unwrapped;
        } else if (value.ends_with('*')) {
            field.storage = MemoryStorage::Pointer;
            while (!bare.empty() && bare.back() == '*') bare.remove_suffix(1);
        }
        // An unknown type name leaves the kind Unknown, but the field is still added with its
        // hash.
        if (auto type = field_type_from_name(bare, table_.edition))
            field.type = *type;
        else
            ZU_WARN(log::kClassesXml, "Have not yet handled: ", bare);
        return true;
    }

    // Integer defaults of fields flagged BITS or ENUM become enum defaults;
    // anything else is dropped with a warning.
    void apply_enum_flags(FieldDef& field) {
        if (!field.default_value) return;
        const bool bits = (field.flags & flag_bits::kBits) != 0;
        // Fields flagged neither BITS nor ENUM keep their default as read.
        if (!bits && (field.flags & flag_bits::kEnum) == 0) return;
        DefaultValue& value = *field.default_value;
        if (auto kind = int_kind_of(value.kind)) {
            // The default's pattern is narrowed to the integer kind, as TypedInt::make does.
            const TypedInt typed = TypedInt::make(*kind, static_cast<std::int64_t>(value.integer));
            value = zero_default(Kind::Enum);
            value.typed = typed;
        } else if (value.kind != Kind::Enum) {
            ZU_WARN(log::kClassesXml, "Found a default value that is not an integer for ",
                    bits ? "a bitflag" : "an enum", " field ", table_.strings.resolve_or_empty(field.name),
                    " on class ", class_name_or_unknown(), ", instead it is: ", to_string(value),
                    ". Ignoring the default value. Please report this to the developer.");
            field.default_value.reset();
        }
    }

    void start_enum(const XML_Char** atts) {
        // An Enum before any property has no field to attach to, so it is ignored and the mode
        // stays Normal.
        if (fields_.empty()) return;
        const FieldDef& field = fields_.back();
        options_.clear();
        // The BITS flag is checked before the type, so a flagged field of any kind gets a bit-flag
        // definition.
        if ((field.flags & flag_bits::kBits) != 0) {
            mode_ = Mode::BitFlagsDefinition;
            return;
        }
        // A non-Enum field without BITS leaves the mode Normal, so its Option children and closing
        // tag are ignored.
        if (field.type.kind != Kind::Enum) return;
        // Without a Name attribute, the enum gets id 0 and no name.
        enum_id_ = 0;
        enum_name_ = StringPtr{};
        for (int i = 0; atts[i] != nullptr; i += 2) {
            if (is_namespace_declaration(atts[i]) || local_name(atts[i]) != "Name") continue;
            const std::string_view value(atts[i + 1]);
            enum_id_ = edition_hash(table_.edition, value);
            enum_name_ = table_.strings.intern(value);
        }
        // The first definition of an enum wins.
        mode_ = table_.enums.contains(enum_id_) ? Mode::SkippingEnum : Mode::EnumDefinition;
    }

    void start_option(const XML_Char** atts) {
        EnumOption option;
        // An option with no Value stays a literal I32 0.
        option.value = TypedInt{IntKind::I32, 0};
        const FieldDef& field = fields_.back();
        for (int i = 0; atts[i] != nullptr; i += 2) {
            if (is_namespace_declaration(atts[i])) continue;
            const std::string_view attr = local_name(atts[i]);
            const std::string_view value(atts[i + 1]);
            if (attr == "Name") {
                option.name = table_.strings.intern(value);
            } else if (attr == "Value") {
                IntKind kind = IntKind::I32;
                // Bit-flag values are parsed at the field's integer kind; enum values are always
                // parsed as I32.
                if (mode_ == Mode::BitFlagsDefinition) {
                    auto field_kind = int_kind_of(field.type.kind);
                    if (!field_kind)
                        return halt(str_cat("Invalid enum type? on ",
                                            table_.strings.resolve_or_empty(field.name), " on class ",
                                            class_name_or_unknown()));
                    kind = *field_kind;
                }
                option.exclusion = 0;
                // This exact text on a U32 kind is mapped straight to 4294967295 instead of being
                // parsed.
                if (kind == IntKind::U32 && value == "-2147483648") {
                    option.value = TypedInt{IntKind::U32, 4294967295};
                } else if (auto number = parse_in_range(integer_range(kind), value)) {
                    option.value = TypedInt::make(kind, static_cast<std::int64_t>(*number));
                } else {
                    // A value that does not parse within range, such as "FLAG_A", is stored as a
                    // reference to the option of that name.
                    option.exclusion = 1;
                    option.reference = table_.strings.intern(value);
                }
            }
        }
        options_.push_back(option);
    }

    void finish_enum() {
        if (mode_ == Mode::BitFlagsDefinition) {
            auto def = std::make_shared<BitFlagsDef>();
            // The kind is always U32, whatever the field's integer kind.
            def->kind = TypedInt{IntKind::U32, 0};
            def->options = std::move(options_);
            // The field's type becomes BitFlags, indexed by the position the definition is about
            // to take in bit_flag_sets.
            fields_.back().type = FieldType::of(Kind::BitFlags, static_cast<std::uint32_t>(table_.bit_flag_sets.size()));
            table_.bit_flag_sets.push_back(std::move(def));
        } else if (mode_ == Mode::EnumDefinition) {
            auto def = std::make_shared<EnumDef>();
            def->id = enum_id_;
            def->name = enum_name_;
            def->kind = TypedInt{IntKind::U32, 0};
            def->options = std::move(options_);
            table_.enums[def->id] = std::move(def);
        }
        // When skipping a duplicate enum, nothing is stored; only the mode is reset.
        options_.clear();
        mode_ = Mode::Normal;
    }

    XML_Parser parser_ = nullptr;
    ClassTable table_;
    std::optional<IoError> stop_;
    Mode mode_ = Mode::Normal;

    StringPtr class_name_;
    std::uint32_t class_id_ = 0;
    std::uint32_t class_base_ = 0;
    std::vector<FieldDef> fields_;

    std::uint32_t enum_id_ = 0;
    StringPtr enum_name_;
    std::vector<EnumOption> options_;
};

struct ParserHandle {
    // Owns the expat parser and frees it even when run returns early or throws.
    XML_Parser parser = XML_ParserCreate(nullptr);
    ~ParserHandle() {
        if (parser != nullptr) XML_ParserFree(parser);
    }
};

// Feeds chunks from `next` (which returns the byte count, 0 at the end, or
// a read error) into the parser.
template <class Next>
Result<ClassTable> run(Edition edition, Next next) {
    ParserHandle handle;
    // A parser that could not be created is reported as an allocation failure.
    if (handle.parser == nullptr) throw std::bad_alloc();
    Reader reader(edition);
    reader.start(handle.parser);
    for (;;) {
        void* buffer = XML_GetBuffer(handle.parser, kReadSize);
        if (buffer == nullptr) throw std::bad_alloc();
        const Result<std::size_t> got = next(static_cast<char*>(buffer), kReadSize);
        if (!got) return got.error();
        // A chunk of zero bytes tells expat the document is complete.
        const bool last = *got == 0;
        if (XML_ParseBuffer(handle.parser, static_cast<int>(*got), last) == XML_STATUS_ERROR) {
            if (reader.stop()) return std::move(*reader.stop());
            // A parse error that halt did not raise is only logged; the table built so far is
            // returned.
            reader.log_parse_error();
            break;
        }
        if (last) break;
    }
    return reader.take();
}

}  // namespace

Result<ClassTable> read_class_definitions(const std::string& path, Edition edition) {
    auto file = File::open(path);
    if (!file) return std::move(file).error();
    // An open failure is returned as the file's own error; read errors come back through run.
    return run(edition, [&](char* buffer, int size) { return file->read(buffer, static_cast<std::size_t>(size)); });
}

Result<ClassTable> parse_class_definitions(std::string_view document, Edition edition) {
    std::size_t pos = 0;
    return run(edition, [&](char* buffer, int size) -> Result<std::size_t> {
        // The document is copied in chunks of at most kReadSize bytes; once pos reaches the end, n
        // is 0 and parsing finishes.
        const std::size_t n = std::min(document.size() - pos, static_cast<std::size_t>(size));
        std::memcpy(buffer, document.data() + pos, n);
        pos += n;
        return n;
    });
}

}  // namespace zuclass
