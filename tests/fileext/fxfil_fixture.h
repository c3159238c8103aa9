// Shared fixture of the file extension tests: boots the stand-in kernel
// from the installation root (with lxloc, whose Latin-1 pipelines the
// extension needs), creates an instance in the test process, and restores
// the extension's host-call table after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fileext_fxfil.h"
#include "fileext_fxfil_files.h"
#include "fileext_fxfil_paths.h"
#include "fxfil_host.h"
#include "extension_kernel.h"
#include "rc_fxfil.h"
#include "rc_kernel.h"
#include "recording_journal.h"
#include "scratch_dir.h"

namespace fxfiltest {

using zyntest::K;

using zyntest::boot_extension_kernel;

// Native text of kernel text whose characters are all Latin-1.
std::string N(const char32_t *text, int64_t length);

// The current directory the extension sees while a test replaces it.
void fake_cwd(const std::string &dir);

class FxfilTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // bkfxfexpand_path of a path; the status in *status, the expansion as
  // native text (empty on failure).
  std::string expand(const std::u32string &path, TKStatus *status);
  std::string expand(const std::string &path, TKStatus *status) { return expand(K(path), status); }

  TKHandle *h = nullptr;
  FxfilExtension *fx = nullptr;
  zyntest::RecordingJournal jnl;
  zyntest::ScratchDir dir;
};

}  // namespace fxfiltest
