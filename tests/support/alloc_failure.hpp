// Allocation-failure injection. The test binary is linked with -Wl,--wrap=malloc,--wrap=calloc, so
// every call to malloc or calloc made from code linked into it (the static library and the tests,
// not libc or libstdc++ internals) goes through __wrap_malloc or __wrap_calloc, which count it and
// fail it when armed; the binary's own nothrow operator new (the C++ interface's allocations) does
// the same.
//
//   {
//     AllocFailure fail(2);                   // the 2nd allocation from now returns null
//     sectab_psi_section_t* s = sectab_NewPSISection(1024);
//     EXPECT_TRUE(fail.triggered());
//     EXPECT_EQ(s, nullptr);
//   }                                         // disarmed again
//
// Stepping through every allocation of an operation: fail the 1st, then the 2nd, ... until a run in
// which no allocation was failed, i.e. the operation ran to its end. The operation must release
// whatever it obtained; ASan's leak checker reports what stays allocated.
//
//   int runs = for_each_allocation_failure([&](const AllocFailure& fail) {
//     sectab_psi_section_t* s = sectab_GenPATSections(&pat, 0);
//     EXPECT_EQ(s == nullptr, fail.triggered());
//     sectab_DeletePSISections(s);
//   });
//   EXPECT_EQ(runs, 4);   // the operation makes 4 allocations
//
// The census: with the environment variable SECTAB_ALLOC_CENSUS naming a file, the program appends
// to it at exit one line per call stack that allocated: the innermost return addresses as
// object:offset (offsets survive position-independent loading), a tab, how many allocations were
// made from that stack, a tab, how many of them were failed. scripts/alloc_census.py turns the file
// into source lines of the library.
#pragma once

#include <cstddef>

namespace sectab::test {

// Number of allocations made through the wrapper since the program started (failed ones included).
size_t allocation_count();

// While alive, the nth allocation from construction (n >= 1) returns null; with `and_after`, every
// later one does too. Guards do not nest.
class AllocFailure {
public:
  explicit AllocFailure(size_t nth, bool and_after = false);
  ~AllocFailure();
  AllocFailure(const AllocFailure&) = delete;
  AllocFailure& operator=(const AllocFailure&) = delete;

  // Whether at least one allocation was failed so far.
  bool triggered() const { return failed() > 0; }
  // How many allocations were failed so far.
  size_t failed() const;
  // How many allocations were requested since construction (failed ones included).
  size_t requested() const;

private:
  size_t start_;
};

// Runs op(const AllocFailure&) with the 1st allocation failing, then the 2nd, and so on, until a run
// in which no allocation failed. Returns the number of runs in which one did, which is the number
// of allocations of the successful run (when the operation allocates the same way every time).
template <class Op> size_t for_each_allocation_failure(Op&& op, size_t limit = 100000) {
  size_t n = 1;
  for (; n <= limit; ++n) {
    AllocFailure fail(n);
    op(static_cast<const AllocFailure&>(fail));
    if (!fail.triggered()) break;
  }
  return n - 1;
}

} // namespace sectab::test
