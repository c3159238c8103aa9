/*
 * Gives each test its own kernel and extension instance and undoes replaced host calls afterwards,
 * so that none leaks into the next test. fake_cwd keeps the directory in a file-wide string which
 * the replacement call reads when the extension asks. expand copies the result before freeing it
 * and checks that a failure hands back no text.
 */
#include "fxfil_fixture.h"

#include <cerrno>
#include <cstring>

#include "kernelhelp.h"
#include "process.h"

namespace fxfiltest {

namespace {
std::string g_cwd;
char *fake_getcwd(char *buffer, size_t size) {
  if (g_cwd.size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  memcpy(buffer, g_cwd.c_str(), g_cwd.size() + 1);
  return buffer;
}
}  // namespace

std::string N(const char32_t *text, int64_t length) {
  std::string out;
  for (int64_t i = 0; i < length; ++i) out += static_cast<char>(text[i]);
  return out;
}

void fake_cwd(const std::string &dir) {
  g_cwd = dir;
  zyn::fileext::fxfil_host().get_cwd = fake_getcwd;
}

void FxfilTest::SetUp() {
  h = boot_extension_kernel();
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->nls, nullptr) << "lxloc was not loaded from " << zyntest::root_dir();
  fx = fxfil(h, jnl.journal());
  ASSERT_NE(fx, nullptr);
}

void FxfilTest::TearDown() {
  zyn::fileext::fxfil_host() = zyn::fileext::fxfil_host_defaults();
  // The extension goes before the kernel it was created from. Both tests for null allow for a
  // SetUp that stopped early.
  if (fx) {
    EXPECT_EQ(TK_OK, fxfildestroy(fx));
  }
  if (h) h->destroy(h);
}

std::string FxfilTest::expand(const std::u32string &path, TKStatus *status) {
  char32_t *out = nullptr;
  int64_t length = -1;
  *status = bkfxfexpand_path(fx, path.data(), static_cast<int64_t>(path.size()), &out, &length);
  std::string text = out ? N(out, length) : std::string();
  if (*status != TK_OK) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);
  }
  bkfxfexpand_path_free(fx->pool, out);
  return text;
}

}  // namespace fxfiltest
