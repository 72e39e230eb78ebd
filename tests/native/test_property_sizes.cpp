// The encoder's property sizes against the reader's padding rule.
//
// The reader takes a property's data length from its size field, less 8
// when that length is not whole bytes, at least 9 bits and the pending
// flag (left by an earlier such property, at any nesting level) is set.
// The encoder writes the shortest size field that the reader turns back
// into the exact length. These tests write objects with the encoder, read
// them back with the reader, and check that every property comes back
// whole: its value decoded when the class knows the field, its exact
// length and bytes when it does not, and the properties after it intact.
#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/bit_reader.hpp"
#include "core/base/bit_writer.hpp"
#include "core/objects/object_reader.hpp"
#include "core/objects/object_writer.hpp"
#include "core/schema/class_table.hpp"
#include "support.hpp"

using namespace zuclass;
using zuclass::testing::BitModel;
using zuclass::testing::fails;
using zuclass::testing::low_bits;

namespace {

constexpr std::uint32_t kProbe = 0x50B0;      // the class of the objects written
constexpr std::uint32_t kInner = 0x1AA;       // a class nested in it
constexpr std::uint32_t kField = 0xF1E1D;     // the field under test
constexpr std::uint32_t kTail = 0x7A11;       // m_tail, a U32 after the properties under test
constexpr std::uint32_t kInnerBits = 0xB3;    // Inner.m_bits, BitInt(3)
constexpr std::uint32_t kInnerWide = 0xB17;   // Inner.m_wide, BitInt(17)
constexpr std::uint64_t kTailValue = 0xC0FFEE;
constexpr std::uint32_t kOptionSets[] = {0, read_options::kCompactLengths};

std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out.empty() ? "-" : out;
}

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// A field of Probe, by its name, hash and type.
struct FieldPlan {
    const char* name;
    std::uint32_t hash;
    FieldType type;
    Container container = Container::Static;
};

// A class table of Probe (the given fields and m_tail) and Inner.
struct Schema {
    ClassTable table;

    explicit Schema(std::vector<FieldPlan> fields) {
        fields.push_back({"m_tail", kTail, FieldType::of(Kind::U32)});
        add(kProbe, "class Probe", fields);
        add(kInner, "class Inner",
            {{"m_bits", kInnerBits, FieldType::of(Kind::BitInt, 3)},
             {"m_wide", kInnerWide, FieldType::of(Kind::BitInt, 17)}});
    }
    void add(std::uint32_t id, const char* name, const std::vector<FieldPlan>& fields) {
        auto def = std::make_shared<ClassDef>();
        def->id = id;
        def->name = table.strings.intern(name);
        for (const FieldPlan& plan : fields) {
            FieldDef f;
            f.name = table.strings.intern(plan.name);
            f.hash = plan.hash;
            f.type = plan.type;
            f.container = plan.container;
            f.storage = MemoryStorage::Pointer;
            def->fields.push_back(f);
        }
        table.classes[id] = std::move(def);
    }
    bool knows(std::uint32_t hash) const { return find_field_by_hash(*table.find_class(kProbe), hash).has_value(); }
};

// The reader's events as lines of text.
class TraceSink final : public ObjectSink {
public:
    explicit TraceSink(const ClassTable& table) : table_(table) {}

    std::vector<std::string> lines;
    std::vector<UnknownPropertyForm> forms;  // of the unknown properties, in order
    std::vector<std::vector<std::uint8_t>> unknown_bytes;

