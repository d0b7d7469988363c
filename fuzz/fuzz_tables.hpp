// Decoding of every descriptor of a table record with the codec of its tag, as a client reading
// the table would.
#pragma once

#include <cstdlib>

#include "../tests/descriptors/codecs.hpp"

namespace sectab_fuzz {

// Each descriptor of the list whose tag has a codec goes through its decoder: the decoder accepts
// it exactly when the codec's body rule does, and a second call gives back the record cached on
// the descriptor, which is released with it.
inline void decode_descriptors(sectab_descriptor_t* d) {
  for (; d != nullptr; d = d->p_next) {
    const sectab_test::Codec* c = sectab_test::find_codec(d->i_tag);
    if (c == nullptr) continue;
    const void* rec = c->decode(d);
    if ((rec != nullptr) != c->rule.accepts({d->p_data, d->i_length})) std::abort();
    if (rec != nullptr && (d->p_decoded != rec || c->decode(d) != rec)) std::abort();
  }
}

// Every descriptor list of a table: its own loop, then those of its entries (streams, transport
// streams, services or events), whichever the record has.
template <class Table> void decode_table_descriptors(Table& t) {
  auto entries = [](auto* e) {
    for (; e != nullptr; e = e->p_next) decode_descriptors(e->p_first_descriptor);
  };
  if constexpr (requires { t.p_first_descriptor; }) decode_descriptors(t.p_first_descriptor);
  if constexpr (requires { t.p_first_es; }) entries(t.p_first_es);
  if constexpr (requires { t.p_first_ts; }) entries(t.p_first_ts);
  if constexpr (requires { t.p_first_service; }) entries(t.p_first_service);
  if constexpr (requires { t.p_first_event; }) entries(t.p_first_event);
}

} // namespace sectab_fuzz
