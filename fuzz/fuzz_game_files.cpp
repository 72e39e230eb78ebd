// Navigation graphs (compressed and inflated) and poi.dat: any bytes parse
// or fail; parsed files render.
#include "core/game_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto nav = zuclass::parse_nav_data({data, size})) (void)zuclass::to_json(*nav);
    if (auto nav = zuclass::parse_nav_file_bytes({data, size})) (void)zuclass::to_json(*nav);
    if (auto poi = zuclass::parse_poi_data({data, size})) (void)zuclass::to_json(*poi);
    return 0;
}
