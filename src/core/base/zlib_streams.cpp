/*
 * Wraps zlib for the core: an owning inflater ends its z_stream on every return path, a bounded
 * inflate decodes into caller room with one call, a whole inflate grows a vector chunk by chunk,
 * and deflate appends one complete zlib stream to a vector. Input that stops before the stream
 * ends still returns Ok, with the output produced so far kept.
 */
#include "core/base/zlib_streams.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace zuclass {

namespace {

// Owns an initialised inflater.
class Inflater {
public:
    // The value-initialised stream has null allocators and no input, so zlib uses its default
    // allocator and reads nothing yet.
    Inflater() noexcept { ready_ = inflateInit(&stream_) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ready() const noexcept { return ready_; }
    z_stream& stream() noexcept { return stream_; }

private:
    z_stream stream_{};
    bool ready_ = false;
};

// Sizes above UINT32_MAX are passed as UINT32_MAX.
uInt clamped(std::size_t n) { return static_cast<uInt>(std::min<std::size_t>(n, UINT32_MAX)); }

}  // namespace

InflateStatus inflate_bounded(std::span<const std::uint8_t> input, std::span<std::uint8_t> out,
                              std::size_t& produced) {
    produced = 0;
    Inflater inflater;
    if (!inflater.ready()) return InflateStatus::Failed;
    z_stream& stream = inflater.stream();
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = clamped(input.size());
    stream.next_out = out.data();
    stream.avail_out = clamped(out.size());
    // One call with Z_FINISH: zlib keeps no sliding window for a stream
    // that completes in it. Z_BUF_ERROR says the input or the room ran out
    // first.
    const int status = inflate(&stream, Z_FINISH);
    // total_out counts from the stream start, so after a stall it still gives what was written
    // before it.
    produced = stream.total_out;
    if (status == Z_NEED_DICT) return InflateStatus::NeedsDictionary;
    // Z_OK and Z_BUF_ERROR both mean the input or room ran out before the end; the partial output
    // counts as success.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return InflateStatus::Failed;
    return InflateStatus::Ok;
}

InflateStatus inflate_whole(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    out.clear();
    Inflater inflater;
    if (!inflater.ready()) return InflateStatus::Failed;
    z_stream& stream = inflater.stream();
    constexpr std::size_t kChunk = 32768;
    std::size_t fed = 0;
    for (;;) {
        // Input is fed in pieces of at most 32 KiB, each only once the previous one is used up, so
        // avail_in always fits its 32-bit field.
        if (stream.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min(kChunk, input.size() - fed);
            stream.next_in = const_cast<Bytef*>(input.data() + fed);
            stream.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        const std::size_t old = out.size();
        // Each round grows out by a full chunk and trims it back to what inflate wrote; e.g. 10000
        // bytes written leaves out at old + 10000.
        out.resize(old + kChunk);
        stream.next_out = out.data() + old;
        stream.avail_out = kChunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.resize(old + (kChunk - stream.avail_out));
        if (status == Z_STREAM_END) return InflateStatus::Ok;
        const bool input_done = stream.avail_in == 0 && fed == input.size();
        // No progress possible, or all input used with room to spare: the
        // stream ended early.
        if (status == Z_BUF_ERROR && input_done) return InflateStatus::Ok;
        if (status == Z_NEED_DICT) return InflateStatus::NeedsDictionary;
        if (status != Z_OK && status != Z_BUF_ERROR) return InflateStatus::Failed;
        // With all input given and room left over, inflate has nothing more to do, so the loop
        // ends instead of spinning.
        if (input_done && stream.avail_out != 0) return InflateStatus::Ok;
    }
}

void deflate_append(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    // compressBound is the worst-case size, so compress2 has enough room; packed then shrinks to
    // the real length.
    uLongf packed = compressBound(static_cast<uLong>(input.size()));
    const std::size_t start = out.size();
    out.resize(start + packed);
    if (compress2(out.data() + start, &packed, input.data(), static_cast<uLong>(input.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::bad_alloc();
    out.resize(start + packed);
}

}  // namespace zuclass
