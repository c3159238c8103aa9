// The encoding-name lookup under fuzzing: any kernel text of any length,
// with any name kind. A keyword is checked against a reference map read
// from the keyword list the trie is generated from; a name of another kind
// must be the row's field of that kind, compared without regard to case.
#include <fuzzer/FuzzedDataProvider.h>
#include <nls.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "fuzz_buffers.h"
#include "kernelhelp.h"
#include "rc_nls.h"

namespace {

// Turns each input into a name kind and a text, makes one lookup, then judges the answer by one of
// two oracles: the keywords() map, or field_is on the row the returned id leads to. Both compare
// against the same upper-cased copy of the text. A failed check aborts, which libFuzzer reports as
// a crash with its input.
#define REQUIRE(c) \
  do {             \
    if (!(c)) abort(); \
  } while (0)

// Keyword -> encoding id, from the generator's input.
const std::map<std::u32string, int32_t> &keywords() {
  // Read once, by the first input that draws the keyword kind, then shared by later inputs in the
  // process.
  static const std::map<std::u32string, int32_t> table = [] {
    std::map<std::u32string, int32_t> t;
    std::ifstream in(ZYN_SOURCE_DIR "/nls/data/encoding_keywords.txt");
    if (!in) abort();
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      // The line splits at its first blank, so "12 AB C" gives id 12 and the key "AB C".
      const size_t blank = line.find(' ');
      if (blank == std::string::npos) abort();
      const int32_t id = std::stoi(line.substr(0, blank));
      const std::string key = line.substr(blank + 1);
      // emplace keeps the first id if a keyword is listed twice.
      t.emplace(std::u32string(key.begin(), key.end()), id);
    }
    // A short or empty list stops here rather than showing up later as false lookup mismatches.
    if (t.size() < 1000) abort();
    return t;
  }();
  return table;
}

// Only the field is folded, so `upper` must arrive upper-cased. Comparing lengths first keeps the
// loop within the field's used part.
template <int N>
bool same(const NLSName<N> &field, const std::u32string &upper) {
  if (field.length != upper.size()) return false;
  for (size_t i = 0; i < upper.size(); ++i)
    if (tkzUpperChar(field.text[i]) != upper[i]) return false;
  return true;
}

// A kind without a case gives false, so a successful lookup with such a kind aborts in the caller.
bool field_is(const EncodingInfo &r, int32_t kind, const std::u32string &upper) {
  switch (kind) {
    case NLS_NAME_SHORT: return same(r.short_name, upper);
    case NLS_NAME_NAME: return same(r.name, upper);
    case NLS_NAME_DESCRIPTION: return same(r.description, upper);
    case NLS_NAME_LONG_DESCRIPTION: return same(r.long_description, upper);
    case NLS_NAME_IANA: return same(r.iana_name, upper);
    case NLS_NAME_CCSID: return same(r.ccsid, upper);
    case NLS_NAME_WINDOWS: return same(r.windows_cp, upper);
    case NLS_NAME_JAVA: return same(r.java_name, upper);
    default: return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  const int32_t kind = in.ConsumeIntegralInRange(-1, 10);
  std::u32string name;
  // Either branch can reach 60 characters, past the 50 at which a keyword is still expected to be
  // found.
  if (in.ConsumeBool()) {
    // Mostly the letters keywords are made of.
    for (char c : in.ConsumeRandomLengthString(60)) name += static_cast<char32_t>(static_cast<uint8_t>(c));
  } else {
    while (in.remaining_bytes() >= 4 && name.size() < 60) name += in.ConsumeIntegral<uint32_t>();
  }
  // No terminator follows the text, so the lookup has to stop by the length.
  const char32_t *text = static_cast<const char32_t *>(blocks.copy(name.data(), name.size() * sizeof(char32_t)));
  // A keyword miss must set the id to 0; starting from -7 exposes one left unwritten.
  int32_t id = -7;
  const TKStatus rc = NLSGetCei(nullptr, text, name.size(), kind, &id);
  REQUIRE(rc == TK_OK || rc == NLS_E_UNKNOWN_ENCODING);

  std::u32string upper = name;
  tkzstup(upper.data(), static_cast<int64_t>(upper.size()));
  if (kind == NLS_NAME_KEYWORD) {
    auto hit = keywords().find(upper);
    const bool expected = name.size() <= 50 && hit != keywords().end() && hit->second >= 1 && hit->second <= NLS_CEI_MAX;
    REQUIRE((rc == TK_OK) == expected);
    REQUIRE(id == (expected ? hit->second : 0));
  } else if (rc == TK_OK) {
    const EncodingInfo *row = nullptr;
    REQUIRE(NLSGetEncodingProperties(nullptr, id, &row) == TK_OK && row);
    // For these two ids the name may instead belong to the row at id + 1.
    const bool other_order = id == NLS_CEI_UCS2BE || id == NLS_CEI_UCS4BE;
    const EncodingInfo *le = nullptr;
    if (other_order) NLSGetEncodingProperties(nullptr, id + 1, &le);
    REQUIRE(field_is(*row, kind, upper) || (le && field_is(*le, kind, upper)));
  }
  return 0;
}
