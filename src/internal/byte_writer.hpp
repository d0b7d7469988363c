// Bounds-checked big-endian writer for generated sections and descriptor bodies.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace sectab::detail {

// Field helpers keep their meanings apart at the call sites.
// Unsigned results, so that shifting and or-ing them into a byte never mixes signedness.
constexpr unsigned flag(int b) noexcept {
  return b != 0 ? 1U : 0U;
} // any non-zero value is set
constexpr unsigned low_bit(uint64_t v) noexcept {
  return static_cast<unsigned>(v & 1U);
}
template <unsigned W> constexpr uint64_t field(uint64_t v) noexcept {
  static_assert(W > 0 && W < 64);
  return v & ((uint64_t{1} << W) - 1);
}

class ByteWriter {
public:
  ByteWriter() = default;
  explicit ByteWriter(std::span<uint8_t> window) noexcept : data_(window) {}

  // A 16-bit slot whose value is known only later: `set12` writes a 12-bit length under `high` bits.
  class Slot {
  public:
    Slot() = default;
    explicit Slot(uint8_t* p) noexcept : p_(p) {}
    void set12(size_t length, uint8_t high4) const noexcept {
      if (p_ == nullptr) return;
      p_[0] = static_cast<uint8_t>((static_cast<unsigned>(high4) << 4) | ((length >> 8) & 0x0FU));
      p_[1] = static_cast<uint8_t>(length & 0xFFU);
    }
    void set8(size_t value) const noexcept {
      if (p_ != nullptr) p_[0] = static_cast<uint8_t>(value);
    }

  private:
    uint8_t* p_ = nullptr;
  };

  void u8(uint64_t v) noexcept { put<1>(v); }
  void u16(uint64_t v) noexcept { put<2>(v); }
  void u24(uint64_t v) noexcept { put<3>(v); }
  void u32(uint64_t v) noexcept { put<4>(v); }
  void u40(uint64_t v) noexcept { put<5>(v); }
  // One bounds check and one block copy, whatever the length.
  void bytes(std::span<const uint8_t> src) noexcept {
    if (!room(src.size())) return;
    // An empty span may have no storage behind it, and memcpy wants valid pointers even for 0 bytes.
    if (!src.empty()) std::memcpy(data_.data() + pos_, src.data(), src.size());
    pos_ += src.size();
  }
  Slot slot16() noexcept {
    if (!room(2)) return Slot{};
    Slot s(data_.data() + pos_);
    pos_ += 2;
    return s;
  }
  Slot slot8() noexcept {
    if (!room(1)) return Slot{};
    Slot s(data_.data() + pos_);
    pos_ += 1;
    return s;
  }

  // Moves the write position back to `offset`, dropping what was written after it: an entry written
  // where it turns out not to belong is taken back whole. The latch stays as it was.
  void rewind(size_t offset) noexcept {
    assert(offset <= pos_ && "ByteWriter rewinds only backwards");
    if (offset < pos_) pos_ = offset;
  }

  uint8_t* position() const noexcept { return data_.data() + pos_; }
  size_t offset() const noexcept { return pos_; }
  size_t remaining() const noexcept { return data_.size() - pos_; }
  bool ok() const noexcept { return !failed_; }

private:
  bool room(size_t n) noexcept {
    if (n <= remaining()) return true;
    failed_ = true;
    assert(false && "ByteWriter overflow");
    return false;
  }
  // The width is a constant, so the stores unroll into N byte stores behind one bounds check.
  template <size_t N> void put(uint64_t v) noexcept {
    if (!room(N)) return;
    uint8_t* p = data_.data() + pos_;
    for (size_t i = 0; i < N; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (N - 1 - i)));
    pos_ += N;
  }

  std::span<uint8_t> data_{};
  size_t pos_ = 0;
  bool failed_ = false;
};

} // namespace sectab::detail
