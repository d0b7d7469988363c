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

// The write position is kept as a pointer between the window's bounds: a byte store may alias any
// member, so the fewer members a write reads back, the shorter each write is.
class ByteWriter {
public:
  ByteWriter() = default;
  explicit ByteWriter(std::span<uint8_t> window) noexcept
      : begin_(window.data()), cur_(window.data()), end_(window.data() + window.size()) {}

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
    uint8_t* const p = cur_;
    if (!room(p, src.size())) return;
    // An empty span may have no storage behind it, and memcpy wants valid pointers even for 0 bytes.
    if (!src.empty()) std::memcpy(p, src.data(), src.size());
    cur_ = p + src.size();
  }
  // `n` bytes of `value` (reserved or stuffing bytes), behind one bounds check.
  void fill(size_t n, uint8_t value) noexcept {
    uint8_t* const p = cur_;
    if (!room(p, n)) return;
    if (n != 0) std::memset(p, value, n);
    cur_ = p + n;
  }
  // A tag, a length byte and `body`, behind one bounds check: the wire form of a descriptor.
  void tagged(uint8_t tag, std::span<const uint8_t> body) noexcept {
    assert(body.size() <= 0xFF && "a length byte counts at most 255 bytes");
    uint8_t* const p = cur_;
    if (!room(p, 2 + body.size())) return;
    p[0] = tag;
    p[1] = static_cast<uint8_t>(body.size());
    if (!body.empty()) std::memcpy(p + 2, body.data(), body.size());
    cur_ = p + 2 + body.size();
  }
  Slot slot16() noexcept { return take_slot(2); }
  Slot slot8() noexcept { return take_slot(1); }

  // Moves the write position back to `offset`, dropping what was written after it: an entry written
  // where it turns out not to belong is taken back whole. The latch stays as it was.
  void rewind(size_t to) noexcept {
    assert(to <= offset() && "ByteWriter rewinds only backwards");
    if (to < offset()) cur_ = begin_ + to;
  }

  uint8_t* position() const noexcept { return cur_; }
  size_t offset() const noexcept { return static_cast<size_t>(cur_ - begin_); }
  size_t remaining() const noexcept { return static_cast<size_t>(end_ - cur_); }
  bool ok() const noexcept { return !failed_; }

private:
  bool room(const uint8_t* p, size_t n) noexcept {
    if (n <= static_cast<size_t>(end_ - p)) return true;
    failed_ = true;
    assert(false && "ByteWriter overflow");
    return false;
  }
  Slot take_slot(size_t n) noexcept {
    uint8_t* const p = cur_;
    if (!room(p, n)) return Slot{};
    cur_ = p + n;
    return Slot(p);
  }
  // The width is a constant: the bytes are assembled first and stored as one block behind one
  // bounds check, which the compiler turns into a byte swap and a single store.
  template <size_t N> void put(uint64_t v) noexcept {
    uint8_t* const p = cur_;
    if (!room(p, N)) return;
    uint8_t be[N];
    for (size_t i = 0; i < N; ++i) be[i] = static_cast<uint8_t>(v >> (8 * (N - 1 - i)));
    std::memcpy(p, be, N);
    cur_ = p + N;
  }

  uint8_t* begin_ = nullptr;
  uint8_t* cur_ = nullptr;
  uint8_t* end_ = nullptr;
  bool failed_ = false;
};

} // namespace sectab::detail