    void begin_object(const ClassDef& def) override {
        defs_.push_back(&def);
        lines.push_back("{ " + std::string(table_.strings.resolve_or_empty(def.name)));
    }
    void end_object() override {
        defs_.pop_back();
        lines.push_back("}");
    }
    void unknown_object(std::uint32_t class_id, std::span<const std::uint8_t> body, std::uint32_t size) override {
        lines.push_back("unknown object " + hex(class_id) + " size " + std::to_string(size) + " bytes " + hex(body));
    }
    void null_object() override { lines.push_back("null"); }
    void store_child(std::size_t f) override { lines.push_back(name(f) + " = child"); }
    void store_integer(std::size_t f, ValueTag, std::uint64_t bits) override {
        lines.push_back(name(f) + " = " + hex(bits));
    }
    void store_real(std::size_t f, ValueTag, double value) override {
        lines.push_back(name(f) + " = " + std::to_string(value));
    }
    void store_text(std::size_t f, ValueTag, std::string_view text) override {
        lines.push_back(name(f) + " = '" + std::string(text) + "'");
    }
    void store_builtin(std::size_t f, ValueTag, const std::uint8_t*) override {
        lines.push_back(name(f) + " = builtin");
    }
    void store_enum(std::size_t f, ValueTag, const void*, const std::vector<EnumOption>&, TypedInt value) override {
        lines.push_back(name(f) + " = enum " + std::to_string(value.value));
    }
    void unknown_field(std::uint32_t hash, std::span<const std::uint8_t> bytes, UnknownPropertyForm form) override {
        lines.push_back(unknown_line(hash, form.bits, bytes));
        forms.push_back(form);
        unknown_bytes.emplace_back(bytes.begin(), bytes.end());
    }

    static std::string unknown_line(std::uint32_t hash, std::uint64_t bits, std::span<const std::uint8_t> bytes) {
        std::string line = "?";
        line += hex(hash);
        line += " bits ";
        line += std::to_string(bits);
        line += " bytes ";
        line += hex(bytes);
        return line;
    }

private:
    std::string name(std::size_t f) const {
        return std::string(table_.strings.resolve_or_empty(defs_.back()->fields.at(f).name));
    }
    const ClassTable& table_;
    std::vector<const ClassDef*> defs_;
};

// Reads one object from the start of `bytes`; the trace, or why the read
// failed, or that it did not end where the bytes do.
std::string read_trace(const Schema& schema, const std::vector<std::uint8_t>& bytes, std::uint32_t options,
                       TraceSink* keep = nullptr) {
    TraceSink local(schema.table);
    TraceSink& sink = keep ? *keep : local;
    BitReader in(bytes);
    bool pending = false;
    auto result = read_object(in, schema.table, options, pending, sink);
    if (!result.ok()) return "read failed: " + result.error().message() + " " + result.error().where();
    if (in.bit_position() != 8 * bytes.size())
        sink.lines.push_back("stopped at bit " + std::to_string(in.bit_position()) + " of " +
                             std::to_string(8 * bytes.size()));
    return join(sink.lines);
}

// One property of the object under test: what the encoder is told to
// write, and the lines the reader gives when the class has the field.
struct Entry {
    std::uint32_t hash;
    std::function<void(ObjectEncoder&, BitWriter&)> write;
    std::vector<std::string> known;
};

struct Written {
    std::vector<std::uint8_t> bytes;
    struct Body {
        std::uint64_t start, bits;
    };
    std::vector<Body> bodies;  // where each property's data is, as the encoder measured it

    std::span<const std::uint8_t> body_bytes(std::size_t i) const {
        return std::span(bytes).subspan(bodies[i].start / 8, (bodies[i].bits + 7) / 8);
    }
};

Written encode(const std::vector<Entry>& entries, std::uint32_t options) {
    BitWriter out;
    ObjectEncoder enc(out, options);
    Written written;
    enc.begin_object(kProbe);
    for (const Entry& e : entries) {
        enc.begin_property(e.hash);
        const std::uint64_t start = out.bit_position();
        e.write(enc, out);
        written.bodies.push_back({start, out.bit_position() - start});
        REQUIRE_OK(enc.end_property());
    }
    REQUIRE_OK(enc.end_object());
    written.bytes = std::move(out.buffer());
    return written;
}

// What the reader should give for `written` under `schema`: the known
// lines of the fields the class has, each other property whole.
std::string expected_trace(const Schema& schema, const std::vector<Entry>& entries, const Written& written) {
    std::vector<std::string> lines = {"{ class Probe"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (schema.knows(entries[i].hash))
            lines.insert(lines.end(), entries[i].known.begin(), entries[i].known.end());
        else
            lines.push_back(TraceSink::unknown_line(entries[i].hash, written.bodies[i].bits, written.body_bytes(i)));
    }
    lines.push_back("}");
    return join(lines);
}

