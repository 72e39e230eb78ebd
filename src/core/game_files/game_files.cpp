/*
 * Reads navigation graphs (a zlib stream whose inflated data has one of two layouts) and poi.dat
 * files into structs, writes each as pretty JSON, and guesses a file's kind from its bytes. Every
 * parse runs inside guarded, so a failure raised while reading, such as fail in PoiReader::string,
 * comes back as the error of a Result. parse_nav_data chooses the layout from the first four
 * bytes; PoiReader reads its sections in a fixed order and builds a hash-to-name lookup that
 * resolves zone keys once names and teleporter destinations are in. guess_game_file_kind tries the
 * object magic, then nav, then poi.
 */
#include "core/game_files/game_files.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/base/byte_io.hpp"
#include "core/base/failure.hpp"
#include "core/base/formats.hpp"
#include "core/base/zlib_streams.hpp"
#include "core/base/text.hpp"
#include "core/base/unicode.hpp"
#include "core/schema/hash.hpp"
#include "core/text/json_text.hpp"

namespace zuclass {

namespace {

// Reserves for a count only what the remaining bytes could hold.
template <class T>
void reserve_for(std::vector<T>& v, std::uint64_t count, const ByteCursor& in, std::size_t record_size) {
    // A claimed count larger than the remaining bytes could hold reserves only what they could
    // hold, e.g. 14 bytes per nav node; the loops still read the full count.
    v.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.remaining() / record_size)));
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// ------------------------------------------------------------ navigation

NavFile parse_zone_nav(ByteCursor& in) {
    NavFile file;
    // Skipped; parse_nav_data chose this layout because it differs from the next u16.
    in.u16();
    const std::uint32_t nodes = in.u32();
    reserve_for(file.nav_nodes, nodes, in, 14);
    for (std::uint32_t i = 0; i < nodes; ++i) {
        NavNode node;
        node.x = in.f32();
        node.y = in.f32();
        node.z = in.f32();
        node.idx = in.u16();
        file.nav_nodes.push_back(node);
    }
    const std::uint32_t edges = in.u32();
    reserve_for(file.edges, edges, in, 4);
    for (std::uint32_t i = 0; i < edges; ++i) {
        NavEdge edge;
        edge.from_node = in.u16();
        edge.to_node = in.u16();
        file.edges.push_back(edge);
    }
    return file;
}

NavFile parse_zone_map(ByteCursor& in) {
    NavFile file;
    file.zone_map = true;
    // Counts are u16 here; the following u16 is skipped, and equals this count, which is how this
    // layout was chosen.
    const std::uint16_t nodes = in.u16();
    in.u16();
    reserve_for(file.zone_nodes, nodes, in, 14);
    for (std::uint32_t i = 0; i < nodes; ++i) {
        ZoneNode node;
        node.index = i;
        node.zone_name_idx = in.u32();
        // Each node is a u32 and 10 skipped bytes, the 14 reserved per node.
        in.take(10);
        file.zone_nodes.push_back(std::move(node));
    }
    in.u16();
    const std::uint16_t edges = in.u16();
    reserve_for(file.edges, edges, in, 4);
    for (std::uint32_t i = 0; i < edges; ++i) {
        NavEdge edge;
        edge.to_node = in.u16();  // the reverse of the zone_nav order
        edge.from_node = in.u16();
        file.edges.push_back(edge);
    }
    in.take(6);
    // The names follow the edge table and six skipped bytes, one per node in node order;
    // utf8_lossy converts bad bytes where PoiReader::string would fail.
    for (ZoneNode& node : file.zone_nodes) node.zone_name = utf8_lossy(as_text(in.take(in.u32())));
    return file;
}

// ------------------------------------------------------------------- POI

class PoiReader {
public:
    explicit PoiReader(std::span<const std::uint8_t> bytes) : in_(bytes) {}

