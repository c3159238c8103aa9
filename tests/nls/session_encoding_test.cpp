// The session encoding of a new instance follows the process codeset of the
// environment's locale. Each case runs the probe in a child process with
// its own locale variables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "fake_kernel.h"
#include "nls.h"
#include "keyword_trie.h"
#include "process.h"
#include "scratch_dir.h"

namespace {

struct Probe {
  std::string codeset;
  unsigned session = 0;
  int reported = -1;
};

Probe run_probe(const std::string &lc_all, const std::string &locpath) {
  zyntest::ProcessOptions options;
  options.env["LC_ALL"] = lc_all;
  options.env["LANG"] = std::nullopt;
  options.env["LC_CTYPE"] = std::nullopt;
  if (locpath.empty())
    options.env["LOCPATH"] = std::nullopt;
  else
    options.env["LOCPATH"] = locpath;
  zyntest::ProcessResult r = zyntest::run_program(zyntest::build_dir() + "/tests/nls/nls_session_probe", {}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Probe p;
  char codeset[128] = {0};
  if (sscanf(r.out.c_str(), "codeset=%127s session=%u reported=%d", codeset, &p.session, &p.reported) == 3)
    p.codeset = codeset;
  return p;
}

// What the keyword trie gives the C library's codeset name (upper-cased).
int32_t keyword_of(const std::string &codeset) {
  std::u32string key;
  for (char c : codeset) key += static_cast<char32_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return dalookup(key.data(), static_cast<int64_t>(key.size()), &ceikeyDA);
}

struct EncodingCase {
  const char *locale;   // LC_ALL
  const char *source;   // locale source and charmap it is compiled from; null: built into the C library
  const char *charmap;
  const char *codeset;  // nl_langinfo(CODESET) under it
  unsigned session;
  bool needs_gconv;     // its charset needs a gconv module of the C library
};

// Natively the probe uses the system's compiled locales (locales-all). An
// emulated target cannot read the host's locale archive (it is in the
// host's byte order), so its locales are compiled for it, in its byte order,
// into a folder named by LOCPATH. The target's C library has no gconv
// modules, so there a locale whose charset needs one cannot be loaded and
// the environment falls back to "C", as any process would.
std::string compile_for_target(const EncodingCase &c, const zyntest::ScratchDir &dir) {
  if (!zyntest::emulated() || !c.source) return "";
  zyntest::ProcessOptions host;
  host.emulate = false;
  host.limit = std::chrono::seconds(120);
  zyntest::ProcessResult r = zyntest::run_program(
      "/usr/bin/localedef", {"--big-endian", "--no-archive", "-c", "-i", c.source, "-f", c.charmap, dir / c.locale},
      host);
  EXPECT_EQ(access((dir / c.locale + "/LC_CTYPE").c_str(), R_OK), 0)
      << "localedef could not compile " << c.locale << " (package locales): " << r.err;
  return dir.path();
}

class SessionEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(SessionEncoding, FollowsTheProcessCodeset) {
  const EncodingCase &c = GetParam();
  zyntest::ScratchDir dir;
  Probe p = run_probe(c.locale, compile_for_target(c, dir));
  bool loadable = !(c.needs_gconv && zyntest::emulated());
  EXPECT_EQ(p.codeset, loadable ? c.codeset : "ANSI_X3.4-1968");
  EXPECT_EQ(p.session, loadable ? c.session : 28u);
  // The instance agrees with the C library's own answer, and reports a
  // codeset that names no encoding.
  int32_t v = keyword_of(p.codeset);
  bool known = v >= 1 && v <= 206;
  EXPECT_EQ(p.session, known ? static_cast<unsigned>(v) : 29u) << p.codeset;
  EXPECT_EQ(p.reported, known ? 0 : 1) << p.codeset;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, SessionEncoding,
    ::testing::Values(EncodingCase{"C", nullptr, nullptr, "ANSI_X3.4-1968", 28, false},
                      EncodingCase{"POSIX", nullptr, nullptr, "ANSI_X3.4-1968", 28, false},
                      EncodingCase{"C.UTF-8", "C", "UTF-8", "UTF-8", 20, false},
                      EncodingCase{"en_US", "en_US", "ISO-8859-1", "ISO-8859-1", 29, false},
                      EncodingCase{"de_DE@euro", "de_DE@euro", "ISO-8859-15", "ISO-8859-15", 40, false},
                      EncodingCase{"ja_JP.eucjp", "ja_JP", "EUC-JP", "EUC-JP", 134, true},
                      EncodingCase{"ru_RU.koi8r", "ru_RU", "KOI8-R", "KOI8-R", 29, true},  // not a keyword: reported
                      EncodingCase{"xx_NOWHERE.bogus", nullptr, nullptr, "ANSI_X3.4-1968", 28, false}));

}  // namespace
