// The operating system, as the file layer sees it.
//
// Everything the core asks of the system goes through here: File's own
// members (file_io.hpp) and the few calls below. There is one
// implementation per system, posix.cpp and windows.cpp, each compiled only
// where it belongs; no other file of the core includes a system header.
//
// Paths are bytes in the file system's encoding, as the host hands them
// over: the names themselves on POSIX, UTF-8 on Windows (where a lone
// surrogate is kept in the three-byte form the host's own encoder gives it,
// so every name the system can hold can be named).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/io_error.hpp"

namespace zuclass::platform {

enum class PathKind { Missing, Regular, Directory, Other };

// What a path names, following symbolic links; Missing also when it cannot
// be examined.
PathKind path_kind(const std::string& path) noexcept;

// Where a path's bytes end up when it is created: a dangling symbolic link
// is followed to the name it points at (as far as the system would follow a
// chain). Any other path is itself.
std::string final_target(const std::string& path);

// The folder part of a path, up to and including its last separator, and
// the name after it.
std::size_t name_start(std::string_view path) noexcept;

// Gives the file `from` the name `to`. With `replace` an existing file of
// that name is replaced in one step; without, the call fails with
// AlreadyExists when the name is taken, and never replaces it, even when
// another process creates it meanwhile.
Status rename_file(const std::string& from, const std::string& to, bool replace);

// Removes a file, quietly: for cleaning up after a failure.
void remove_file(const std::string& path) noexcept;

// This process's id, for names no other process uses.
std::uint64_t process_id() noexcept;

// The system's description of an errno value.
std::string describe_errno(int err);

}  // namespace zuclass::platform
