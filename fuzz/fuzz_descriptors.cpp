// Fuzz target: one descriptor, its tag from the first input byte and its body from the next ones (at
// most 255), through every decoder of the codec list; then the same body under each codec's own tag
// through that codec's decoder, so that every decoder meets every body; then the input bytes as a
// record of the tag's codec through its generator.
//
// - Only the decoder that serves the tag may accept a descriptor, and exactly when its body rule
//   holds.
// - Every record decoded is generated again, with and without its copy (for the generators that
//   attach one), and must give back the bytes that the decoder read (reserved bits set) and decode
//   to the same record; a record decoded in part (a truncated service descriptor) is not generated.
// - A record made of arbitrary bytes (the extended event's pointers set to a buffer of the target) is
//   either refused or generated into a body that its decoder accepts exactly when the body rule
//   does, and the record decoded from it generates the same body again: the generators never write
//   past the body they allocated nor read past the record, whatever counts and lengths it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/descriptors/codecs.hpp"

namespace {

using namespace sectab_test;

void check(bool ok) {
  if (!ok) std::abort();
}

void round_trip(const Codec& c, const sectab_descriptor_t& raw, const void* rec) {
  const auto regenerated = c.rule.regenerated(body_of(raw));
  if (!regenerated) return;
  const std::string decoded = c.describe(rec);

  sectab_descriptor_t* gen = c.generate(rec, 0);
  check(gen != nullptr);  // no allocation fails under the fuzzer, and a decoded record always fits
  check(gen->i_tag == c.tag && gen->p_decoded == nullptr && gen->p_next == nullptr);
  check(body_of(*gen) == with_reserved_bits(c, *regenerated));
  const void* again = c.decode(gen);
  check(again != nullptr && c.describe(again) == decoded);

  sectab_descriptor_t* dup = c.generate(rec, 1);
  check(dup != nullptr && (dup->p_decoded != nullptr) == c.duplicates);
  if (c.duplicates) {
    check(c.copy_matches(dup->p_decoded, rec));
    check(c.decode(dup) == dup->p_decoded);
  }
  check(body_of(*dup) == body_of(*gen));

  sectab_DeleteDescriptors(gen);
  sectab_DeleteDescriptors(dup);
}

// The descriptor of `tag` with `body`, through the decoder of `c`.
void decode_with(const Codec& c, uint8_t tag, const uint8_t* body, uint8_t length) {
  // The body lives in a heap block of exactly its length, so that a read past it is caught.
  sectab_descriptor_t* d = sectab_NewDescriptor(tag, length, body);
  if (d == nullptr) return;
  const void* rec = c.decode(d);
  if (!c.serves(tag)) {
    check(rec == nullptr && d->p_decoded == nullptr);
  } else {
    check((rec != nullptr) == c.rule.accepts({d->p_data, d->i_length}));
    if (rec == nullptr) {
      check(d->p_decoded == nullptr);
    } else {
      check(d->p_decoded == rec && c.decode(d) == rec);
      round_trip(c, *d, rec);
    }
  }
  sectab_DeleteDescriptors(d);
}

// Enough for any string length the extended event's record can state.
uint8_t g_strings[256];

// `flags` picks where the extended event's text points (bit 0) and whether a copy is asked for
// (bit 1).
void generate_from_bytes(const Codec& c, const uint8_t* data, size_t size, uint8_t flags) {
  // A heap block of exactly the record's size, so that a read past the record is caught.
  auto* rec = static_cast<uint8_t*>(std::calloc(1, c.record_size));
  if (rec == nullptr) return;
  std::memcpy(rec, data, size < c.record_size ? size : c.record_size);
  if (c.tag == 0x4e) {
    auto* r = reinterpret_cast<sectab_extended_event_dr_t*>(rec);
    for (size_t k = 0; k < 126; ++k) r->i_item_description[k] = r->i_item[k] = g_strings;
    r->i_text = (flags & 1) ? r->i_buffer : g_strings;
  }
  sectab_descriptor_t* gen = c.generate(rec, flags & 2);
  if (gen != nullptr) {
    check(gen->i_tag == c.tag);
    sectab_descriptor_t* fresh = sectab_NewDescriptor(gen->i_tag, gen->i_length, gen->p_data);
    check(fresh != nullptr);
    // A body that the decoder refuses is one that its rule refuses too (an ISO 639, VBI data,
    // teletext or subtitling descriptor of no entries, a VBI data body of one service without line
    // bytes); the generators of this list write no other.
    const void* decoded = c.decode(fresh);
    check((decoded != nullptr) == c.rule.accepts(body_of(*fresh)));
    if (decoded != nullptr) {
      sectab_descriptor_t* again = c.generate(decoded, 1);
      check(again != nullptr && body_of(*again) == body_of(*gen));
      sectab_DeleteDescriptors(again);
    }
    sectab_DeleteDescriptors(fresh);
    sectab_DeleteDescriptors(gen);
  }
  std::free(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t tag = data[0];
  const auto length = static_cast<uint8_t>(size - 1 < 255 ? size - 1 : 255);
  for (const Codec& c : codecs()) {
    decode_with(c, tag, data + 1, length);
    if (!c.serves(tag)) decode_with(c, c.tag, data + 1, length);
  }
  if (const Codec* c = find_codec(tag); c != nullptr) generate_from_bytes(*c, data + 1, size - 1, size > 1 ? data[1] : 0);
  return 0;
}
