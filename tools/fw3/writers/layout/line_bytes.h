// Bytes of output being made, written in place: room is reserved, filled,
// then counted in. Unlike a std::string it never clears the room it adds,
// which the writers would overwrite at once.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "fw3host/codepage.h"

namespace fw3::cli {

class LineBytes {
public:
    // Room for `bytes` more bytes at end(); Add(n) counts n of them in.
    char *Reserve(size_t bytes) {
        if (size_ + bytes > room_) Grow(bytes);
        return data_.get() + size_;
    }
    void Add(size_t bytes) { size_ += bytes; }
    void Append(std::string_view s) {
        if (s.empty()) return;
        std::memcpy(Reserve(s.size()), s.data(), s.size());
        size_ += s.size();
    }
    void Append(char c) {
        *Reserve(1) = c;
        ++size_;
    }
    void Spaces(size_t count) {
        if (count == 0) return;
        std::memset(Reserve(count), ' ', count);
        size_ += count;
    }
    // The UTF-8 form of characters in a code page.
    void Convert(const host::CodePage &cp, std::u16string_view codes) {
        char *at = Reserve(4 * codes.size() + 4);
        size_ += static_cast<size_t>(cp.Convert(at, codes) - at);
    }
    void Convert(const host::CodePage &cp, std::string_view bytes);

    std::string_view view() const { return {data_.get(), size_}; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void swap(LineBytes &other) noexcept {
        data_.swap(other.data_);
        std::swap(size_, other.size_);
        std::swap(room_, other.room_);
    }

private:
    void Grow(size_t bytes);
    std::unique_ptr<char[]> data_;
    size_t size_ = 0, room_ = 0;
};

}  // namespace fw3::cli
