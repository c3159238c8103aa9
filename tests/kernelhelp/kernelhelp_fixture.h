// The kernel helpers' fixture: the test support's fake kernel installed as
// this program's kernel (Exported_TKHandle, through tkextent) for one test.
#pragma once
#include <gtest/gtest.h>

#include "fake_kernel.h"
#include "kernelhelp.h"

namespace khtest {

using zyntest::FakeKernel;
using zyntest::K;

class FakeKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Exported_TKHandle;
    tkextent(k.handle());
  }
  void TearDown() override { Exported_TKHandle = saved_; }
  FakeKernel k;

 private:
  TKHandle *saved_ = nullptr;
};

}  // namespace khtest
