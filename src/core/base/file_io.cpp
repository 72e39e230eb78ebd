#include "core/base/file_io.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "core/base/blocking.hpp"
#include "core/base/failure.hpp"
#include "core/base/log.hpp"
#include "core/platform/system.hpp"

namespace zuclass {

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
    switch (platform::path_kind(path)) {
        case platform::PathKind::Directory:
            ZU_LOG(log_target, log::Level::Error, "A directory is not a valid output path: ", path, ".");
            return IoError(ErrorKind::InvalidFilename, "invalid filename");
        case platform::PathKind::Regular:
            ZU_LOG(log_target, log::Level::Error, "File already exists at ", path, ". Not overwriting.");
            return IoError(ErrorKind::AlreadyExists, "entity already exists");
        default: return ok_status();
    }
}

namespace {

std::atomic<unsigned> g_temp_counter{0};

}  // namespace

Status write_output_file(const std::string& path, std::span<const std::uint8_t> bytes, bool replace) {
    // A path that exists now and is not a regular file (a device, a pipe)
    // is written in place: replacing it by a rename would destroy it.
    if (platform::path_kind(path) == platform::PathKind::Other) {
        auto file = File::open(path, File::Mode::Rewrite);
        if (!file) return std::move(file).error();
        if (auto status = file->write_all(bytes); !status) return status;
        return file->close();
    }
    // Everything else is written whole under a temporary name beside the
    // target and only then given its name, without ever replacing a file
    // that appeared since the check (unless asked to replace): a killed
    // process leaves at most a hidden temporary file, never a partial
    // output.
    const std::string target = platform::final_target(path);
    const std::size_t split = platform::name_start(target);
    const std::string prefix = target.substr(0, split) + "." + target.substr(split) + "." +
                               std::to_string(platform::process_id()) + "-";
    std::string temp;
    File file;
    for (int attempt = 0;; ++attempt) {
        temp = prefix + std::to_string(g_temp_counter++) + ".tmp";
        auto created = File::open(temp, File::Mode::CreateNew);
        if (created) {
            file = std::move(*created);
            break;
        }
        if (created.error().kind() != ErrorKind::AlreadyExists || attempt >= 100) return std::move(created).error();
    }
    Status status = file.write_all(bytes);
    if (Status closed = file.close(); !closed && status) status = std::move(closed);
    if (status) status = platform::rename_file(temp, target, replace);
    if (!status) platform::remove_file(temp);
    return status;
}

}  // namespace zuclass
