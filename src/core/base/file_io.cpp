#include "core/base/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/base/blocking.hpp"
#include "core/base/failure.hpp"
#include "core/base/log.hpp"

namespace zuclass {

// ------------------------------------------------------------------ File

Result<File> File::open(const std::string& path, Mode mode) {
    int flags = O_RDONLY;
    if (mode == Mode::Rewrite) flags = O_WRONLY | O_TRUNC;
    if (mode == Mode::CreateNew) flags = O_WRONLY | O_CREAT | O_EXCL;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return IoError::from_errno(errno);
    return File(fd);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> File::read(void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return IoError::from_errno(errno);
    }
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return IoError::from_errno(errno);
        }
        done += static_cast<std::size_t>(put);
    }
    return ok_status();
}

std::optional<std::uint64_t> File::regular_size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

Status File::close() {
    if (::close(std::exchange(fd_, -1)) != 0) return IoError::from_errno(errno);
    return ok_status();
}

// ------------------------------------------------------------ FileSource

FileSource::FileSource(File file) : file_(std::move(file)), buffer_(kBufferSize) {
    size_ = static_cast<std::size_t>(file_.regular_size().value_or(0));
}

void FileSource::refill(std::size_t n) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    consumed_ += pos_;
    end_ -= pos_;
    pos_ = 0;
    if (buffer_.size() < n) buffer_.resize(n);
    while (end_ < n) {
        auto got = file_.read(buffer_.data() + end_, buffer_.size() - end_);
        if (!got) fail(std::move(got).error());
        if (*got == 0) fail_short();
        end_ += *got;
    }
}

// ----------------------------------------------------------- whole files

Status read_whole_file(const std::string& path, std::vector<std::uint8_t>& out) {
    out.clear();
    BlockingSection blocking;
    auto file = File::open(path);
    if (!file) return std::move(file).error();
    const std::size_t expected = static_cast<std::size_t>(file->regular_size().value_or(0));
    if (expected > 0) out.reserve(expected + 1);
    constexpr std::size_t kChunk = 1 << 16;
    constexpr std::size_t kConfirm = 1 << 10;
    for (;;) {
        // Only the bytes about to be read are made room for (and zeroed by
        // resize): what the file said it holds plus one to see its end, a
        // little to confirm the end once that much has come, or a chunk
        // for a file of unknown size. A buffer kept large by an earlier big
        // file costs a small read nothing.
        const std::size_t old = out.size();
        const std::size_t want = old < expected ? expected - old + 1
                                 : expected > 0 ? std::clamp(old - expected, kConfirm, kChunk)
                                                : kChunk;
        if (out.capacity() - old < want) out.reserve(old + std::max(want, old / 2));
        out.resize(old + want);
        auto got = file->read(out.data() + old, want);
        if (!got) {
            out.resize(old);
            return std::move(got).error();
        }
        out.resize(old + *got);
        if (*got == 0) break;
    }
    return ok_status();
}

// --------------------------------------------------------- output files

Status check_output_path(const std::string& path, std::string_view log_target) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ok_status();
    if (S_ISDIR(st.st_mode)) {
        ZU_LOG(log_target, log::Level::Error, "A directory is not a valid output path: ", path, ".");
        return IoError(ErrorKind::InvalidFilename, "invalid filename");
    }
    if (S_ISREG(st.st_mode)) {
        ZU_LOG(log_target, log::Level::Error, "File already exists at ", path, ". Not overwriting.");
        return IoError(ErrorKind::AlreadyExists, "entity already exists");
    }
    return ok_status();
}

namespace {

// Where a path's bytes end up: a dangling symbolic link passed the output
// check as a missing path and is followed, so its (last) target is the name
// to create. Chains are followed as far as the system would (40 links).
std::string final_target(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
        std::string target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 256) + 1, '\0');
        const ssize_t got = ::readlink(current.c_str(), target.data(), target.size());
        if (got < 0 || static_cast<std::size_t>(got) >= target.size()) return current;
        target.resize(static_cast<std::size_t>(got));
        if (target.empty() || target[0] != '/') {
            const auto slash = current.rfind('/');
            if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
        }
        current = std::move(target);
    }
    return current;
}

// Gives `from` the name `to` unless `to` exists. Filesystems without an
// atomic no-replace rename get a hard link (which refuses an existing name
// too); the last resort checks first and renames.
int publish_exclusive(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return errno;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::atomic<unsigned> g_temp_counter{0};

}  // namespace

Status write_output_file(const std::string& path, std::span<const std::uint8_t> bytes, bool replace) {
    struct stat st {};
    // A path that exists now and is not a regular file (a device, a pipe)
    // is written in place: replacing it by a rename would destroy it.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        auto file = File::open(path, File::Mode::Rewrite);
        if (!file) return std::move(file).error();
        if (auto status = file->write_all(bytes); !status) return status;
        return file->close();
    }
    // Everything else is written whole under a temporary name beside the
    // target and only then given its name, without ever replacing a file
    // that appeared since the check: a killed process leaves at most a
    // hidden temporary file, never a partial output.
    const std::string target = final_target(path);
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp;
    File file;
    for (int attempt = 0;; ++attempt) {
        temp = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(g_temp_counter++) +
               ".tmp";
        auto created = File::open(temp, File::Mode::CreateNew);
        if (created) {
            file = std::move(*created);
            break;
        }
        if (created.error().kind() != ErrorKind::AlreadyExists || attempt >= 100) return std::move(created).error();
    }
    Status status = file.write_all(bytes);
    if (Status closed = file.close(); !closed && status) status = std::move(closed);
    if (status) {
        const int err = replace ? (::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno)
                                : publish_exclusive(temp, target);
        if (err != 0) status = IoError::from_errno(err);
    }
    if (!status) ::unlink(temp.c_str());
    return status;
}

}  // namespace zuclass
