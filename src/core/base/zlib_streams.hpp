// zlib streams: the one place the core calls zlib, to inflate what it
// reads and to deflate the object files it writes.
//
// Two shapes. Bounded inflates into room the caller gives: an object
// file's body, whose size its header declares, or a look at the head of a
// stream. Whole inflates into a buffer that grows with what the stream
// yields, never from a size the file states: a navigation graph. For both,
// a stream cut short is not a fault; what came out of it is kept, as the
// game reads such files. The callers word the faults themselves, each its
// own messages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zuclass {

enum class InflateStatus {
    Ok,
    // The stream wants a preset dictionary, which no file comes with.
    NeedsDictionary,
    // Corrupt data, or zlib could not start (no memory).
    Failed,
};

// Inflates `input` into `out` in one pass until the stream ends, the input
// runs out or `out` is full; `produced` is the count of bytes written. Only
// the first 4 GiB of input and of room are used.
InflateStatus inflate_bounded(std::span<const std::uint8_t> input, std::span<std::uint8_t> out,
                              std::size_t& produced);

// The whole stream into `out` (replacing what it held). On a fault `out`
// holds what was inflated before it.
InflateStatus inflate_whole(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);

// Appends `input` deflated as one zlib stream (default level) to `out`.
// Only zlib's running out of memory fails it, as std::bad_alloc; the caller
// keeps `input` below 2 GiB.
void deflate_append(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);

}  // namespace zuclass
