// Helpers shared by the native tests: a check that an operation fails
// whatever way it reports failure, input that ends right before an
// unreadable page, and a bit-by-bit model of the stream's bit order to
// check the cursors against.
#pragma once

#include <doctest/doctest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace zuclass::testing {

// Whether `op` fails. The cursors and the encoder report failure by
// throwing (each with its own type) or, where a call returns a result,
// by a result that is not ok(); this is the one place that knows.
template <class Op>
bool fails(Op&& op) {
    try {
        using R = decltype(op());
        if constexpr (std::is_void_v<R>) {
            op();
        } else if constexpr (requires(R r) { r.ok(); }) {
            return !op().ok();
        } else {
            (void)op();
        }
        return false;
    } catch (...) {
        return true;
    }
}

// Requires that `expr`, an encoder call, succeeds, however it reports.
#define REQUIRE_OK(...) REQUIRE_FALSE(::zuclass::testing::fails([&] { return __VA_ARGS__; }))

// A copy of some bytes placed so that the byte after the last one is the
// first of a page that cannot be read: a read past the end crashes the
// test instead of quietly taking whatever lies there.
class GuardedBytes {
public:
    explicit GuardedBytes(std::span<const std::uint8_t> content) {
        const std::size_t page = page_size();
        const std::size_t pages = (content.size() + page - 1) / page;
        length_ = (pages + 1) * page;
        base_ = static_cast<std::uint8_t*>(map(length_));
        std::uint8_t* guard = base_ + pages * page;
        protect(guard, page);
        data_ = guard - content.size();
        if (!content.empty()) std::memcpy(data_, content.data(), content.size());
        size_ = content.size();
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() { unmap(base_, length_); }

    std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }

private:
#if defined(_WIN32)
    static std::size_t page_size() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
    }
    static void* map(std::size_t length) {
        void* base = VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (base == nullptr) throw std::runtime_error("VirtualAlloc failed");
        return base;
    }
    static void protect(void* page, std::size_t length) {
        DWORD old = 0;
        if (!VirtualProtect(page, length, PAGE_NOACCESS, &old)) throw std::runtime_error("VirtualProtect failed");
    }
    static void unmap(void* base, std::size_t) { VirtualFree(base, 0, MEM_RELEASE); }
#else
    static std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
    static void* map(std::size_t length) {
        void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
        return base;
    }
    static void protect(void* page, std::size_t length) {
        if (mprotect(page, length, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    static void unmap(void* base, std::size_t length) { munmap(base, length); }
#endif

    std::uint8_t* base_ = nullptr;
    std::size_t length_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The stream's bit order, one bit at a time: bits fill each byte from its
// least significant bit, and a value goes least significant bit first.
class BitModel {
public:
    BitModel& put(std::uint64_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) bits_.push_back(((value >> i) & 1) != 0);
        return *this;
    }
    BitModel& put_bytes(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) put(b, 8);
        return *this;
    }
    BitModel& align() {
        while (bits_.size() % 8 != 0) bits_.push_back(false);
        return *this;
    }
    std::size_t size() const noexcept { return bits_.size(); }
    std::uint64_t get(std::size_t at, unsigned n) const {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < n; ++i)
            if (bits_.at(at + i)) value |= std::uint64_t{1} << i;
        return value;
    }
    // Whole bytes, the last one padded with zeros.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out((bits_.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) out[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        return out;
    }

private:
    std::vector<bool> bits_;
};

inline std::uint64_t low_bits(std::uint64_t value, unsigned n) {
    return n >= 64 ? value : value & ((std::uint64_t{1} << n) - 1);
}

}  // namespace zuclass::testing