// A property of `bits` bits of noise that no class defines.
Entry raw(std::uint32_t hash, std::uint64_t bits) {
    return {hash, [hash, bits](ObjectEncoder&, BitWriter& out) {
                std::uint64_t state = hash * 0x9E3779B97F4A7C15 + bits;
                for (std::uint64_t done = 0; done < bits; done += 64) {
                    state = state * 6364136223846793005 + 1442695040888963407;
                    const auto n = static_cast<unsigned>(std::min<std::uint64_t>(64, bits - done));
                    out.write_bits(state ^ (state >> 29), n);
                }
            }, {}};
}

Entry tail() {
    return {kTail, [](ObjectEncoder& enc, BitWriter&) { enc.scalar(FieldType::of(Kind::U32), kTailValue); },
            {"m_tail = " + hex(kTailValue)}};
}

// Whether the reader's flag is set before each of these data lengths: set
// by any length that is not whole bytes, and never cleared for good (the
// rule clears it only for a length that sets it again).
std::vector<bool> pending_before(const std::vector<std::uint64_t>& lengths) {
    std::vector<bool> out;
    bool pending = false;
    for (std::uint64_t bits : lengths) {
        out.push_back(pending);
        pending = pending || bits % 8 != 0;
    }
    return out;
}

}  // namespace

TEST_CASE("every data length, with the flag clear and set: the shortest size field, read back exactly") {
    const Schema schema({});
    // Lead-ins that leave the flag clear (none, whole bytes) or set (3 bits,
    // or 17 read with the flag still clear, ...).
    const std::vector<std::vector<std::uint64_t>> leads = {{}, {16}, {3}, {17}, {3, 17}, {5, 0, 8}};
    for (std::size_t which = 0; which < leads.size(); ++which) {
        const std::vector<std::uint64_t>& lead = leads[which];
        for (std::uint64_t d = 0; d <= 140; ++d) {
            CAPTURE(which);
            CAPTURE(d);
            // The d-bit property, then two that show the flag it leaves.
            std::vector<std::uint64_t> lengths = lead;
            lengths.insert(lengths.end(), {d, 17, 9});
            std::vector<Entry> entries;
            for (std::size_t i = 0; i < lengths.size(); ++i) entries.push_back(raw(0x100 + i, lengths[i]));
            entries.push_back(tail());
            const Written written = encode(entries, 0);
            for (std::size_t i = 0; i < lengths.size(); ++i) REQUIRE(written.bodies[i].bits == lengths[i]);

            TraceSink sink(schema.table);
            REQUIRE(read_trace(schema, written.bytes, 0, &sink) == expected_trace(schema, entries, written));

            // No size field below the one written (and none below 64, which
            // counts the size and hash themselves) reads back as the length.
            const std::vector<bool> pending = pending_before(lengths);
            for (std::size_t i = 0; i < lengths.size(); ++i) {
                CAPTURE(i);
                const std::uint32_t size = sink.forms[i].size_field;
                CHECK(size >= 64);
                for (std::uint32_t shorter = 64; shorter < size; ++shorter) {
                    bool flag = pending[i];
                    CHECK(property_data_bits(shorter, flag) != lengths[i]);
                }
            }
        }
    }
}