    // Sections are read in file order: zone names, goals, interactive goals, teleporters,
    // adjectives, mobs. Zone keys of interactive goals and teleporter zones resolve only after
    // teleporter destinations join the lookup; mobs, read last, resolve as they are read.
    PoiFile read() {
        PoiFile file;
        const std::uint32_t zones = in_.u32();
        reserve_for(file.zone_names, zones, in_, 4);
        for (std::uint32_t i = 0; i < zones; ++i) file.zone_names.push_back(string());

        // A later zone name with the same hash replaces an earlier one.
        lookup_.reserve(file.zone_names.size());
        for (const std::string& name : file.zone_names) lookup_[vel_hash(name)] = name;

        const std::uint32_t goals = in_.u32();
        // A goal is 33 bytes: two u64, a u16, three f32 and three u8.
        reserve_for(file.goals, goals, in_, 33);
        for (std::uint32_t i = 0; i < goals; ++i) file.goals.push_back(goal(file.zone_names));

        const std::uint32_t interactive = in_.u32();
        reserve_for(file.interactive_goals, interactive, in_, 8);
        for (std::uint32_t i = 0; i < interactive; ++i) {
            InteractiveGoals element;
            element.zone_key = in_.u32();
            const std::uint32_t count = in_.u32();
            reserve_for(element.template_ids, count, in_, 8);
            for (std::uint32_t k = 0; k < count; ++k) element.template_ids.push_back(in_.u64());
            file.interactive_goals.push_back(std::move(element));
        }

        const std::uint32_t teleporters = in_.u32();
        reserve_for(file.teleporters, teleporters, in_, 8);
        for (std::uint32_t i = 0; i < teleporters; ++i) {
            TeleporterZone zone;
            zone.zone_key = in_.u32();
            const std::uint32_t count = in_.u32();
            // At least a u32 name length and three f32 per destination.
            reserve_for(zone.teleporters, count, in_, 16);
            for (std::uint32_t k = 0; k < count; ++k) {
                TeleporterDestination destination;
                destination.destination = string();
                for (float& c : destination.position) c = in_.f32();
                zone.teleporters.push_back(std::move(destination));
            }
            file.teleporters.push_back(std::move(zone));
        }

        // Teleporter destinations join the lookup only where a key is free.
        for (const TeleporterZone& zone : file.teleporters)
            for (const TeleporterDestination& d : zone.teleporters) lookup_.try_emplace(vel_hash(d.destination), d.destination);
        // Run after both sources join the lookup, so a key may resolve to a zone name or a
        // destination.
        for (InteractiveGoals& element : file.interactive_goals) element.zone_object = zone_object(element.zone_key);
        for (TeleporterZone& zone : file.teleporters) zone.zone_object = zone_object(zone.zone_key);

        const std::uint32_t adjectives = in_.u32();
        reserve_for(file.goal_adjectives, adjectives, in_, 12);
        for (std::uint32_t i = 0; i < adjectives; ++i) {
            GoalAdjectives element;
            element.goal_id = in_.u64();
            const std::uint32_t count = in_.u32();
            reserve_for(element.adjectives, count, in_, 4);
            for (std::uint32_t k = 0; k < count; ++k) element.adjectives.push_back(in_.u32());
            file.goal_adjectives.push_back(std::move(element));
        }

        const std::uint32_t mobs = in_.u32();
        reserve_for(file.zone_mobs, mobs, in_, 8);
        for (std::uint32_t i = 0; i < mobs; ++i) {
            ZoneMob mob;
            mob.zone_key = in_.u32();
            mob.zone_object = zone_object(mob.zone_key);
            mob.mob_nif = string();
            file.zone_mobs.push_back(std::move(mob));
        }
        return file;
    }

private:
    // A u32 length then that many bytes; invalid UTF-8 fails the whole parse.
    std::string string() {
        const std::string_view text = as_text(in_.take(in_.u32()));
        if (auto error = find_utf8_error(text)) fail(IoError::invalid_data(describe(*error)));
        return std::string(text);
    }

    PoiGoal goal(const std::vector<std::string>& zone_names) {
        PoiGoal g;
        g.goal_id = in_.u64();
        g.no_quest_helper = in_.u8() != 0;
        g.zone_id = in_.u16();
        // An out-of-range zone_id leaves zone_name empty rather than failing.
        if (g.zone_id < zone_names.size()) g.zone_name = zone_names[g.zone_id];
        g.template_id = in_.u64();
        for (float& c : g.location) c = in_.f32();
        g.interactable = in_.u8() != 0;
        g.collectable = in_.u8() != 0;
        return g;
    }

    // A key missing from the lookup gives nullopt, written as JSON null.
    std::optional<std::string> zone_object(std::uint32_t key) const {
        auto it = lookup_.find(key);
        if (it == lookup_.end()) return std::nullopt;
        return it->second;
    }

    ByteCursor in_;
    std::unordered_map<std::uint32_t, std::string> lookup_;
};

void write_floats(JsonWriter& w, const float (&values)[3]) {
    w.begin_array();
    for (float v : values) w.f32(v);
    w.end_array();
}

void write_zone_object(JsonWriter& w, const std::optional<std::string>& zone_object) {
    w.key("zone_object");
    if (zone_object)
        w.string(*zone_object);
    else
        w.null();
}

// ------------------------------------------------------ telling them apart

