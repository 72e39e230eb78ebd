// Whole-file reads and the careful creation of output files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base/io_error.hpp"

namespace zuclass {

// Reads the whole file into `out` (reusing its capacity) with one
// sequential pass.
Status read_whole_file(const std::string& path, std::vector<std::uint8_t>& out);

// Refuses an output path that names an existing directory ("invalid
// filename") or regular file ("entity already exists"), logging why under
// `log_target`. Paths that cannot be examined, and other kinds of file,
// pass.
Status check_output_path(const std::string& path, std::string_view log_target);

// Creates the file and writes `bytes` to it. The bytes go to a temporary
// file beside the target, which takes the target's name only when complete
// and only if no file of that name has appeared since the check; a failure
// leaves nothing behind. An existing non-regular file (a device) is written
// in place. With `replace`, an existing file of the target's name is
// replaced instead (still whole, by the rename).
Status write_output_file(const std::string& path, std::span<const std::uint8_t> bytes, bool replace = false);

}  // namespace zuclass
