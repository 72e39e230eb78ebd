// How a parse fails from deep inside, and where the failure becomes a value.
//
// The cursors (ByteCursor, FileCursor, BitReader) end a parse by throwing a
// DecodeFailure that carries the IoError the caller will see; a parser's
// own checks do the same through fail(). Every parser entry runs its work
// inside guarded(), which turns the failure back into a Result, so bad
// input never leaves the core as an exception. (The class database writer
// ends the same way when a table does not fit the format.) Anything else a
// parse throws, std::bad_alloc or a sink abandoning a read, passes through.
#pragma once

#include <type_traits>
#include <utility>

#include "core/base/io_error.hpp"

namespace zuclass {

struct DecodeFailure {
    IoError error;
};

[[noreturn]] inline void fail(IoError error) { throw DecodeFailure{std::move(error)}; }

// The input ended before a read was satisfied ("failed to fill whole
// buffer"). Out of line, so the bounds check of an inlined read stays small.
[[noreturn, gnu::cold]] void fail_short();

namespace detail {
template <class T>
struct AsResult {
    using type = Result<T>;
};
template <class T>
struct AsResult<Result<T>> {
    using type = Result<T>;
};
}  // namespace detail

// Runs `parse` (which returns T or Result<T>) and gives its value, or the
// error of the DecodeFailure it threw once `locate` has amended it (set
// where the parse stopped, while the parser's state still tells).
template <class Parse, class Locate>
auto guarded(Parse&& parse, Locate&& locate) -> typename detail::AsResult<std::invoke_result_t<Parse&>>::type {
    try {
        return parse();
    } catch (DecodeFailure& failure) {
        locate(failure.error);
        return std::move(failure.error);
    }
}

template <class Parse>
auto guarded(Parse&& parse) {
    return guarded(parse, [](IoError&) {});
}

}  // namespace zuclass
