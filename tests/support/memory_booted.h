// A fixture base: a global control block of the test's own with the memory
// manager pre-initialised on it (its heap pool ready), published for the
// length of a test and the previous anchor put back after it.
#pragma once
#include <gtest/gtest.h>

#include "base_gcb.h"
#include "memory_gcb.h"
#include "memory_services.h"

namespace zyntest {

class MemoryBootedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = v_global_gcb_anchor;
    gcb_.vm_gcb = &vm_;
    v_global_gcb_anchor = &gcb_;
    ASSERT_EQ(0, vminitbc());
    ASSERT_NE(nullptr, vm_.heap_pool);
  }
  void TearDown() override { v_global_gcb_anchor = saved_; }

  GCB *saved_ = nullptr;
  GCB gcb_{};
  VM_GCB vm_{};
};

}  // namespace zyntest