// A navigation graph is one zlib stream: a header naming deflate with a
// window of at most 32 KiB, its check bits right, and no preset dictionary
// (the reader has none to give), then data that inflates without error.
// Only the head is inflated, from at most the first 64 KiB of the file into
// a small buffer on the stack, so the work is bounded whatever the file
// claims; a stream that ends early is fine, as it is for the reader.
bool looks_like_nav(std::span<const std::uint8_t> file) {
    if (file.size() < 2) return false;
    const unsigned cmf = file[0], flg = file[1];
    // For the common header 0x78 0x9C: method 8, window field 7, 0x789C = 30876 = 31 × 996, and
    // bit 0x20 of FLG clear.
    const bool header = (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
    if (!header) return false;
    std::uint8_t head[64];
    std::size_t produced = 0;
    return inflate_bounded(file.first(std::min<std::size_t>(file.size(), 65536)), head, produced) ==
           InflateStatus::Ok;
}

// A poi.dat is not compressed and starts with its zone names: a u32 count,
// then each name as a u32 length and UTF-8 text. Zone names are short
// paths, so the first few being short, non-empty, printable text is a
// strong sign; looking no further keeps the check cheap and lets a poi.dat
// cut short still be recognised.
bool looks_like_poi(std::span<const std::uint8_t> file) {
    constexpr std::uint32_t kNamesChecked = 8;
    constexpr std::uint32_t kLongestName = 1024;
    const auto control = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    };
    const auto judged = guarded([&] {
        ByteCursor in(file);
        const std::uint32_t zones = in.u32();
        // Zero names, or more names than the bytes could give a 4-byte length each, rule the file
        // out.
        if (zones == 0 || zones > in.remaining() / 4) return false;  // each name has a length field
        // Only the first min(zones, 8) names are checked; later ones and the rest of the file are
        // never read.
        for (std::uint32_t i = 0; i < std::min(zones, kNamesChecked); ++i) {
            const std::uint32_t length = in.u32();
            if (length == 0 || length > kLongestName) return false;
            const std::string_view name = as_text(in.take(length));
            // Control bytes include DEL; any failure inside guarded, such as a take past the end,
            // leaves judged not ok and the answer false.
            if (find_utf8_error(name) || std::any_of(name.begin(), name.end(), control)) return false;
        }
        return true;
    });
    return judged.ok() && judged.value();
}

std::string_view kind_name(GameFileKind kind) {
    switch (kind) {
        case GameFileKind::NavFile: return "a navigation graph file";
        case GameFileKind::PoiFile: return "a poi.dat file";
        case GameFileKind::ObjectFile: return "an object file (BINd)";
        default: return "a game file";
    }
}

}  // namespace

Result<NavFile> parse_nav_data(std::span<const std::uint8_t> inflated) {
    // Under 8 bytes, or all zero bytes, gives an empty NavFile without parsing.
    const bool empty = inflated.size() < 8 ||
                       std::all_of(inflated.begin(), inflated.end(), [](std::uint8_t b) { return b == 0; });
    if (empty) return NavFile{};
    return guarded([&] {
        ByteCursor in(inflated);
        // Little-endian u16s at bytes 0 and 2; bytes 05 00 05 00 pick the zone map, which reads 5
        // as its node count.
        const bool zone_map = (inflated[0] | inflated[1] << 8) == (inflated[2] | inflated[3] << 8);
        return zone_map ? parse_zone_map(in) : parse_zone_nav(in);
    });
}

Result<NavFile> parse_nav_file_bytes(std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> inflated;
    // Unlike looks_like_nav, the whole stream must inflate.
    if (inflate_whole(file, inflated) != InflateStatus::Ok)
        return IoError(ErrorKind::InvalidInput, "corrupt deflate stream");
    return parse_nav_data(inflated);
}

