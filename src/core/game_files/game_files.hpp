// Two further game files: navigation graphs (zlib-compressed, layouts
// "zone_nav" and "zone_map") and poi.dat (points of interest). Both are
// read whole, parsed in one forward pass, and rendered as pretty JSON with
// 32-bit floats. Counts never reserve more than the remaining bytes hold.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/io_error.hpp"
#include "core/base/text_buffer.hpp"

namespace zuclass {

// ------------------------------------------------------------ navigation

struct NavNode {
    std::uint16_t idx = 0;
    float x = 0, y = 0, z = 0;
};

struct ZoneNode {
    std::uint32_t index = 0;
    std::uint32_t zone_name_idx = 0;
    std::string zone_name;
};

struct NavEdge {
    std::uint16_t from_node = 0;
    std::uint16_t to_node = 0;
};

struct NavFile {
    bool zone_map = false;            // "zone_map" or "zone_nav"
    std::vector<NavNode> nav_nodes;   // zone_nav
    std::vector<ZoneNode> zone_nodes; // zone_map
    std::vector<NavEdge> edges;

    std::string_view format() const { return zone_map ? "zone_map" : "zone_nav"; }
    std::size_t node_count() const { return zone_map ? zone_nodes.size() : nav_nodes.size(); }
};

// `inflated`: the file's bytes after inflating.
Result<NavFile> parse_nav_data(std::span<const std::uint8_t> inflated);
// A whole navigation file: inflate, then parse.
Result<NavFile> parse_nav_file_bytes(std::span<const std::uint8_t> file);
TextBuffer to_json(const NavFile& file);

// ------------------------------------------------------------------- POI

struct PoiGoal {
    std::uint64_t goal_id = 0;
    bool no_quest_helper = false;
    std::uint16_t zone_id = 0;
    std::string zone_name;
    std::uint64_t template_id = 0;
    float location[3] = {0, 0, 0};
    bool interactable = false;
    bool collectable = false;
};

struct InteractiveGoals {
    std::uint32_t zone_key = 0;
    std::optional<std::string> zone_object;
    std::vector<std::uint64_t> template_ids;
};

struct TeleporterDestination {
    std::string destination;
    float position[3] = {0, 0, 0};
};

struct TeleporterZone {
    std::uint32_t zone_key = 0;
    std::optional<std::string> zone_object;
    std::vector<TeleporterDestination> teleporters;
};

struct GoalAdjectives {
    std::uint64_t goal_id = 0;
    std::vector<std::uint32_t> adjectives;
};

struct ZoneMob {
    std::uint32_t zone_key = 0;
    std::optional<std::string> zone_object;
    std::string mob_nif;
};

struct PoiFile {
    std::vector<std::string> zone_names;
    std::vector<PoiGoal> goals;
    std::vector<InteractiveGoals> interactive_goals;
    std::vector<TeleporterZone> teleporters;
    std::vector<GoalAdjectives> goal_adjectives;
    std::vector<ZoneMob> zone_mobs;
};

Result<PoiFile> parse_poi_data(std::span<const std::uint8_t> bytes);
TextBuffer to_json(const PoiFile& file);

// ------------------------------------------------------ telling them apart

// What a file that one of the readers refused is likely to be. Users hand
// a poi.dat to the navigation reader, an object file to either, and so on;
// the readers' messages are fixed and cannot say so.
enum class GameFileKind { Unknown, Empty, ObjectFile, NavFile, PoiFile };

// Judges `file` by its first bytes only: the object file's magic "BINd"; a
// zlib stream whose head inflates cleanly into a small fixed buffer (a
// navigation graph); a zone count followed by names that are short,
// printable UTF-8 text (a poi.dat). Bounded work, no allocation from a size
// the file states.
GameFileKind guess_game_file_kind(std::span<const std::uint8_t> file);

// For a file that failed to parse as `expected`: "expected a navigation
// graph file", followed by "; this looks like a poi.dat file" (or "an
// object file (BINd)", or "the file is empty") when the file is recognised
// as something else.
std::string describe_unexpected_kind(GameFileKind expected, std::span<const std::uint8_t> file);

}  // namespace zuclass
