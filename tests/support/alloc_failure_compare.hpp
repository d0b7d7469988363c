// Two ways of building the same thing compared under allocation failure: each build of the pair has
// its nth allocation failed, for every n, and both must give the same result every time.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "support/alloc_failure.hpp"

namespace sectab::test {

// Runs `reference()` and `candidate()` with their nth allocation failing, for n = 1, 2... until a
// run in which none failed, and expects equal results from both every time: the two allocate in the
// same order, and what one loses to a failure the other loses too. Returns how many allocations a
// whole build makes.
template <class Reference, class Candidate>
size_t expect_same_whichever_allocation_fails(Reference&& reference, Candidate&& candidate, size_t limit = 100000) {
  size_t n = 1;
  for (; n <= limit; ++n) {
    bool triggered = false;
    decltype(reference()) expected;
    {
      AllocFailure fail(n);
      expected = reference();
      triggered = fail.triggered();
    }
    {
      AllocFailure fail(n);
      EXPECT_EQ(candidate(), expected) << "allocation " << n << " failing";
      EXPECT_EQ(fail.triggered(), triggered) << "allocation " << n << " failing";
    }
    if (!triggered) break;
  }
  return n - 1;
}

} // namespace sectab::test
