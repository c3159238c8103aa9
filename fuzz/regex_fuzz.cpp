// The pattern compiler and matcher under fuzzing. The input is a pattern,
// a NUL, then a subject (no NUL: the pattern alone, searched in itself).
// The pattern is an exact-size block, so the compiler reads nothing past
// its length; the subject an exact-size zero-terminated block. Checked:
//  - a search answers 0 or 1; a match lies inside the searched characters,
//    and so does every group on it; no match leaves every group at -1;
//  - the same search again gives the same answer (the block keeps no state
//    that changes it);
//  - on short subjects, the search that remembers failed positions gives
//    what the plain backtracking search gives, whenever the plain one ends
//    within its budget.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "boot_regex.h"
#include "fuzz_buffers.h"
#include "regex_steps.h"

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

struct Answer {
  int32_t matched;
  int64_t start[RE_GROUPS];
  int64_t end[RE_GROUPS];
  bool operator==(const Answer &o) const {
    return matched == o.matched && memcmp(start, o.start, sizeof start) == 0 && memcmp(end, o.end, sizeof end) == 0;
  }
};

Answer search(const char *subject, ReProgram *p, zyn::boot::ReSearch *work) {
  Answer a{};
  a.matched = zyn::boot::re_execute_counted(subject, p, work);
  memcpy(a.start, p->group_start, sizeof a.start);
  memcpy(a.end, p->group_end, sizeof a.end);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zynfuzz::Blocks blocks;
  const auto *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  const size_t pattern_length = nul ? static_cast<size_t>(nul - data) : size;
  const char *pattern = static_cast<const char *>(blocks.copy(data, pattern_length));
  const uint8_t *subject_bytes = nul ? nul + 1 : data;
  const size_t subject_length = nul ? size - pattern_length - 1 : size;
  char *subject = blocks.zeroed(subject_length + 1);
  memcpy(subject, subject_bytes, subject_length);
  const int64_t searched = static_cast<int64_t>(strnlen(subject, RE_SUBJECT_LIMIT));

  auto *p = reinterpret_cast<ReProgram *>(blocks.zeroed(sizeof(ReProgram)));
  if (!zyn::boot::re_compile(p, pattern, static_cast<int64_t>(pattern_length))) return 0;

  zyn::boot::ReSearch work{zyn::boot::kReBackReferenceSteps, 0, false};
  const Answer first = search(subject, p, &work);
  REQUIRE(first.matched == 0 || first.matched == 1);
  for (int g = 0; g < RE_GROUPS; ++g) {
    if (!first.matched) {
      REQUIRE(first.start[g] == -1 && first.end[g] == -1);
    } else if (first.start[g] != -1 || first.end[g] != -1) {
      REQUIRE(0 <= first.start[g] && first.start[g] <= first.end[g] && first.end[g] <= searched);
    }
  }
  if (first.matched) REQUIRE(first.start[0] < searched || (first.start[0] == 0 && searched == 0));
  REQUIRE(p->subject_start == reinterpret_cast<uintptr_t>(subject));

  zyn::boot::ReSearch again{zyn::boot::kReBackReferenceSteps, 0, false};
  REQUIRE(search(subject, p, &again) == first);
  REQUIRE(again.spent == work.spent);

  if (searched <= 48) {
    zyn::boot::ReSearch plain{uint64_t{1} << 20, 0, false, false};
    const Answer reference = search(subject, p, &plain);
    if (!plain.spent && !work.spent) REQUIRE(reference == first);
  }
  return 0;
}
