// Bounds-checked big-endian reader: every decoder reads wire bytes through it and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace sectab::detail {

class ByteReader {
public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> window) noexcept : data_(window) {}
  ByteReader(const uint8_t* begin, const uint8_t* end) noexcept
      : data_(begin, begin <= end ? static_cast<size_t>(end - begin) : 0) {}

  // A read past the end returns 0, does not move and latches the failure.
  uint8_t u8() noexcept { return static_cast<uint8_t>(read<1>()); }
  uint16_t u16() noexcept { return static_cast<uint16_t>(read<2>()); }
  uint32_t u24() noexcept { return static_cast<uint32_t>(read<3>()); }
  uint32_t u32() noexcept { return static_cast<uint32_t>(read<4>()); }
  uint64_t u40() noexcept { return read<5>(); }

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
    if (n > 0) std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }

  std::span<const uint8_t> rest() const noexcept { return data_.subspan(pos_); }
  const uint8_t* position() const noexcept { return data_.data() + pos_; }
  size_t remaining() const noexcept { return data_.size() - pos_; }
  size_t offset() const noexcept { return pos_; }
  bool ok() const noexcept { return !failed_; }

private:
  // The width is fixed at compile time: one bound test, then the bytes, most significant first,
  // combined by a fixed sequence of shifts rather than a loop over a run-time count.
  template <size_t N> uint64_t read() noexcept {
    static_assert(N >= 1 && N <= 8);
    if (N > remaining()) return fail_zero();
    const uint8_t* p = data_.data() + pos_;
    pos_ += N;
    return big_endian(p, std::make_index_sequence<N>{});
  }
  template <size_t... I> static uint64_t big_endian(const uint8_t* p, std::index_sequence<I...>) noexcept {
    return ((static_cast<uint64_t>(p[I]) << (8 * (sizeof...(I) - 1 - I))) | ...);
  }
  uint8_t fail_zero() noexcept {
    failed_ = true;
    return 0;
  }

  std::span<const uint8_t> data_{};
  size_t pos_ = 0;
  bool failed_ = false;
};

} // namespace sectab::detail
