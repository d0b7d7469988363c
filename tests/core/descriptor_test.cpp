// Raw descriptor records: creation, release with their decoded forms, and the Add functions of the
// tables that append them.
#include "descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/alloc_failure.hpp"
#include "tables/cat.h"
#include "tables/pmt.h"

namespace {

using sectab::test::AllocFailure;
using sectab::test::for_each_allocation_failure;

std::vector<uint8_t> bytes_of(const sectab_descriptor_t& d) {
  return {d.p_data, d.p_data + d.i_length};
}

TEST(NewDescriptor, CopiesTheDataIntoABufferOfItsOwn) {
  uint8_t data[] = {'e', 'n', 'g', 0x01};
  sectab_descriptor_t* d = sectab_NewDescriptor(0x0A, sizeof data, data);
  ASSERT_NE(d, nullptr);
  data[0] = 'X'; // the record keeps its copy
  EXPECT_EQ(d->i_tag, 0x0A);
  EXPECT_EQ(d->i_length, 4);
  EXPECT_EQ(bytes_of(*d), (std::vector<uint8_t>{'e', 'n', 'g', 0x01}));
  EXPECT_EQ(d->p_next, nullptr);
  EXPECT_EQ(d->p_decoded, nullptr);
  sectab_DeleteDescriptors(d);
}

// Without data the buffer is left for the caller to fill, all i_length bytes of it (the address
// sanitizer checks that the writes stay inside it).
TEST(NewDescriptor, WithoutDataGivesAWritableBufferOfTheLength) {
  sectab_descriptor_t* d = sectab_NewDescriptor(0x48, 255, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->p_data, nullptr);
  EXPECT_EQ(d->i_length, 255);
  for (int i = 0; i < 255; ++i) d->p_data[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(d->p_data[254], 254);
  EXPECT_EQ(d->p_decoded, nullptr);
  EXPECT_EQ(d->p_next, nullptr);
  sectab_DeleteDescriptors(d);
}

// Table decoders add descriptors of length 0 like any other: the record must exist.
TEST(NewDescriptor, LengthZeroStillGivesARecord) {
  const uint8_t data[] = {0xAA};
  for (const uint8_t* p : {static_cast<const uint8_t*>(nullptr), data}) {
    sectab_descriptor_t* d = sectab_NewDescriptor(0x52, 0, p);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->i_tag, 0x52);
    EXPECT_EQ(d->i_length, 0);
    EXPECT_NE(d->p_data, nullptr);
    sectab_DeleteDescriptors(d);
  }
}

// Either allocation failing gives null with nothing left allocated (the leak checker of the
// sanitizer build sees the rest).
TEST(NewDescriptor, OutOfMemoryReturnsNull) {
  const uint8_t data[] = {1, 2, 3};
  const size_t runs = for_each_allocation_failure([&](const AllocFailure& fail) {
    sectab_descriptor_t* d = sectab_NewDescriptor(0x05, sizeof data, data);
    EXPECT_EQ(d == nullptr, fail.triggered());
    sectab_DeleteDescriptors(d);
  });
  EXPECT_EQ(runs, 2U); // the record and its buffer
}

TEST(DeleteDescriptors, NullDoesNothing) {
  sectab_DeleteDescriptors(nullptr);
}

// The decoded form hanging from a record is one heap block released with it; run under the leak
// checker, a form left behind fails the sanitizer build.
TEST(DeleteDescriptors, ReleasesTheWholeChainWithTheDecodedForms) {
  sectab_descriptor_t* head = sectab_NewDescriptor(0x0A, 4, reinterpret_cast<const uint8_t*>("fra\x01"));
  ASSERT_NE(head, nullptr);
  head->p_next = sectab_NewDescriptor(0x52, 0, nullptr);
  ASSERT_NE(head->p_next, nullptr);
  head->p_next->p_next = sectab_NewDescriptor(0x48, 3, reinterpret_cast<const uint8_t*>("abc"));
  ASSERT_NE(head->p_next->p_next, nullptr);
  head->p_next->p_decoded = std::malloc(64);
  head->p_next->p_next->p_decoded = std::malloc(300);
  ASSERT_NE(head->p_next->p_decoded, nullptr);
  sectab_DeleteDescriptors(head);
}

// The Add functions of every table share one shape: a copy appended at the tail, and null with the
// list unchanged when memory runs out.
class AddFunctions : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    sectab_InitPMT(&pmt_, 1, 0, 1, 0x100);
    es_ = sectab_PMTAddES(&pmt_, 0x1B, 0x101);
    ASSERT_NE(es_, nullptr);
    sectab_InitCAT(&cat_, 0, 1);
    const std::string which = GetParam();
    if (which == "PMTAddDescriptor") {
      add_ = [this](uint8_t t, uint8_t l, const uint8_t* d) { return sectab_PMTAddDescriptor(&pmt_, t, l, d); };
      head_ = [this] { return pmt_.p_first_descriptor; };
    } else if (which == "PMTESAddDescriptor") {
      add_ = [this](uint8_t t, uint8_t l, const uint8_t* d) { return sectab_PMTESAddDescriptor(es_, t, l, d); };
      head_ = [this] { return es_->p_first_descriptor; };
    } else {
      add_ = [this](uint8_t t, uint8_t l, const uint8_t* d) { return sectab_CATAddDescriptor(&cat_, t, l, d); };
      head_ = [this] { return cat_.p_first_descriptor; };
    }
  }
  void TearDown() override {
    sectab_EmptyPMT(&pmt_);
    sectab_EmptyCAT(&cat_);
  }

  std::vector<uint8_t> tags() {
    std::vector<uint8_t> out;
    for (const sectab_descriptor_t* d = head_(); d != nullptr; d = d->p_next) out.push_back(d->i_tag);
    return out;
  }

  sectab_pmt_t pmt_{};
  sectab_pmt_es_t* es_ = nullptr;
  sectab_cat_t cat_{};
  std::function<sectab_descriptor_t*(uint8_t, uint8_t, const uint8_t*)> add_;
  std::function<sectab_descriptor_t*()> head_;
};

