// The bytes-level pieces the protocol modules share: a growable output buffer that keeps its memory
// between calls (so a steady encode loop allocates nothing; it grows through operator new, where an
// allocation count sees it), little-endian and varint writers and a bounds-checked reader over
// outside input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace script::modules {

inline int varintBytes(std::uint64_t v) {
  int n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

class Buffer {
 public:
  Buffer() = default;
  ~Buffer() { delete[] data_; }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  void clear() { size_ = 0; }
  void resize(std::size_t n) {
    reserve(n);
    size_ = n;
  }
  // Returns room for `n` more bytes at the end, already counted in size().
  char* grow(std::size_t n) {
    reserve(size_ + n);
    char* p = data_ + size_;
    size_ += n;
    return p;
  }
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    std::size_t c = capacity_ ? capacity_ : 256;
    while (c < n) c *= 2;
    char* p = new char[c];
    if (size_) std::memcpy(p, data_, size_);
    delete[] data_;
    data_ = p;
    capacity_ = c;
  }
  void append(const void* p, std::size_t n) {
    if (n) std::memcpy(grow(n), p, n);
  }
  void push(char c) { *grow(1) = c; }

  void varint(std::uint64_t v) {
    reserve(size_ + 10);
    char* p = data_ + size_;
    while (v >= 0x80) {
      *p++ = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    *p++ = static_cast<char>(v);
    size_ = static_cast<std::size_t>(p - data_);
  }
  void fixed32(std::uint32_t v) {
    char* p = grow(4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
  }
  void fixed64(std::uint64_t v) {
    char* p = grow(8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
  }
  void put16(std::size_t at, std::uint16_t v) {
    data_[at] = static_cast<char>(v);
    data_[at + 1] = static_cast<char>(v >> 8);
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data_[at + i] = static_cast<char>(v >> (8 * i));
  }

  // A length-delimited part whose length is not known yet: openLength() keeps one byte for it and
  // says where; closeLength() writes the length of what came after, moving that up when the length
  // needs more than the one byte (rarely: only parts of 128 bytes and more).
  std::size_t openLength() {
    grow(1);
    return size_ - 1;
  }
  void closeLength(std::size_t at) {
    const std::size_t len = size_ - at - 1;
    std::uint64_t v = len;
    const int n = varintBytes(v);
    if (n > 1) {
      grow(static_cast<std::size_t>(n - 1));
      std::memmove(data_ + at + n, data_ + at + 1, len);
    }
    char* p = data_ + at;
    while (v >= 0x80) {
      *p++ = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    *p = static_cast<char>(v);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The buffer a call writes its result into: the module's shared one, or, when a call made from a hook
// or metamethod finds that one in use, a buffer of its own.
class ResultBuffer {
 public:
  ResultBuffer(Buffer& shared, bool& busy) : busy_(busy ? nullptr : &busy), buffer_(busy_ ? &shared : &own_) {
    if (busy_) {
      *busy_ = true;
      shared.clear();
    }
  }
  ~ResultBuffer() {
    if (busy_) *busy_ = false;
  }
  ResultBuffer(const ResultBuffer&) = delete;
  ResultBuffer& operator=(const ResultBuffer&) = delete;
  Buffer& get() { return *buffer_; }

 private:
  bool* busy_;
  Buffer own_;
  Buffer* buffer_;
};

inline std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
inline std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

inline std::uint32_t load32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t load64(const unsigned char* p) {
  return static_cast<std::uint64_t>(load32(p)) | static_cast<std::uint64_t>(load32(p + 4)) << 32;
}
inline std::uint16_t load16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// A cursor over bytes that may be anything: every read checks what is left and reports failure
// without moving.
class Reader {
 public:
  Reader(const unsigned char* begin, const unsigned char* end) : p(begin), end(end) {}

  bool atEnd() const { return p >= end; }
  std::size_t left() const { return static_cast<std::size_t>(end - p); }

  bool varint(std::uint64_t& out) {
    std::uint64_t v = 0;
    const unsigned char* q = p;
    for (int shift = 0; shift < 70; shift += 7) {
      if (q >= end) return false;
      const unsigned char b = *q++;
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        out = v;
        p = q;
        return true;
      }
    }
    return false;  // more than ten bytes
  }
  bool fixed32(std::uint32_t& out) {
    if (left() < 4) return false;
    out = load32(p);
    p += 4;
    return true;
  }
  bool fixed64(std::uint64_t& out) {
    if (left() < 8) return false;
    out = load64(p);
    p += 8;
    return true;
  }
  bool skip(std::size_t n) {
    if (left() < n) return false;
    p += n;
    return true;
  }

  const unsigned char* p;
  const unsigned char* end;
};

}  // namespace script::modules
