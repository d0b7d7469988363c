// The append cursor of the decoders: the lists it builds are the lists the Add functions build, item
// for item, on empty and on filled lists and whichever allocation fails on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "internal/byte_reader.hpp"
#include "internal/descriptor_loop.hpp"
#include "internal/heap.hpp"
#include "support/alloc_failure.hpp"
#include "support/alloc_failure_compare.hpp"
#include "support/descriptor_values.hpp"

namespace {

using sectab::detail::add_descriptor;
using sectab::detail::append_tail;
using sectab::detail::ByteReader;
using sectab::detail::DescriptorList;
using sectab::detail::TailCursor;
using sectab::detail::walk_descriptor_loop;
using namespace sectab::test;

struct Item {
  int value;
  Item* p_next;
};

Item* new_item(int value) {
  auto* item = static_cast<Item*>(std::malloc(sizeof(Item)));
  if (item == nullptr) std::abort();
  item->value = value;
  item->p_next = nullptr;
  return item;
}

std::vector<int> item_values(const Item* head) {
  std::vector<int> out;
  for (; head != nullptr; head = head->p_next) out.push_back(head->value);
  return out;
}

void release(Item* head) {
  while (head != nullptr) {
    Item* next = head->p_next;
    std::free(head);
    head = next;
  }
}

TEST(TailCursor, AppendsInOrderOnAnEmptyList) {
  Item* head = nullptr;
  TailCursor<Item> tail(head);
  for (int v = 1; v <= 4; ++v) EXPECT_EQ(tail.append(new_item(v))->value, v);
  EXPECT_EQ(item_values(head), (std::vector<int>{1, 2, 3, 4}));
  release(head);
}

TEST(TailCursor, StartsAfterTheItemsAlreadyListed) {
  Item* head = nullptr;
  append_tail(head, new_item(1));
  append_tail(head, new_item(2));
  TailCursor<Item> tail(head);
  tail.append(new_item(3));
  tail.append(new_item(4));
  // The Add functions, walking from the head, go on after what the cursor linked.
  append_tail(head, new_item(5));
  EXPECT_EQ(item_values(head), (std::vector<int>{1, 2, 3, 4, 5}));
  release(head);
}

TEST(TailCursor, ANullItemLeavesTheListAndTheCursorAsTheyAre) {
  Item* head = nullptr;
  TailCursor<Item> tail(head);
  EXPECT_EQ(tail.append(nullptr), nullptr);
  EXPECT_EQ(head, nullptr);
  tail.append(new_item(1));
  EXPECT_EQ(tail.append(nullptr), nullptr);
  tail.append(new_item(2));
  EXPECT_EQ(item_values(head), (std::vector<int>{1, 2}));
  release(head);
}

// Five descriptors, one of length 0, in a loop walked into a list that holds one already.
const Bytes kLoop = wire({{0x0A, {'e', 'n', 'g', 0x00}},
                          {0x52, {0x07}},
                          {0x48, {}},
                          {0x09, {0x0B, 0x00, 0xE5, 0x00}},
                          {0x5A, {0x01, 0x02}}});
const Bytes kFirst = {0x11, 0x22};

// The list the Add function shape builds: the first descriptor, then those of the loop one by one.
std::vector<Dr> built_with_add(const Bytes& loop) {
  sectab_descriptor_t* head = nullptr;
  add_descriptor(head, 0x05, static_cast<uint8_t>(kFirst.size()), kFirst.data());
  walk_descriptor_loop(
      ByteReader(loop.data(), loop.data() + loop.size()), 2,
      [&head](uint8_t tag, uint8_t length, const uint8_t* data) { add_descriptor(head, tag, length, data); });
  std::vector<Dr> out = values(head);
  sectab_DeleteDescriptors(head);
  return out;
}

std::vector<Dr> built_with_cursor(const Bytes& loop) {
  sectab_descriptor_t* head = nullptr;
  add_descriptor(head, 0x05, static_cast<uint8_t>(kFirst.size()), kFirst.data());
  DescriptorList list(head);
  walk_descriptor_loop(ByteReader(loop.data(), loop.data() + loop.size()), 2, list);
  std::vector<Dr> out = values(head);
  sectab_DeleteDescriptors(head);
  return out;
}

TEST(DescriptorList, GivesTheListOfTheAddFunctions) {
  const std::vector<Dr> expected = built_with_add(kLoop);
  ASSERT_EQ(expected.size(), 6U);
  EXPECT_EQ(built_with_cursor(kLoop), expected);
}

// Whichever allocation fails, the descriptor it belongs to is left out of both lists alike and the
// walk goes on with the next one.
TEST(DescriptorList, GivesTheListOfTheAddFunctionsWhicheverAllocationFails) {
  const size_t allocations = expect_same_whichever_allocation_fails([] { return built_with_add(kLoop); },
                                                                    [] { return built_with_cursor(kLoop); });
  EXPECT_EQ(allocations, 12U); // a record and a buffer for each of the six descriptors
}

} // namespace
