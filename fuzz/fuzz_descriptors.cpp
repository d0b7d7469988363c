// Fuzz target: one descriptor, its tag from the first input byte and its body from the next ones (at
// most 255), through every decoder of tags 0x02 to 0x0f. Only the decoder of the tag may accept it,
// and exactly when the length rule holds; every record decoded is generated again, with and without
// its copy, and must give the body back (reserved bits set) and decode to the same record.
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
  const std::string decoded = c.describe(rec);

  sectab_descriptor_t* gen = c.generate(rec, 0);
  check(gen != nullptr);  // no allocation fails under the fuzzer, and a decoded record always fits
  check(gen->i_tag == c.tag && gen->p_decoded == nullptr && gen->p_next == nullptr);
  check(body_of(*gen) == with_reserved_bits(c, body_of(raw)));
  const void* again = c.decode(gen);
  check(again != nullptr && c.describe(again) == decoded);

  sectab_descriptor_t* dup = c.generate(rec, 1);
  check(dup != nullptr && dup->p_decoded != nullptr);
  check(std::memcmp(dup->p_decoded, rec, c.record_size) == 0);
  check(c.decode(dup) == dup->p_decoded);
  check(body_of(*dup) == body_of(*gen));

  sectab_DeleteDescriptors(gen);
  sectab_DeleteDescriptors(dup);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t tag = data[0];
  const auto length = static_cast<uint8_t>(size - 1 < 255 ? size - 1 : 255);
  // The body lives in a heap block of exactly its length, so that a read past it is caught.
  sectab_descriptor_t* d = sectab_NewDescriptor(tag, length, data + 1);
  if (d == nullptr) return 0;
  const std::span<const uint8_t> body(d->p_data, d->i_length);
  for (const Codec& c : codecs()) {
    const void* rec = c.decode(d);
    if (c.tag != tag) {
      check(rec == nullptr);
      continue;
    }
    check((rec != nullptr) == c.rule.accepts(body));
    if (rec == nullptr) {
      check(d->p_decoded == nullptr);
      continue;
    }
    check(d->p_decoded == rec && c.decode(d) == rec);
    round_trip(c, *d, rec);
  }
  sectab_DeleteDescriptors(d);
  return 0;
}
