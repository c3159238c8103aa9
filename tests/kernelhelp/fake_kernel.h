// A kernel handle built by the test with operations of its own, so that the
// bridge routines can be checked word by word without a real kernel: each
// operation records what it was called with and answers what the test set.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "kernelhelp.h"

namespace khtest {

struct FakeKernel {
  TKHandle handle{};
  TKThreadBlock thread_block{};
  TKMemStats stats{};
  TKTracker tracker{};
  TKChildOps child_ops{};
  TKThread current{};       // what current_thread answers when has_current
  TKThread default_wait{};  // the handle's default wait object
  TKJournal journal{};
  TKPool pool{};
  bool has_current = false;

  // What the operations saw and answer.
  std::vector<std::string> calls;  // "op(args...)" in call order
  TKStatus answer = TK_OK;         // returned by every recording op
  void *waiter_seen = nullptr;     // first argument of the last wait
  int pool_allocations = 0;
  bool pool_refuses = false;
  unsigned char pool_block[256];

  FakeKernel();
};

// Installs a FakeKernel as this test program's kernel for one test.
class FakeKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Exported_TKHandle;
    tkextent(&k.handle);
  }
  void TearDown() override { Exported_TKHandle = saved_; }
  FakeKernel k;

 private:
  TKHandle *saved_ = nullptr;
};

// Kernel text from ASCII.
inline std::u32string K(const char *s) { return std::u32string(s, s + std::char_traits<char>::length(s)); }

}  // namespace khtest
