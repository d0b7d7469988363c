// Extended event descriptor (ETSI EN 300 468, 6.2.15).
#include "descriptors/dr_4e.h"

#include <functional>
#include <iterator>

#include "internal/descriptor_codec.hpp"

using namespace sectab::detail;

namespace {

struct ExtendedEventCodec {
  using Record = sectab_extended_event_dr_t;
  static constexpr uint8_t kTag = 0x4e;
  static constexpr DecodeOrder kOrder = DecodeOrder::kBodyBeforeCache;
  // The numbers, the language code, length_of_items and text_length.
  static constexpr size_t kMinLength = 6;
  static constexpr size_t kMaxItems = std::size(Record{}.i_item);
  static constexpr size_t kBufferSize = sizeof Record{}.i_buffer;
  static constexpr unsigned kMaxNumber = 15;
  // A consistent 255-byte body holds at most 124 items and 249 string bytes: both always fit.
  static_assert((kMaxBodyLength - kMinLength) / 2 <= kMaxItems && kMaxBodyLength - kMinLength <= kBufferSize);

  // The strings go to i_buffer back to back, in wire order. A body whose items or text are not
  // consistent with it is refused rather than decoded in part: an item that runs past the item area,
  // an item area or a text that runs past the body. The bounds on the item count and on the buffer
  // only hold what a consistent body already guarantees.
  static bool fill(ByteReader& r, Record& rec) noexcept {
    const uint8_t numbers = r.u8();
    rec.i_descriptor_number = numbers >> 4;
    rec.i_last_descriptor_number = numbers & 0x0F;
    r.copy(rec.i_iso_639_code, sizeof rec.i_iso_639_code);
    rec.i_entry_count = 0;
    size_t used = 0;
    auto take_string = [&](ByteReader& from, uint8_t length, uint8_t*& start) {
      start = rec.i_buffer + used;
      if (length > kBufferSize - used || !from.copy(start, length)) return false;
      used += length;
      return true;
    };
    ByteReader items = r.take_exact(r.u8());
    if (!r.ok()) return false;
    while (items.remaining() > 0) {
      const auto k = static_cast<size_t>(rec.i_entry_count);
      if (k == kMaxItems) return false;
      rec.i_item_description_length[k] = items.u8();
      if (!take_string(items, rec.i_item_description_length[k], rec.i_item_description[k])) return false;
      rec.i_item_length[k] = items.u8();
      if (!items.ok() || !take_string(items, rec.i_item_length[k], rec.i_item[k])) return false;
      ++rec.i_entry_count;
    }
    const uint8_t text_length = r.u8();
    rec.i_text_length = text_length;
    // Bytes behind the text are ignored.
    return r.ok() && take_string(r, text_length, rec.i_text);
  }

  // Beyond the caller's limits (counts outside 0 to 126, numbers above 15, a negative text length,
  // a null pointer for a non-empty string) the record is refused like a body over 255 bytes.
  static size_t body_length(const Record& rec) noexcept {
    if (rec.i_entry_count < 0 || static_cast<size_t>(rec.i_entry_count) > kMaxItems || rec.i_text_length < 0 ||
        rec.i_descriptor_number > kMaxNumber || rec.i_last_descriptor_number > kMaxNumber ||
        (rec.i_text_length > 0 && rec.i_text == nullptr))
      return kUnfit;
    size_t length = kMinLength + static_cast<size_t>(rec.i_text_length);
    for (size_t k = 0; k < static_cast<size_t>(rec.i_entry_count); ++k) {
      if ((rec.i_item_description_length[k] > 0 && rec.i_item_description[k] == nullptr) ||
          (rec.i_item_length[k] > 0 && rec.i_item[k] == nullptr))
        return kUnfit;
      length += 2U + rec.i_item_description_length[k] + rec.i_item_length[k];
    }
    return length;
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u8(field<4>(rec.i_descriptor_number) << 4 | field<4>(rec.i_last_descriptor_number));
    w.bytes(rec.i_iso_639_code);
    const ByteWriter::Slot length_of_items = w.slot8();
    const size_t items_start = w.offset();
    for (size_t k = 0; k < static_cast<size_t>(rec.i_entry_count); ++k) {
      w.u8(rec.i_item_description_length[k]);
      w.bytes({rec.i_item_description[k], rec.i_item_description_length[k]});
      w.u8(rec.i_item_length[k]);
      w.bytes({rec.i_item[k], rec.i_item_length[k]});
    }
    length_of_items.set8(w.offset() - items_start);
    const auto text_length = static_cast<size_t>(rec.i_text_length);
    w.u8(text_length);
    w.bytes({rec.i_text, text_length});
  }

  // A pointer into the given record's own i_buffer (as every pointer of a decoded record is) would
  // leave the copy depending on that record's life: it is moved to the same place of the copy's
  // i_buffer, so that the copy is as self-contained as its source. Other pointers stay as they are.
  static void after_copy(const Record& from, Record& copy) noexcept {
    const uint8_t* begin = from.i_buffer;
    const uint8_t* end = begin + kBufferSize;
    auto repoint = [&](uint8_t*& p) {
      // std::less orders any two pointers, also those into unrelated objects.
      if (p == nullptr || std::less<const uint8_t*>{}(p, begin) || std::less<const uint8_t*>{}(end, p)) return;
      p = copy.i_buffer + (p - begin);
    };
    // Called once the record passed body_length, so the count is within the arrays; the entries
    // behind it are not looked at (a decoded record leaves them unset).
    for (size_t k = 0; k < static_cast<size_t>(copy.i_entry_count); ++k) {
      repoint(copy.i_item_description[k]);
      repoint(copy.i_item[k]);
    }
    repoint(copy.i_text);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_extended_event_dr_t*
sectab_DecodeExtendedEventDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<ExtendedEventCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenExtendedEventDr(const sectab_extended_event_dr_t* p_decoded,
                                                                     int b_duplicate) noexcept {
  return generate_descriptor<ExtendedEventCodec>(p_decoded, b_duplicate);
}
