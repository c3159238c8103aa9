// A real stand-in kernel booted in the test process (qkrn.so from the
// installation root, as the supervisor loads it, without its own lxloc)
// with an lxloc instance of the test's own copy of the extension, so that the instance loads the real
// transcoder extensions through the kernel and the test can compare routine
// addresses with its own.
#pragma once
#include <gtest/gtest.h>
#include <nls.h>
#include <qkrn.h>

#include <string>
#include <vector>

#include "fake_kernel.h"

namespace nlstest {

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
  static TKStatus set_fail(const char *rules);

  TKHandle *h = nullptr;
  NLSExtension *nls = nullptr;
  RecordingJournal journal;
};

// Bytes of kernel text (host order) and of big-endian units.
std::string kernel_bytes(const std::u32string &s);
std::string be16(const std::u16string &s);
std::string be32(const std::u32string &s);

}  // namespace nlstest
