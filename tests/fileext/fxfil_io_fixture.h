// Shared pieces of the open-file tests: option records with test defaults,
// an open helper, and whole-file reads and writes of the scratch files.
#pragma once

#include <string>
#include <vector>

#include "fileext_fxfil_open.h"
#include "fxfil_fixture.h"

namespace fxfiltest {

// Options with the record length, format, mode and encodings a test names.
FxfilOpenOptions options(uint32_t mode, uint32_t record_format = FXFIL_RECFM_VARIABLE, int64_t lrecl = 256,
                         uint32_t buffered = 1, uint32_t file_encoding = 0, uint32_t session_encoding = 0);

std::string slurp(const std::string &path);
void spit(const std::string &path, const std::string &bytes);

class FxfilIoTest : public FxfilTest {
 protected:
  FxfilFile *open(const std::string &path, const FxfilOpenOptions &o, TKStatus *status) {
    std::u32string text = K(path);
    return fxfilopen(fx, text.data(), static_cast<int64_t>(text.size()), &o, nullptr, jnl.journal(), nullptr,
                     status);
  }
  // Opens and expects success.
  FxfilFile *must_open(const std::string &path, const FxfilOpenOptions &o) {
    TKStatus st = -1;
    FxfilFile *f = open(path, o, &st);
    EXPECT_EQ(st, TK_OK) << std::hex << st;
    EXPECT_NE(f, nullptr);
    return f;
  }
};

}  // namespace fxfiltest
