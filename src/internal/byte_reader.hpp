// Bounds-checked big-endian reader: every decoder reads wire bytes through it and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sectab::detail {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> window) noexcept : data_(window) {}
  ByteReader(const uint8_t* begin, const uint8_t* end) noexcept
      : data_(begin, begin <= end ? static_cast<size_t>(end - begin) : 0) {}

  // A read past the end returns 0, does not move and latches the failure.
  uint8_t u8() noexcept { return static_cast<uint8_t>(read(1)); }
  uint16_t u16() noexcept { return static_cast<uint16_t>(read(2)); }
  uint32_t u24() noexcept { return static_cast<uint32_t>(read(3)); }
  uint32_t u32() noexcept { return static_cast<uint32_t>(read(4)); }
  uint64_t u40() noexcept { return read(5); }

  // The byte at `offset` from the position without moving; 0 (and failure) past the end.
  uint8_t peek(size_t offset = 0) noexcept {
    if (offset >= remaining()) return fail_zero();
    return data_[pos_ + offset];
  }

  bool skip(size_t n) noexcept {
    if (n > remaining()) {
      failed_ = true;
      return false;
    }
    pos_ += n;
    return true;
  }

  // Sub-range of exactly n bytes; fails (empty reader, failure latched) when fewer remain.
  ByteReader take_exact(size_t n) noexcept {
    if (n > remaining()) {
      failed_ = true;
      return ByteReader{};
    }
    ByteReader sub(data_.subspan(pos_, n));
    pos_ += n;
    return sub;
  }

  // Sub-range of min(n, remaining) bytes: a declared length running past the window is cut there.
  ByteReader take_clamped(size_t n) noexcept { return take_exact(n < remaining() ? n : remaining()); }

  // Copies n bytes out; fails without copying when fewer remain.
  bool copy(uint8_t* out, size_t n) noexcept {
    if (n > remaining()) {
      failed_ = true;
      return false;
    }
    for (size_t i = 0; i < n; ++i) out[i] = data_[pos_ + i];
    pos_ += n;
    return true;
  }

  std::span<const uint8_t> rest() const noexcept { return data_.subspan(pos_); }
  const uint8_t* position() const noexcept { return data_.data() + pos_; }
  size_t remaining() const noexcept { return data_.size() - pos_; }
  size_t offset() const noexcept { return pos_; }
  bool ok() const noexcept { return !failed_; }

 private:
  uint64_t read(size_t n) noexcept {
    if (n > remaining()) return fail_zero();
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | data_[pos_ + i];
    pos_ += n;
    return v;
  }
  uint8_t fail_zero() noexcept {
    failed_ = true;
    return 0;
  }

  std::span<const uint8_t> data_{};
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace sectab::detail