TEST_P(AddFunctions, AppendCopiesAtTheTail) {
  const uint8_t data[] = {0x0B, 0x00, 0xE1, 0x00};
  sectab_descriptor_t* first = add_(0x09, sizeof data, data);
  sectab_descriptor_t* second = add_(0x52, 0, nullptr);
  sectab_descriptor_t* third = add_(0x05, 2, data);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(head_(), first);
  EXPECT_EQ(first->p_next, second);
  EXPECT_EQ(second->p_next, third);
  EXPECT_EQ(third->p_next, nullptr);
  EXPECT_NE(first->p_data, data);
  EXPECT_EQ(bytes_of(*first), (std::vector<uint8_t>{0x0B, 0x00, 0xE1, 0x00}));
  EXPECT_EQ(bytes_of(*third), (std::vector<uint8_t>{0x0B, 0x00}));
}

TEST_P(AddFunctions, OutOfMemoryReturnsNullAndLeavesTheListAlone) {
  const uint8_t data[] = {1, 2};
  ASSERT_NE(add_(0x05, sizeof data, data), nullptr);
  for (size_t nth : {1U, 2U}) {
    AllocFailure fail(nth);
    EXPECT_EQ(add_(0x48, sizeof data, data), nullptr);
    EXPECT_TRUE(fail.triggered());
  }
  EXPECT_EQ(tags(), (std::vector<uint8_t>{0x05}));
  ASSERT_NE(add_(0x0A, sizeof data, data), nullptr);
  EXPECT_EQ(tags(), (std::vector<uint8_t>{0x05, 0x0A}));
}

INSTANTIATE_TEST_SUITE_P(Tables, AddFunctions,
                         ::testing::Values("PMTAddDescriptor", "PMTESAddDescriptor", "CATAddDescriptor"));

} // namespace
