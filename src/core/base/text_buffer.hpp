// A growing text buffer for large outputs (tens of megabytes of JSON).
//
// It grows with realloc: the C library moves a large block by remapping its
// pages instead of copying them, so the text is written into fresh memory
// once, where a doubling std::string copies and touches every earlier
// capacity again. Nothing is zero-filled.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace zuclass {

class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    TextBuffer(TextBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    TextBuffer& operator=(TextBuffer&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~TextBuffer() { std::free(data_); }

    void push_back(char c) {
        if (size_ == capacity_) grow(1);
        data_[size_++] = c;
    }
    TextBuffer& operator+=(char c) {
        push_back(c);
        return *this;
    }
    TextBuffer& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    void append(const char* text, std::size_t n) {
        if (n > capacity_ - size_) grow(n);
        if (n != 0) std::memcpy(data_ + size_, text, n);
        size_ += n;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void append(const char* first, const char* last) { append(first, static_cast<std::size_t>(last - first)); }
    void append(std::size_t n, char c) {
        if (n > capacity_ - size_) grow(n);
        std::memset(data_ + size_, c, n);
        size_ += n;
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view view() const noexcept { return {data_, size_}; }
    std::string str() const { return std::string(view()); }

private:
    void grow(std::size_t extra) {
        if (extra > SIZE_MAX / 2 - size_) throw std::bad_alloc();
        std::size_t capacity = capacity_ < 256 ? 256 : capacity_ * 2;
        if (capacity < size_ + extra) capacity = size_ + extra;
        void* data = std::realloc(data_, capacity);
        if (data == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(data);
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace zuclass
