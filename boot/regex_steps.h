// The matcher's work counted: the search behind re_execute with its step
// budget and step count open to the tests (a step is an item tried, a
// character a closure takes, a closure position, a word of known failures
// passed over).
#pragma once
#include <cstdint>

#include "boot_regex.h"

namespace zyn::boot {

// Steps a search of a program with back references may take: the
// positions such a program fails at depend on what its groups took, so
// they cannot be remembered, and a catastrophic pattern would otherwise run
// for hours. A search that spends them answers no match.
constexpr uint64_t kReBackReferenceSteps = uint64_t{1} << 22;

struct ReSearch {
  uint64_t budget;  // steps allowed where failures are not remembered; 0: no bound
  uint64_t steps;   // out: steps taken
  bool spent;       // out: the budget ran out (the answer is then 0)
  // False: nothing is remembered, as with back references (the plain
  // backtracking search, for comparison with the remembering one).
  bool remember = true;
};

int32_t re_execute_counted(const char *subject, ReProgram *program, ReSearch *work);

}  // namespace zyn::boot
