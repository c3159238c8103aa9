// A real stand-in kernel booted in the test process (through the test
// support's loader, without the kernel's own lxloc)
// with an lxloc instance of the test's own copy of the extension, so that the instance loads the real
// transcoder extensions through the kernel and the test can compare routine
// addresses with its own.
#pragma once
#include <gtest/gtest.h>
#include <nls.h>
#include <qkrn.h>

#include <string>
#include <vector>

#include "kernel_loader.h"
#include "recording_journal.h"

namespace nlstest {

using zyntest::K;
using zyntest::RecordingJournal;

class RealKernel : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Bytes converted by a pipeline's transcode routine into a target of
  // `cap` bytes (default: 8 times the source + 16).
  struct Result {
    TKStatus rc;
    std::string out;
    bool operator==(const Result &) const = default;
  };
  Result transcode(TranscodePipeline *tp, const std::string &src, size_t cap = 0);
  // The same with a stream state.
  Result stream(TranscodePipeline *tp, const std::string &src, TranscodeStreamState *st, size_t cap = 0);
  // The kernel's failure rules (QKRN_FAIL syntax); "" clears them.
  static TKStatus set_fail(const char *rules) { return zyntest::kernel_set_fail(rules); }
  // Successful loads of the named extension so far (the kernel's counter).
  static uint64_t load_count(const char *name) { return zyntest::kernel_load_count(name); }

  TKHandle *h = nullptr;
  NLSExtension *nls = nullptr;
  RecordingJournal journal;
};

// Bytes of kernel text (host order) and of big-endian units.
std::string kernel_bytes(const std::u32string &s);
std::string be16(const std::u16string &s);
std::string be32(const std::u32string &s);

}  // namespace nlstest
