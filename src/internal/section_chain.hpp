// The section-chain writer of the generators that split a table over several sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "../psi.h"
#include "byte_writer.hpp"

namespace sectab::detail {

struct SectionHeader {
  uint8_t table_id;
  bool syntax_indicator;
  bool private_indicator;
  uint16_t extension;
  uint8_t version;
  int current_next;
};

// Owns the chain it builds until release(); the destructor frees everything on every other exit, so
// a generator that runs out of memory returns null with nothing left allocated.
class SectionChain {
public:
  static constexpr size_t kSectionSize = 1024;
  static constexpr size_t kCrcSize = 4;
  static constexpr size_t kLongHeaderSize = 8;
  static constexpr size_t kShortHeaderSize = 3;
  static constexpr uint8_t kMaxSectionNumber = 255;

  explicit SectionChain(const SectionHeader& h, size_t section_size = kSectionSize) noexcept
      : header_(h), size_(section_size) {}
  SectionChain(const SectionChain&) = delete;
  SectionChain& operator=(const SectionChain&) = delete;
  ~SectionChain() { sectab_DeletePSISections(head_); }

  // Opens the next section, numbered and linked after the current one, with its payload writer at
  // the first payload byte and bounded so that the CRC_32 always fits. False when out of memory,
  // and when the table would need a 257th section: section_number is 8 bits wide, and a wrapped
  // number would make a decoder take the first section for the whole table.
  bool open() noexcept {
    if (tail_ != nullptr && tail_->i_number == kMaxSectionNumber) {
      failed_ = true;
      return false;
    }
    sectab_psi_section_t* s = sectab_NewPSISection(static_cast<int>(size_));
    if (s == nullptr) return false;
    close_current();
    failed_ = failed_ || !writer_.ok();
    s->i_table_id = header_.table_id;
    s->b_syntax_indicator = header_.syntax_indicator ? 1 : 0;
    s->b_private_indicator = header_.private_indicator ? 1 : 0;
    s->i_extension = header_.extension;
    s->i_version = header_.version;
    s->b_current_next = header_.current_next;
    s->i_number = tail_ == nullptr ? 0 : static_cast<uint8_t>(tail_->i_number + 1);
    s->p_payload_start = s->p_data + header_size();
    s->p_payload_end = s->p_payload_start;
    (tail_ == nullptr ? head_ : tail_->p_next) = s;
    tail_ = s;
    const size_t end = size_ - (header_.syntax_indicator ? kCrcSize : 0);
    writer_ = ByteWriter(std::span<uint8_t>(s->p_data, end).subspan(header_size()));
    base_ = header_size();
    return true;
  }

  ByteWriter& payload() noexcept { return writer_; }
  // Write position of the current section counted from its table_id byte.
  size_t offset() const noexcept { return base_ + writer_.offset(); }
  // Takes the current section back to an earlier write position (counted as offset() counts).
  void rewind(size_t to) noexcept { writer_.rewind(to - base_); }
  size_t count() const noexcept { return tail_ == nullptr ? 0 : tail_->i_number + 1U; }
  bool ok() const noexcept { return !failed_ && writer_.ok(); }

  // Completes every section (section_length, last_section_number, header bytes, CRC_32) and hands
  // the chain over; null when a write overflowed or nothing was opened.
  sectab_psi_section_t* release() noexcept {
    close_current();
    if (!ok() || head_ == nullptr) return nullptr;
    for (sectab_psi_section_t* s = head_; s != nullptr; s = s->p_next) {
      s->i_last_number = tail_->i_number;
      sectab_BuildPSISection(s);
    }
    sectab_psi_section_t* chain = head_;
    head_ = tail_ = nullptr;
    return chain;
  }

private:
  size_t header_size() const noexcept { return header_.syntax_indicator ? kLongHeaderSize : kShortHeaderSize; }
  void close_current() noexcept {
    if (tail_ == nullptr) return;
    tail_->p_payload_end = tail_->p_data + offset();
    // section_length counts what follows byte 2, the CRC_32 of the long form included.
    tail_->i_length = static_cast<uint16_t>(offset() - kShortHeaderSize + (header_.syntax_indicator ? kCrcSize : 0));
  }

  SectionHeader header_;
  size_t size_;
  sectab_psi_section_t* head_ = nullptr;
  sectab_psi_section_t* tail_ = nullptr;
  ByteWriter writer_{};
  size_t base_ = 0;
  bool failed_ = false;
};

} // namespace sectab::detail
