// Candidate paths of the kernel library along one search list.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kernel_search.h"

namespace {

struct Candidates {
  std::vector<std::string> paths;  // "" marks a candidate skipped as too long
};

Candidates candidates_of(const std::string& list) {
  Candidates c;
  char path[kKernelPathBytes];
  bool fits = true;
  for (const char* cursor = list.c_str(); next_kernel_candidate(&cursor, path, &fits);)
    c.paths.push_back(fits ? path : "");
  return c;
}

struct Case {
  std::string list;
  std::vector<std::string> expected;
};

class KernelCandidates : public testing::TestWithParam<Case> {};

TEST_P(KernelCandidates, SplitsTheList) { EXPECT_EQ(candidates_of(GetParam().list).paths, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Lists, KernelCandidates,
    testing::Values(Case{"", {}}, Case{"/a", {"/a/qkrn.so"}}, Case{"/a:/b", {"/a/qkrn.so", "/b/qkrn.so"}},
                    // A leading ':' tries the root directory first.
                    Case{":/a", {"/qkrn.so", "/a/qkrn.so"}}, Case{":::/a", {"/qkrn.so", "/a/qkrn.so"}},
                    // A run of ':' inside the list separates two elements; a trailing run ends it.
                    Case{"/a::/b:", {"/a/qkrn.so", "/b/qkrn.so"}}, Case{":", {"/qkrn.so"}},
                    Case{"rel/dir", {"rel/dir/qkrn.so"}}));

TEST(KernelCandidatesLimits, OverlongElementIsSkippedNotTruncated) {
  // 1024 bytes hold at most 1015 bytes of directory ("/qkrn.so" and the terminator).
  std::string fitting(1015, 'd');
  std::string too_long(1016, 'e');
  Candidates c = candidates_of(too_long + ":" + fitting + ":/b");
  ASSERT_EQ(c.paths.size(), 3u);
  EXPECT_EQ(c.paths[0], "");
  EXPECT_EQ(c.paths[1], fitting + "/qkrn.so");
  EXPECT_EQ(c.paths[2], "/b/qkrn.so");
}

}  // namespace