TEST_CASE("field values of every length, compact lengths or not: decoded when known, skipped whole when not") {
    struct Case {
        std::string name;
        FieldType type;
        Container container;
        std::function<void(ObjectEncoder&)> write;
        std::vector<std::string> known;
        std::uint64_t compact_bits, fixed_bits;  // the data length under each option
    };
    std::vector<Case> cases;
    const auto value_line = [](std::uint64_t v) { return "m_field = " + hex(v); };
    // Length prefixes: compact, 8 bits below 128 and 32 from there; else
    // 32 bits for a count and 16 for a string length.
    const auto count_bits = [](std::uint64_t n, bool compact) -> std::uint64_t {
        return compact ? (n < 128 ? 8 : 32) : 32;
    };
    const auto string_bits = [](std::uint64_t n, bool compact) -> std::uint64_t {
        return compact ? (n < 128 ? 8 : 32) : 16;
    };

    for (unsigned b = 1; b <= 64; ++b) {
        const FieldType type = FieldType::of(Kind::BitInt, b);
        const std::uint64_t v = 0xD6E8FEB86659FD93 >> (b % 7);
        cases.push_back({"BitInt(" + std::to_string(b) + ")", type, Container::Static,
                         [type, v](ObjectEncoder& enc) { enc.scalar(type, v); }, {value_line(low_bits(v, b))}, b, b});
    }
    struct Scalar {
        Kind kind;
        unsigned bits;
        std::uint64_t written, read;
    };
    for (const Scalar& s : {Scalar{Kind::Bool, 1, 1, 1}, Scalar{Kind::U8, 8, 0xAB, 0xAB},
                            Scalar{Kind::I16, 16, ~std::uint64_t{0x7A}, ~std::uint64_t{0x7A}},
                            Scalar{Kind::U32, 32, 0xFFFFFFFF, 0xFFFFFFFF}, Scalar{Kind::U64, 64, 1, 1}}) {
        const FieldType type = FieldType::of(s.kind);
        cases.push_back({std::string(kind_name(s.kind)), type, Container::Static,
                         [type, s](ObjectEncoder& enc) { enc.scalar(type, s.written); }, {value_line(s.read)}, s.bits,
                         s.bits});
    }
    for (unsigned k : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 126u, 127u, 128u,
                       129u, 300u}) {
        const FieldType type = FieldType::of(Kind::Bool);
        std::vector<std::string> known;
        for (unsigned i = 0; i < k; ++i) known.push_back(value_line(i % 3 == 0));
        cases.push_back({"Bool x " + std::to_string(k), type, Container::Vector,
                         [type, k](ObjectEncoder& enc) {
                             REQUIRE_OK(enc.count(k));
                             for (unsigned i = 0; i < k; ++i) enc.scalar(type, i % 3 == 0);
                         },
                         known, count_bits(k, true) + k, count_bits(k, false) + k});
    }
    for (unsigned k : {0u, 1u, 2u, 3u, 7u, 127u, 128u}) {
        const FieldType type = FieldType::of(Kind::BitInt, 5);
        std::vector<std::string> known;
        for (unsigned i = 0; i < k; ++i) known.push_back(value_line(i % 32));
        cases.push_back({"BitInt(5) x " + std::to_string(k), type, Container::List,
                         [type, k](ObjectEncoder& enc) {
                             REQUIRE_OK(enc.count(k));
                             for (unsigned i = 0; i < k; ++i) enc.scalar(type, i);
                         },
                         known, count_bits(k, true) + 5 * k, count_bits(k, false) + 5 * k});
    }
    const auto letters = [](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
        return s;
    };
    for (std::size_t n : {0, 1, 2, 127, 128, 300}) {
        const std::string text = letters(n);
        cases.push_back({"String of " + std::to_string(n), FieldType::of(Kind::String), Container::Static,
                         [text](ObjectEncoder& enc) {
                             REQUIRE_OK(enc.text({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
                         },
                         {"m_field = '" + text + "'"}, string_bits(n, true) + 8 * n, string_bits(n, false) + 8 * n});
        const std::u16string units(text.begin(), text.end());
        cases.push_back({"WString of " + std::to_string(n), FieldType::of(Kind::WString), Container::Static,
                         [units](ObjectEncoder& enc) { REQUIRE_OK(enc.wide_text(units)); },
                         {"m_field = '" + text + "'"},
                         string_bits(n, true) + 16 * n, string_bits(n, false) + 16 * n});
    }
    {
        const std::string a = letters(1), b = letters(130);
        cases.push_back({"String x 2", FieldType::of(Kind::String), Container::Vector,
                         [a, b](ObjectEncoder& enc) {
                             REQUIRE_OK(enc.count(2));
                             for (const std::string* s : {&a, &b})
                                 REQUIRE_OK(enc.text({reinterpret_cast<const std::uint8_t*>(s->data()), s->size()}));
                         },
                         {"m_field = '" + a + "'", "m_field = '" + b + "'"},
                         8 + (8 + 8) + (32 + 8 * 130), 32 + (16 + 8) + (16 + 8 * 130)});
    }

    for (const Case& c : cases) {
        const Schema known({{"m_field", kField, c.type, c.container}});
        const Schema blind({});
        for (std::uint32_t options : kOptionSets) {
            for (std::uint64_t lead : {0, 3}) {  // the flag clear, then set
                CAPTURE(c.name);
                CAPTURE(options);
                CAPTURE(lead);
                std::vector<Entry> entries;
                if (lead) entries.push_back(raw(0x100, lead));
                entries.push_back({kField, [&c](ObjectEncoder& enc, BitWriter&) { c.write(enc); }, c.known});
                entries.push_back(raw(0x201, 17));
                entries.push_back(tail());
                const Written written = encode(entries, options);
                const bool compact = (options & read_options::kCompactLengths) != 0;
                CHECK(written.bodies[lead ? 1 : 0].bits == (compact ? c.compact_bits : c.fixed_bits));
                CHECK(read_trace(known, written.bytes, options) == expected_trace(known, entries, written));
                CHECK(read_trace(blind, written.bytes, options) == expected_trace(blind, entries, written));
            }
        }
    }
}

namespace {

void write_inner(ObjectEncoder& enc, std::uint32_t hash, unsigned bits, std::uint64_t v) {
    enc.begin_object(kInner);
    enc.begin_property(hash);
    enc.scalar(FieldType::of(Kind::BitInt, bits), v);
    REQUIRE_OK(enc.end_property());
    REQUIRE_OK(enc.end_object());
}

constexpr std::uint8_t kThreeBytes[] = {0xAA, 0xBB, 0xCC};

// Probe with nested objects in m_child or m_children, with raw properties
// before them (to set the flag first) and after them (to show the flag
// they leave), then m_tail.
struct NestedCase {
    std::string name;
    std::vector<std::uint64_t> lead;
    Entry entry;
};

const std::vector<NestedCase>& nested_cases() {
    static const std::vector<NestedCase> cases = {
        {"a child that sets the flag",
         {},
         {kField, [](ObjectEncoder& enc, BitWriter&) { write_inner(enc, kInnerBits, 3, 5); },
          {"{ class Inner", "m_bits = 0x5", "}", "m_child = child"}}},
        {"a child that meets the flag set",
         {3},
         {kField, [](ObjectEncoder& enc, BitWriter&) { write_inner(enc, kInnerWide, 17, 0x1ABCD); },
          {"{ class Inner", "m_wide = 0x1abcd", "}", "m_child = child"}}},
        {"a list of children, null among them",
         {},
         {kField + 1,
          [](ObjectEncoder& enc, BitWriter&) {
              REQUIRE_OK(enc.count(3));
              write_inner(enc, kInnerBits, 3, 6);
              enc.null_object();
              write_inner(enc, kInnerWide, 17, 0x10001);
          },
          {"{ class Inner", "m_bits = 0x6", "}", "m_children = child", "null", "m_children = child", "{ class Inner",
           "m_wide = 0x10001", "}", "m_children = child"}}},
        {"an unknown child whose size ends inside its last byte",
         {3},
         {kField, [](ObjectEncoder& enc, BitWriter&) { REQUIRE_OK(enc.unknown_object(0xDEAD, kThreeBytes, 32 + 19)); },
          {"unknown object 0xdead size 51 bytes aabbcc", "m_child = child"}}},
        {"an unknown child whose size no longer fits its bytes",
         {},
         {kField, [](ObjectEncoder& enc, BitWriter&) { REQUIRE_OK(enc.unknown_object(0xDEAD, kThreeBytes, 32 + 13)); },
          {"unknown object 0xdead size 56 bytes aabbcc", "m_child = child"}}},
    };
    return cases;
}

// Writes each nested case under each option set and checks what a reader
// with `schema` makes of it.
void check_nested(const Schema& schema) {
    for (const NestedCase& c : nested_cases()) {
        for (std::uint32_t options : kOptionSets) {
            CAPTURE(c.name);
            CAPTURE(options);
            std::vector<Entry> entries;
            for (std::size_t i = 0; i < c.lead.size(); ++i) entries.push_back(raw(0x100 + i, c.lead[i]));
            entries.push_back(c.entry);
            entries.push_back(raw(0x201, 17));
            entries.push_back(raw(0x202, 9));
            entries.push_back(tail());
            const Written written = encode(entries, options);
            CHECK(written.bodies[c.lead.size()].bits % 8 == 0);
            CHECK(read_trace(schema, written.bytes, options) == expected_trace(schema, entries, written));
        }
    }
}

}  // namespace

TEST_CASE("nested objects: their properties move the flag, the enclosing property stays whole bytes") {
    check_nested(Schema({{"m_child", kField, FieldType::of(Kind::Class, kInner)},
                         {"m_children", kField + 1, FieldType::of(Kind::Class, kInner), Container::List}}));
}

// A reader whose class lacks the field does not read the nested objects,
// so their properties cannot move its flag: the properties after them
// would have to not depend on it. They do, in the format itself: a size
// field of 9 or more bits that are not whole bytes means different lengths
// with the flag set and clear, and the encoder writes the exact sizes a
// reader with the same table expects (as the game's own files do), so a
// reader whose table lacks a field holding objects loses its place after
// it. Kept as the record of that limit; writing known fields' sizes in
// whole bytes would lift it at the price of no longer reproducing game
// files byte for byte.
TEST_CASE("a class that lacks the field skips the nested objects whole, and the properties after them"
          * doctest::should_fail(true)) {
    check_nested(Schema({}));
}

TEST_CASE("an unknown property goes back out with the size field it was read with, while that still means the same") {
    // Hand-made objects of unknown properties (size field, bytes), then
    // m_tail; sizes below 64 and stray bits past the data length included.
    using Prop = std::pair<std::uint32_t, std::vector<std::uint8_t>>;
    const std::vector<std::vector<Prop>> cases = {
        {{81, {1, 2, 3}}},                             // 17 bits, the flag clear
        {{10, {}}, {0, {}}, {63, {}}, {64, {}}},        // no data, however the size says it
        {{67, {0xFF}}, {89, {1, 2, 3}}},                // 3 bits set the flag: 25 reads as 17
        {{67, {0xFF}}, {81, {1, 2}}, {81, {3, 4}}},     // 17 reads as 9, and sets the flag again
        {{67, {0xFF}}, {71, {0x7F}}, {72, {0x80}}, {73, {9}}},  // 73 reads as 1 bit, not the shortest
        {{80, {0xFF, 0xFF}}, {96, {1, 2, 3, 4}}},       // whole bytes never meet the flag
    };
    const Schema schema({});
    for (std::size_t n = 0; n < cases.size(); ++n) {
        CAPTURE(n);
        BitModel model;
        model.put(kProbe, 32).put(0, 32);
        for (std::size_t i = 0; i < cases[n].size(); ++i)
            model.put(cases[n][i].first, 32).put(0x300 + i, 32).put_bytes(cases[n][i].second);
        model.put(96, 32).put(kTail, 32).put(kTailValue, 32);
        std::vector<std::uint8_t> original = model.bytes();
        const std::uint32_t object_size = static_cast<std::uint32_t>(8 * original.size() - 32);
        std::memcpy(original.data() + 4, &object_size, 4);

        TraceSink first(schema.table);
        const std::string trace = read_trace(schema, original, 0, &first);
        REQUIRE(first.forms.size() == cases[n].size());

        // Put back as they came: the same bytes.
        const auto put_back = [&](std::uint64_t lead) {
            BitWriter out;
            ObjectEncoder enc(out, 0);
            enc.begin_object(kProbe);
            if (lead) {
                enc.begin_property(0x2FF);
                out.write_bits(0, static_cast<unsigned>(lead));
                REQUIRE_OK(enc.end_property());
            }
            for (std::size_t i = 0; i < first.forms.size(); ++i)
                REQUIRE_OK(enc.unknown_property(0x300 + static_cast<std::uint32_t>(i), first.unknown_bytes[i],
                                                first.forms[i]));
            enc.begin_property(kTail);
            enc.scalar(FieldType::of(Kind::U32), kTailValue);
            REQUIRE_OK(enc.end_property());
            REQUIRE_OK(enc.end_object());
            return std::move(out.buffer());
        };
        CHECK(hex(put_back(0)) == hex(original));

        // After a property that sets the flag some size fields would read
        // differently: each property must still come back with its length.
        TraceSink again(schema.table);
        (void)read_trace(schema, put_back(5), 0, &again);
        REQUIRE(again.forms.size() == first.forms.size() + 1);
        for (std::size_t i = 0; i < first.forms.size(); ++i) {
            CAPTURE(i);
            CHECK(again.forms[i + 1].bits == first.forms[i].bits);
            CHECK(again.unknown_bytes[i + 1] == first.unknown_bytes[i]);
        }
        CHECK(again.lines[again.lines.size() - 2] == "m_tail = " + hex(kTailValue));
    }

    // A form that no longer describes the bytes is dropped: the bytes are
    // written whole.
    BitWriter out;
    ObjectEncoder enc(out, 0);
    enc.begin_object(kProbe);
    const std::uint8_t four[] = {1, 2, 3, 4};
    REQUIRE_OK(enc.unknown_property(0x300, four, UnknownPropertyForm{81, 17}));
    REQUIRE_OK(enc.end_object());
    CHECK(read_trace(schema, out.buffer(), 0) ==
          join({"{ class Probe", TraceSink::unknown_line(0x300, 32, four), "}"}));
}

TEST_CASE("length prefixes at their limits: the encoder writes what fits and refuses what does not") {
    struct Case {
        std::string name;
        std::uint32_t options;
        std::function<bool(ObjectEncoder&)> refuses;  // writes, and tells whether the encoder refused
        bool refused;
        std::uint64_t prefix_bits, prefix;  // the prefix as written: its width and value
    };
    const std::uint32_t compact = read_options::kCompactLengths;
    const auto text = [](std::size_t n) {
        return [n](ObjectEncoder& enc) {
            const std::vector<std::uint8_t> bytes(n, 'x');
            return fails([&] { return enc.text(bytes); });
        };
    };
    const auto wide = [](std::size_t n) {
        return [n](ObjectEncoder& enc) {
            const std::u16string units(n, u'x');
            return fails([&] { return enc.wide_text(units); });
        };
    };
    const auto count = [](std::uint64_t n) {
        return [n](ObjectEncoder& enc) { return fails([&] { return enc.count(n); }); };
    };
    const Case cases[] = {
        {"count 127, compact", compact, count(127), false, 8, 127 << 1},
        {"count 128, compact", compact, count(128), false, 32, (128 << 1) | 1},
        {"count 2^31-1, compact", compact, count(0x7FFFFFFF), false, 32, 0xFFFFFFFF},
        {"count 2^31, compact", compact, count(0x80000000), true, 0, 0},
        {"count 2^32-1", 0, count(0xFFFFFFFF), false, 32, 0xFFFFFFFF},
        {"count 2^32", 0, count(0x100000000), true, 0, 0},
        {"string of 65535", 0, text(65535), false, 16, 65535},
        {"string of 65536", 0, text(65536), true, 0, 0},
        {"string of 65536, compact", compact, text(65536), false, 32, (65536 << 1) | 1},
        {"wide string of 65535", 0, wide(65535), false, 16, 65535},
        {"wide string of 65536", 0, wide(65536), true, 0, 0},
        {"wide string of 127, compact", compact, wide(127), false, 8, 127 << 1},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        BitWriter out;
        ObjectEncoder enc(out, c.options);
        CHECK(c.refuses(enc) == c.refused);
        if (c.refused) continue;
        BitReader in(out.buffer());
        CHECK(in.read_bits(static_cast<unsigned>(c.prefix_bits)) == c.prefix);
    }
}
