// The host task block's and the path scratch block's buffers: made together
// on first need, with their fixed sizes, kept for later calls, and given
// back at the task's end. Without a task manager the program has one block
// of each kind.
#include <gtest/gtest.h>

#include <cstring>

#include "extio_services.h"
#include "host/host_internal.h"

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

TEST(HostTaskBlock, PathScratchBlockHasOneLongAndFiveShortBuffers) {
  vxtterm(nullptr);
  ASSERT_EQ(vxtatcb(nullptr), 0);
  ASSERT_EQ(hxtatcb(nullptr), 0);
  HostTaskBlock *paths = zyn::extio::path_scratch(nullptr);
  ASSERT_NE(paths, nullptr);
  const int32_t sizes[6] = {8097, 1025, 1025, 1025, 1025, 1025};
  for (int k = 0; k < 6; ++k) {
    ASSERT_NE(paths->buffers[k], nullptr) << k;
    EXPECT_EQ(paths->sizes[k], sizes[k]) << k;
    memset(paths->buffers[k], 'p', static_cast<size_t>(sizes[k]));
  }
  HostTaskBlock *host = hx_task_block(nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_NE(host, paths);
  ASSERT_EQ(vxtinit(nullptr), 0) << "blocks already made are kept";
  EXPECT_EQ(zyn::extio::path_scratch(nullptr), paths);
  EXPECT_EQ(hx_task_block(nullptr), host);
  EXPECT_EQ(vxtterm(nullptr), 0);
  EXPECT_EQ(hx_task_block(nullptr), nullptr) << "the end of the task gives both back";
  EXPECT_EQ(zyn::extio::path_scratch(nullptr), nullptr);
}

}  // namespace
}  // namespace zyntest
