// The message-text coder as a module reaches it: through the vector-call
// stubs of service-vector slots 300 and 301 in a booted supervisor.
#include <gtest/gtest.h>

#include <string>

#include "supervisor_harness.h"
#include "util_huffman.h"

ZYN_DECLARE_VECTOR_STUB(wzhuffc, 0, 300);
ZYN_DECLARE_VECTOR_STUB(wzhuffd, 0, 301);

namespace {

TEST(HuffmanVector, CodesAndExpandsThroughTheServiceVector) {
  const std::string text = "The file cannot be opened.       (7 blanks)";
  char coded[64];
  int32_t coded_length = -1;
  ASSERT_EQ(ZYN_VECTOR_STUB(wzhuffc, 0, 300)(text.data(), static_cast<int32_t>(text.size()), coded, &coded_length),
            0);
  EXPECT_LT(coded_length, static_cast<int32_t>(text.size()));
  char back[64];
  int32_t n = sizeof back;
  ASSERT_EQ(ZYN_VECTOR_STUB(wzhuffd, 0, 301)(coded, coded_length, back, &n), 0);
  EXPECT_EQ(std::string(back, static_cast<size_t>(n)), text);
  n = 10;
  EXPECT_EQ(ZYN_VECTOR_STUB(wzhuffd, 0, 301)(coded, coded_length, back, &n), WK_TEXT_DOES_NOT_FIT);
  EXPECT_EQ(n, 10);
}

}  // namespace
