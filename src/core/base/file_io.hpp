// Files: the one place the core opens, reads and writes them.
//
// File owns an open file and retries what a signal interrupts; FileSource
// reads one front to back for a FileCursor; read_whole_file, the output
// check and write_output_file are built on them. File's members and every
// other system call are in the platform layer (core/platform), one
// implementation per system, so the rest of the core sees only this
// header, Results and bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/byte_io.hpp"
#include "core/base/io_error.hpp"

namespace zuclass {

class File {
public:
    enum class Mode {
        Read,
        // An existing file, truncated, for writing.
        Rewrite,
        // A new file for writing; fails with AlreadyExists if the name is
        // taken.
        CreateNew,
    };

    static Result<File> open(const std::string& path, Mode mode = Mode::Read);

    File() noexcept = default;
    File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            release();
            handle_ = std::exchange(other.handle_, kNoHandle);
        }
        return *this;
    }
    ~File() { release(); }

    // Up to `size` bytes into `buffer`; 0 at the end of the file.
    Result<std::size_t> read(void* buffer, std::size_t size);
    Status write_all(std::span<const std::uint8_t> bytes);
    // The size of a regular file; nothing for other kinds (pipes, devices)
    // or when it cannot be told.
    std::optional<std::uint64_t> regular_size() const;
    // Closes now and says whether closing failed, which is where a write
    // may first report an error; the destructor would only close.
    Status close();

private:
    // The system's own: a file descriptor, or a Windows HANDLE.
    static constexpr std::intptr_t kNoHandle = -1;
    explicit File(std::intptr_t handle) noexcept : handle_(handle) {}
    // Closes, quietly.
    void release() noexcept;
    std::intptr_t handle_ = kNoHandle;
};

// A file read front to back through a buffer, as the source of a
// FileCursor: a reader rejects a file as soon as its bytes go wrong, however
// long (or endless) it is. A read error ends the parse with the system's
// error, the end of the file with fail_short().
class FileSource {
public:
    static constexpr std::size_t kBufferSize = 8192;

    explicit FileSource(File file);

    std::size_t offset() const noexcept { return consumed_ + pos_; }
    // What is left of a regular file as it was when opened (0 for other
    // files).
    std::size_t remaining() const noexcept { return size_ > offset() ? size_ - offset() : 0; }
    std::span<const std::uint8_t> take(std::size_t n) {
        if (end_ - pos_ < n) refill(n);
        std::span<const std::uint8_t> s(buffer_.data() + pos_, n);
        pos_ += n;
        return s;
    }

private:
    // Keeps the unread bytes and reads behind them until n are there.
    void refill(std::size_t n);

    File file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;       // next unread byte in the buffer
    std::size_t end_ = 0;       // end of the bytes read into the buffer
    std::size_t consumed_ = 0;  // file offset of buffer_[0]
    std::size_t size_ = 0;
};

using FileCursor = Cursor<FileSource>;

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
