/*
 * Maps value tags back to kind rows, and reads, writes and formats scalar and built-in values.
 * Widths, signedness, sizes and component shapes all come from the kind table's rows instead of
 * per-kind code.
 */
#include "core/schema/field_kinds.hpp"

#include "core/base/text.hpp"
#include "core/text/float_text.hpp"

namespace zuclass {

namespace {

constexpr std::size_t kTagCount = static_cast<std::size_t>(ValueTag::List) + 1;

// The kind each value tag stands for, as its ordinal (0, Unknown's: none).
constexpr std::array<std::uint8_t, kTagCount> kKindOfTag = [] {
    std::array<std::uint8_t, kTagCount> out{};
    for (const KindRow& row : kind_rows()) {
        std::uint8_t& kind = out[static_cast<std::size_t>(row.tag)];
        // The first row with a tag wins, so the U64 tag that Gid and BitInt share maps to U64.
        // Unknown's ordinal is 0, and its None tag is skipped, so 0 can mark a tag with no kind.
        if (row.tag != ValueTag::None && kind == 0) kind = static_cast<std::uint8_t>(row.kind);
    }
    return out;
}();

}  // namespace

const KindRow* kind_row_of(ValueTag tag) noexcept {
    const std::size_t index = static_cast<std::size_t>(tag);
    // Tags past List, and tags whose entry stayed 0 (None, Bytes, UnknownClass, List), give
    // nullptr.
    if (index >= kTagCount || kKindOfTag[index] == 0) return nullptr;
    return &kind_row(static_cast<Kind>(kKindOfTag[index]));
}

const KindRow* builtin_row(ValueTag tag) noexcept {
    const KindRow* row = kind_row_of(tag);
    return row != nullptr && row->family == KindFamily::Builtin ? row : nullptr;
}

std::optional<ValueTag> builtin_tag(Kind kind) noexcept {
    const KindRow& row = kind_row(kind);
    if (row.family != KindFamily::Builtin) return std::nullopt;
    return row.tag;
}

std::size_t builtin_size(ValueTag tag) noexcept {
    const KindRow* row = builtin_row(tag);
    return row == nullptr ? 0 : row->bytes;
}

std::uint64_t read_scalar(BitReader& in, const FieldType& type) {
    const KindRow& row = kind_row(type.kind);
    const unsigned n = scalar_bits(type);
    // Only the low n bits are kept, and they are sign-extended for signed kinds: an I8 reading
    // 0xFF returns 0xFFFFFFFFFFFFFFFF, while a U8 keeps 0xFF.
    return to_width(in.read_bits(n, 64), n, row.is_signed);
}

void write_scalar(BitWriter& out, const FieldType& type, std::uint64_t bits) {
    out.write_bits(bits, scalar_bits(type));
}

// Built-ins are runs of little-endian components, so their bytes are the
// stream's bytes (BitWriter asserts the byte order).
void read_builtin(BitReader& in, Kind kind, std::uint8_t* raw) { in.read_raw(raw, kind_row(kind).bytes); }

void write_builtin(BitWriter& out, Kind kind, const std::uint8_t* raw) {
    out.bytes({raw, kind_row(kind).bytes});
}

std::string builtin_text(Kind kind, const std::uint8_t* raw) {
    const KindRow& row = kind_row(kind);
    std::string text = str_cat(row.name, " {");
    // UUniqueID's shape has no components, so its text is only the inner uuid.
    if (kind == Kind::UUniqueID) text += str_cat(" inner: ", uuid_text(raw));
    const BuiltinShape& shape = row.shape;
    for (int i = 0; i < shape.count; ++i) {
        // The first component follows the brace after a space, and later ones follow ", ".
        text += str_cat(i ? ", " : " ", shape.names[i], ": ");
        if (shape.type == Kind::F32)
            text += display_f32(component_float(raw, i));
        else
            text += str_cat(component_int(shape.type, raw, i));
    }
    return text + " }";
}

}  // namespace zuclass
