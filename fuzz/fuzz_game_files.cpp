// Navigation graphs (compressed and inflated) and poi.dat: any bytes parse
// or fail; parsed files render; any bytes are judged for the note that says
// what a file looks like.
#include "core/game_files/game_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto nav = zuclass::parse_nav_data({data, size})) (void)zuclass::to_json(*nav);
    if (auto nav = zuclass::parse_nav_file_bytes({data, size})) (void)zuclass::to_json(*nav);
    if (auto poi = zuclass::parse_poi_data({data, size})) (void)zuclass::to_json(*poi);
    (void)zuclass::describe_unexpected_kind(zuclass::GameFileKind::NavFile, {data, size});
    (void)zuclass::describe_unexpected_kind(zuclass::GameFileKind::PoiFile, {data, size});
    return 0;
}
