// fxfil's path expansion under fuzzing: a path of kernel characters, a few
// environment variables whose values name one another, and a current
// directory, all from the input. The path is an exact-size block; the
// variables live in buffers of this program handed to the environment once
// (putenv), so no input grows the environment. Checked:
//  - every answer is 0 or a status the expansion gives; a refusal leaves no
//    result, a success a result of 1 to 1,023 characters that is absolute
//    (or a "~" form left as it stands, or begins as HOME does) and has no
//    trailing "/" but the root;
//  - references that fan out over one another end within the bound on the
//    bytes examined (a time-out fails the run);
//  - expand_env never writes past the end it is given.
#include <fuzzer/FuzzedDataProvider.h>
#include <qkrn.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileext_fxfil.h"
#include "fileext_fxfil_paths.h"
#include "fuzz_buffers.h"
#include "fuzz_kernel.h"
#include "fxfil_host.h"
#include "kernelhelp.h"
#include "nls.h"
#include "rc_fxfil.h"

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

constexpr int kVariables = 5;
constexpr size_t kValueRoom = 300;
// "ZFXn=" then the value; a lower-case name hides the variable.
char variables[kVariables][8 + kValueRoom];
std::string current_directory = "/w";

char *fake_getcwd(char *buffer, size_t size) {
  if (current_directory.size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  memcpy(buffer, current_directory.c_str(), current_directory.size() + 1);
  return buffer;
}

FxfilExtension *instance() {
  static FxfilExtension *fx = [] {
    TKHandle *h = zynfuzz::kernel(ZYN_FUZZ_EXTENSIONS);
    tkextent(h);
    NLSExtension *nls = lxloc(h, nullptr);
    if (!nls) abort();
    h->nls = nls;
    FxfilExtension *made = fxfil(h, nullptr);
    if (!made) abort();
    for (int v = 0; v < kVariables; ++v) {
      snprintf(variables[v], sizeof variables[v], "ZFX%d=", v);
      putenv(variables[v]);
    }
    zyn::fileext::fxfil_host().get_cwd = fake_getcwd;
    return made;
  }();
  return fx;
}

// Characters that mean something to the expansion, and some that do not.
const char32_t kAlphabet[] = U"$$$//..~ZFX01234_abZ\u00E9\u4E00";

std::u32string text_from(FuzzedDataProvider &in, size_t most) {
  std::u32string t;
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, most);
  for (size_t i = 0; i < n; ++i) {
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      t += U"$ZFX" + std::u32string(1, static_cast<char32_t>(U'0' + in.ConsumeIntegralInRange(0, kVariables - 1)));
    } else {
      t += kAlphabet[in.ConsumeIntegralInRange<size_t>(0, sizeof kAlphabet / sizeof(char32_t) - 2)];
    }
  }
  return t;
}

std::string native(const std::u32string &t) {
  std::string s;
  for (char32_t c : t) s += c < 0x100 ? static_cast<char>(c) : '?';
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FxfilExtension *fx = instance();
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  for (int v = 0; v < kVariables; ++v) {
    const std::string value = native(text_from(in, 40)).substr(0, kValueRoom - 1);
    variables[v][0] = in.ConsumeIntegralInRange(0, 5) == 0 ? 'z' : 'Z';  // hidden now and then
    memcpy(variables[v] + 5, value.c_str(), value.size() + 1);
  }
  current_directory = in.ConsumeBool() ? "/w/d" : "/" + native(text_from(in, 30));
  std::u32string path = text_from(in, 120);
  const auto *text = static_cast<const char32_t *>(blocks.copy(path.data(), path.size() * sizeof(char32_t)));
  const int64_t length = in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeIntegralInRange<int64_t>(-2, 2000)
                                                               : static_cast<int64_t>(path.size());
  if (length > static_cast<int64_t>(path.size()) && length <= FXFIL_PATH_MAX) return 0;  // past the block
  char32_t *out = reinterpret_cast<char32_t *>(1);
  int64_t out_length = -1;
  const TKStatus st = bkfxfexpand_path(fx, text, length, &out, &out_length);
  REQUIRE(st == TK_OK || st == FXFIL_E_PATH_LONG || st == FXFIL_E_FAILED || st == FXFIL_E_NO_PATH ||
          st == FXFIL_E_OS || st == TK_E_NOMEM);
  if (st != TK_OK) {
    REQUIRE(out == nullptr && out_length == 0);
  } else {
    REQUIRE(out != nullptr && out_length >= 1 && out_length < FXFIL_PATH_MAX);
    const char *home = getenv("HOME");
    REQUIRE(out[0] == U'/' || out[0] == U'~' || (home && out[0] == static_cast<uint8_t>(home[0])));
    REQUIRE(out_length == 1 || out[out_length - 1] != U'/');
    bkfxfexpand_path_free(fx->pool, out);
  }

  // The native helper with an end of the input's choosing.
  const std::string n = native(path);
  const size_t room = in.ConsumeIntegralInRange<size_t>(1, 200);
  char *destination = blocks.zeroed(room);
  const uint64_t written = expand_env(n.c_str(), destination, destination + room);
  REQUIRE(written < room && destination[written] == 0);
  return 0;
}
