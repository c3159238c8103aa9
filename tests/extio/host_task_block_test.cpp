// The host task block's scratch buffers: made together on first need, with
// their fixed sizes, kept for later calls, and given back at the task's end.
#include <gtest/gtest.h>

#include <cstring>

#include "extio_services.h"

namespace zyntest {
namespace {

TEST(HostTaskBlock, BuffersAreMadeOnceWithTheirSizesAndGivenBack) {
  hxtterm(nullptr);
  EXPECT_EQ(hx_task_block(nullptr), nullptr);
  ASSERT_EQ(hxtatcb(nullptr), 0);
  HostTaskBlock *b = hx_task_block(nullptr);
  ASSERT_NE(b, nullptr);
  const int32_t sizes[6] = {8097, 8097, 1025, 1025, 1025, 1025};
  char *first[6];
  for (int k = 0; k < 6; ++k) {
    ASSERT_NE(b->buffers[k], nullptr) << k;
    EXPECT_EQ(b->sizes[k], sizes[k]) << k;
    memset(b->buffers[k], 'x', static_cast<size_t>(b->sizes[k]));  // the whole buffer is writable
    first[k] = b->buffers[k];
  }
  ASSERT_EQ(hxtatcb(reinterpret_cast<void *>(1)), 0);
  EXPECT_EQ(hx_task_block(nullptr), b);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(b->buffers[k], first[k]) << "buffers are kept for the next need";
  hxtterm(nullptr);
  EXPECT_EQ(hx_task_block(nullptr), nullptr);
  hxtterm(nullptr);  // nothing left: nothing happens
  ASSERT_EQ(hxtatcb(nullptr), 0);
  hxtterm(nullptr);
}

}  // namespace
}  // namespace zyntest
