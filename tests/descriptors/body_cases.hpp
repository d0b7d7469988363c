// The tables of known bodies that the descriptor body tests are made of: a body and what its
// decoder makes of it, a record and the exact bytes its generator writes, records just within and
// beyond a generator's limits; with the few helpers that build them. Each test file states its
// cases and runs them through the checks here.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "descriptors/codecs.hpp"
#include "support/stderr_capture.hpp"

namespace sectab_test {

using Bytes = std::vector<uint8_t>;

// n bytes counting up from `first`.
inline Bytes counting(size_t n, uint8_t first) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// `part` n times over.
inline Bytes times(size_t n, const Bytes& part) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline std::string hex(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    s += buf;
  }
  return s.empty() ? "-" : s;
}

// A diagnostic line of the decoder named `component` ("dr_4d").
inline std::string line(const char* component, const std::string& text) {
  return std::string("libsectab error (") + component + " decoder): " + text + "\n";
}

// A raw descriptor released at the end of its scope, as a table's list would release it.
struct Descriptor {
  sectab_descriptor_t* d;
  Descriptor(uint8_t tag, const Bytes& body)
      : d(sectab_NewDescriptor(tag, static_cast<uint8_t>(body.size()), body.data())) {}
  explicit Descriptor(sectab_descriptor_t* generated) : d(generated) {}
  ~Descriptor() { sectab_DeleteDescriptors(d); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

template <class R> R zeroed() {
  R r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// A body through the decoder of its tag.
struct DecodeCase {
  const char* name;
  uint8_t tag;
  Bytes body;
  // The record's fields, or the diagnostic line when the decoder refuses the body.
  std::string expected;
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

inline void expect_decodes(const DecodeCase& k) {
  const Codec* c = find_codec(k.tag);
  ASSERT_NE(c, nullptr);
  Descriptor raw(k.tag, k.body);
  ASSERT_NE(raw.d, nullptr);
  sectab::test::StderrCapture cap;
  const void* rec = c->decode(raw.d);
  const std::string written = cap.text();
  if (rec != nullptr) {
    EXPECT_EQ(written, "");
    EXPECT_EQ(c->describe(rec), k.expected);
    EXPECT_EQ(raw.d->p_decoded, rec);
  } else {
    EXPECT_EQ(written, k.expected);
    EXPECT_EQ(raw.d->p_decoded, nullptr);
  }
}

// A record through its generator, which must write exactly `body` under `tag`.
struct GenerateCase {
  const char* name;
  std::function<sectab_descriptor_t*()> generate;
  uint8_t tag;
  Bytes body;
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const GenerateCase& c, std::ostream* os) {
  *os << c.name;
}

inline void expect_generates(const GenerateCase& k) {
  sectab::test::StderrCapture cap;
  Descriptor gen(k.generate());
  EXPECT_EQ(cap.text(), "");
  ASSERT_NE(gen.d, nullptr);
  EXPECT_EQ(gen.d->i_tag, k.tag);
  EXPECT_EQ(gen.d->i_length, k.body.size());
  EXPECT_EQ(hex(body_of(*gen.d)), hex(k.body));
  EXPECT_EQ(gen.d->p_next, nullptr);
  EXPECT_EQ(gen.d->p_decoded, nullptr);
}

// A record that would need a body over 255 bytes, or holds a count or number beyond its field or
// array, is refused with null and no message; the generator writes nothing past the body it
// allocated, reads nothing past the record (the sanitizer build shows both), and the record just
// within the limits is generated, with its copy attached.
struct Limit {
  const char* name;
  std::function<sectab_descriptor_t*()> within;
  size_t length_within;
  std::vector<std::function<sectab_descriptor_t*()>> beyond;
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const Limit& c, std::ostream* os) {
  *os << c.name;
}

inline void expect_limits(const Limit& k) {
  sectab::test::StderrCapture cap;
  {
    Descriptor gen(k.within());
    ASSERT_NE(gen.d, nullptr);
    EXPECT_EQ(gen.d->i_length, k.length_within);
    EXPECT_NE(gen.d->p_decoded, nullptr);
  }
  for (size_t i = 0; i < k.beyond.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record beyond the limits " << i);
    Descriptor gen(k.beyond[i]());
    EXPECT_EQ(gen.d, nullptr);
  }
  EXPECT_EQ(cap.text(), "");
}

// The test name of a case of any of these tables.
template <class Case> std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

} // namespace sectab_test