// Both node lists go into one "nodes" array; a parsed file fills only one of them.
TextBuffer to_json(const NavFile& file) {
    TextBuffer text;
    JsonWriter w(JsonWriter::Layout::Pretty, text);
    w.begin_object();
    w.key("format");
    w.string(file.format());
    w.key("nodes");
    w.begin_array();
    for (const NavNode& node : file.nav_nodes) {
        w.begin_object();
        w.key("idx");
        w.unsigned_integer(node.idx);
        w.key("x");
        w.f32(node.x);
        w.key("y");
        w.f32(node.y);
        w.key("z");
        w.f32(node.z);
        w.end_object();
    }
    for (const ZoneNode& node : file.zone_nodes) {
        w.begin_object();
        w.key("index");
        w.unsigned_integer(node.index);
        w.key("zone_name_idx");
        w.unsigned_integer(node.zone_name_idx);
        w.key("zone_name");
        w.string(node.zone_name);
        w.end_object();
    }
    w.end_array();
    w.key("edges");
    w.begin_array();
    for (const NavEdge& edge : file.edges) {
        w.begin_object();
        w.key("from_node");
        w.unsigned_integer(edge.from_node);
        w.key("to_node");
        w.unsigned_integer(edge.to_node);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return text;
}

Result<PoiFile> parse_poi_data(std::span<const std::uint8_t> bytes) {
    // Any failure inside read becomes the Result's error instead of a partial PoiFile.
    return guarded([&] { return PoiReader(bytes).read(); });
}

// Sections are written in the order they were read.
TextBuffer to_json(const PoiFile& file) {
    TextBuffer text;
    JsonWriter w(JsonWriter::Layout::Pretty, text);
    w.begin_object();
    w.key("zone_names");
    w.begin_array();
    for (const std::string& name : file.zone_names) w.string(name);
    w.end_array();

    w.key("goals");
    w.begin_array();
    for (const PoiGoal& g : file.goals) {
        w.begin_object();
        w.key("goal_id");
        w.unsigned_integer(g.goal_id);
        w.key("no_quest_helper");
        w.boolean(g.no_quest_helper);
        w.key("zone_id");
        w.unsigned_integer(g.zone_id);
        w.key("zone_name");
        w.string(g.zone_name);
        w.key("template_id");
        w.unsigned_integer(g.template_id);
        w.key("location");
        write_floats(w, g.location);
        w.key("interactable");
        w.boolean(g.interactable);
        w.key("collectable");
        w.boolean(g.collectable);
        w.end_object();
    }
    w.end_array();

    w.key("interactive_goals");
    w.begin_array();
    for (const InteractiveGoals& element : file.interactive_goals) {
        w.begin_object();
        w.key("zone_key");
        w.unsigned_integer(element.zone_key);
        write_zone_object(w, element.zone_object);
        w.key("template_ids");
        w.begin_array();
        for (std::uint64_t id : element.template_ids) w.unsigned_integer(id);
        w.end_array();
        w.end_object();
    }
    w.end_array();

    w.key("teleporters");
    w.begin_array();
    for (const TeleporterZone& zone : file.teleporters) {
        w.begin_object();
        w.key("zone_key");
        w.unsigned_integer(zone.zone_key);
        write_zone_object(w, zone.zone_object);
        w.key("teleporters");
        w.begin_array();
        for (const TeleporterDestination& d : zone.teleporters) {
            w.begin_object();
            w.key("destination");
            w.string(d.destination);
            w.key("position");
            write_floats(w, d.position);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();

    w.key("goal_adjectives");
    w.begin_array();
    for (const GoalAdjectives& element : file.goal_adjectives) {
        w.begin_object();
        w.key("goal_id");
        w.unsigned_integer(element.goal_id);
        w.key("adjectives");
        w.begin_array();
        for (std::uint32_t a : element.adjectives) w.unsigned_integer(a);
        w.end_array();
        w.end_object();
    }
    w.end_array();

    w.key("zone_mobs");
    w.begin_array();
    for (const ZoneMob& mob : file.zone_mobs) {
        w.begin_object();
        w.key("zone_key");
        w.unsigned_integer(mob.zone_key);
        write_zone_object(w, mob.zone_object);
        w.key("mob_nif");
        w.string(mob.mob_nif);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return text;
}

GameFileKind guess_game_file_kind(std::span<const std::uint8_t> file) {
    if (file.empty()) return GameFileKind::Empty;
    // A file taken as an object or nav file is never tested further, so a poi.dat whose bytes also
    // pass the nav check is reported as nav.
    if (as_text(file).starts_with(kObjectFileMagic)) return GameFileKind::ObjectFile;
    if (looks_like_nav(file)) return GameFileKind::NavFile;
    if (looks_like_poi(file)) return GameFileKind::PoiFile;
    return GameFileKind::Unknown;
}

// Expecting a poi.dat for a file with the object magic gives "expected a poi.dat file; this looks
// like an object file (BINd)". An unknown kind, or the kind expected, adds nothing.
std::string describe_unexpected_kind(GameFileKind expected, std::span<const std::uint8_t> file) {
    std::string text = str_cat("expected ", kind_name(expected));
    const GameFileKind actual = guess_game_file_kind(file);
    if (actual == GameFileKind::Empty)
        text += "; the file is empty";
    else if (actual != GameFileKind::Unknown && actual != expected)
        text += str_cat("; this looks like ", kind_name(actual));
    return text;
}

}  // namespace zuclass
