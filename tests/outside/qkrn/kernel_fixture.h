// Shared fixture of the qkrn tests: a kernel booted per test (through the
// test support's loader) with the QKRN_* controls the test chose.
#pragma once

#include <gtest/gtest.h>
#include <qkrn.h>

#include <map>
#include <string>

#include "kernel_loader.h"
#include "recording_journal.h"
#include "scoped_env.h"

namespace qkrntest {

using zyntest::K;
using zyntest::RecordingJournal;
using zyntest::ScopedEnv;
using Recorded = zyntest::Report;

inline const zyntest::KernelLibrary &library() { return zyntest::kernel_library(); }

inline TKHandle *boot(const std::map<std::string, std::string> &controls = {}, std::string *message = nullptr) {
  return zyntest::boot_kernel(controls, message);
}

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot({}); }
  void TearDown() override {
    if (h) {
      EXPECT_EQ(TK_OK, h->destroy(h));
    }
    h = nullptr;
  }
  void Boot(const std::map<std::string, std::string> &controls) {
    if (h) h->destroy(h);
    h = boot(controls);
    ASSERT_NE(nullptr, h);
  }
  TKHandle *h = nullptr;
};

}  // namespace qkrntest
