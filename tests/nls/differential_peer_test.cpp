// Differential tests of lxloc's pipelines against glibc's iconv (and ICU
// for the pages and forms glibc lacks), one encoding at a time:
//  - code points: every code point the reference writes is written as it
//    writes it and read back; every code of the page (and every code the
//    reference writes) is read as the reference reads it; stateful forms,
//    whose escape choices may differ, must read what the other writes;
//  - bytes: seeded random byte strings, mostly ill formed, read whole and in
//    pieces of 1, 2, 7 and 4,096 bytes through a stream. Where the reference
//    stops at a bad sequence the pipeline writes one U+FFFD and goes on
//    where ICU's converter resumes (glibc says where a bad sequence starts,
//    not where it ends); a stateful form is compared up to the reference's
//    first error only.
// Every difference must be one of the recorded choices in kExpected below;
// any other fails the test, and so does a recorded difference of code
// points or codes that a full sweep no longer meets. By default a seeded sample of each sweep runs (seconds);
// ZYN_DIFFERENTIAL=full runs every code point and 3,000 byte strings per
// encoding, ZYN_DIFFERENTIAL=show prints each difference found (both:
// "full,show").
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "code_pages.h"
#include "mbcs_codes.h"
#include "real_kernel.h"

// A namespace of its own: the peer tests are built as one unit.
namespace nlstest {
namespace differential {

constexpr char32_t kFFFD = 0xFFFD;

// ZYN_DIFFERENTIAL holds words: "full", "show" (either or both).
bool switch_set(const char *word) {
  const char *v = getenv("ZYN_DIFFERENTIAL");
  return v && strstr(v, word) != nullptr;
}
bool full_sweep() { return switch_set("full"); }
bool show_differences() { return switch_set("show"); }

// ---- The references ---------------------------------------------------------------
// What a reference made of some bytes: the characters before its first error
// and where that error is (npos: none, all was read).
struct Reading {
  std::u32string text;
  size_t error = std::string::npos;
};

std::u32string from_utf32be(const char *p, size_t n) {
  std::u32string out;
  for (size_t i = 0; i + 3 < n; i += 4)
    out += char32_t(uint8_t(p[i]) << 24 | uint8_t(p[i + 1]) << 16 | uint8_t(p[i + 2]) << 8 | uint8_t(p[i + 3]));
  return out;
}

std::u32string from_utf16(const UChar *p, size_t n) {
  std::u32string out;
  for (size_t i = 0; i < n; ++i) {
    char32_t u = p[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000)
      u = 0x10000 + ((u - 0xD800) << 10 | (p[++i] - 0xDC00));
    out += u;
  }
  return out;
}

// glibc's iconv or ICU by name ("glibc:<name>", "icu:<name>").
class Reference {
 public:
  explicit Reference(const std::string &codec) {
    const size_t colon = codec.find(':');
    icu_ = codec.substr(0, colon) == "icu";
    name_ = codec.substr(colon + 1);
    if (icu_) {
      UErrorCode err = U_ZERO_ERROR;
      cnv_ = ucnv_open(name_.c_str(), &err);
      if (U_FAILURE(err)) cnv_ = nullptr;
      if (cnv_) {
        ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
      }
    } else {
      to_ = iconv_open("UTF-32BE", name_.c_str());
      from_ = iconv_open(name_.c_str(), "UTF-32BE");
    }
  }
  ~Reference() {
    if (cnv_) ucnv_close(cnv_);
    if (to_ != iconv_t(-1)) iconv_close(to_);
    if (from_ != iconv_t(-1)) iconv_close(from_);
  }
  Reference(const Reference &) = delete;
  Reference &operator=(const Reference &) = delete;

  bool usable() const { return icu_ ? cnv_ != nullptr : to_ != iconv_t(-1) && from_ != iconv_t(-1); }

  Reading read(const std::string &in) {
    Reading r;
    if (icu_) {
      ucnv_resetToUnicode(cnv_);
      std::vector<UChar> out(2 * in.size() + 8);
      UChar *t = out.data();
      const char *s = in.data();
      UErrorCode err = U_ZERO_ERROR;
      ucnv_toUnicode(cnv_, &t, out.data() + out.size(), &s, in.data() + in.size(), nullptr, true, &err);
      r.text = from_utf16(out.data(), size_t(t - out.data()));
      if (U_FAILURE(err)) {
        char bad[32];
        int8_t len = sizeof bad;
        UErrorCode e2 = U_ZERO_ERROR;
        ucnv_getInvalidChars(cnv_, bad, &len, &e2);
        r.error = size_t(s - in.data()) - size_t(len);
      }
      return r;
    }
    iconv(to_, nullptr, nullptr, nullptr, nullptr);
    std::string out(4 * in.size() + 16, '\0');
    char *s = const_cast<char *>(in.data()), *t = out.data();
    size_t ns = in.size(), nt = out.size();
    size_t rc = iconv(to_, &s, &ns, &t, &nt);
    // A page that composes (1255, 1258) holds its last character back
    // until it is flushed, after an error too.
    iconv(to_, nullptr, nullptr, &t, &nt);
    r.text = from_utf32be(out.data(), out.size() - nt);
    if (rc == size_t(-1)) r.error = in.size() - ns;
    return r;
  }

  // The bytes of one character, or nothing when the reference has none.
  std::optional<std::string> write(char32_t cp) {
    std::string out(32, '\0');
    if (icu_) {
      ucnv_resetFromUnicode(cnv_);
      UChar u[2];
      int32_t n = 0;
      if (cp > 0xFFFF) {
        u[n++] = UChar(0xD800 + ((cp - 0x10000) >> 10));
        u[n++] = UChar(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        u[n++] = UChar(cp);
      }
      UErrorCode err = U_ZERO_ERROR;
      int32_t len = ucnv_fromUChars(cnv_, out.data(), int32_t(out.size()), u, n, &err);
      if (U_FAILURE(err) || len <= 0) return std::nullopt;
      out.resize(size_t(len));
      return out;
    }
    iconv(from_, nullptr, nullptr, nullptr, nullptr);
    const char in[4] = {char(cp >> 24), char(cp >> 16), char(cp >> 8), char(cp)};
    char *s = const_cast<char *>(in), *t = out.data();
    size_t ns = 4, nt = out.size();
    if (iconv(from_, &s, &ns, &t, &nt) == size_t(-1)) return std::nullopt;
    if (iconv(from_, nullptr, nullptr, &t, &nt) == size_t(-1)) return std::nullopt;
    out.resize(out.size() - nt);
    if (out.empty()) return std::nullopt;
    return out;
  }

  // ICU's length of the bad sequence the bytes begin with (0 when ICU reads
  // a character there; then the length of that character).
  size_t bad_length(const std::string &in) {
    ucnv_resetToUnicode(cnv_);
    UChar out[8];
    UChar *t = out;
    const char *s = in.data();
    UErrorCode err = U_ZERO_ERROR;
    // One character at most: the target has room for a pair and no more.
    ucnv_toUnicode(cnv_, &t, out + 2, &s, in.data() + in.size(), nullptr, true, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR || !U_FAILURE(err) || t != out) {
      // ICU read a character first: the bytes it took for it.
      ucnv_resetToUnicode(cnv_);
      for (size_t k = 1; k <= in.size() && k <= 4; ++k) {
        t = out, s = in.data(), err = U_ZERO_ERROR;
        ucnv_resetToUnicode(cnv_);
        ucnv_toUnicode(cnv_, &t, out + 8, &s, in.data() + k, nullptr, true, &err);
        if (!U_FAILURE(err) && t != out) return k;
      }
      return 1;
    }
    char bad[32];
    int8_t len = sizeof bad;
    UErrorCode e2 = U_ZERO_ERROR;
    ucnv_getInvalidChars(cnv_, bad, &len, &e2);
    return len > 0 ? size_t(len) : 1;
  }

 private:
  bool icu_ = false;
  std::string name_;
  UConverter *cnv_ = nullptr;
  iconv_t to_ = iconv_t(-1), from_ = iconv_t(-1);
};

// ---- Encodings under test ---------------------------------------------------------
enum class Shape { kSingleByte, kMultiByte, kStateful, kUnicode };

struct Encoding {
  int id;
  std::string codec;      // the reference
  std::string resync;     // ICU's converter that says where a bad sequence ends ("" : a single byte)
  Shape shape;
};

// The lxloc id of a Unicode form, its glibc name and ICU's.
struct UnicodeForm {
  int id;
  const char *glibc, *icu;
};
const UnicodeForm kUnicodeForms[] = {{20, "UTF-8", "UTF-8"},       {24, "UTF-16BE", "UTF-16BE"},
                                     {25, "UTF-16LE", "UTF-16LE"}, {26, "UTF-32BE", "UTF-32BE"},
                                     {27, "UTF-32LE", "UTF-32LE"}};

// ICU's converter for a glibc multi-byte page, to find where a bad sequence
// ends.
const std::map<std::string, std::string> kResync = {
    {"glibc:SJIS", "Shift_JIS"},   {"glibc:CP932", "windows-31j"}, {"glibc:EUC-JP", "EUC-JP"},
    {"glibc:EUC-KR", "EUC-KR"},    {"glibc:CP949", "windows-949"}, {"glibc:EUC-CN", "GB2312"},
    {"glibc:GBK", "GBK"},          {"glibc:BIG5", "Big5"},         {"glibc:CP950", "windows-950"},
    {"glibc:EUC-TW", "EUC-TW"},    {"glibc:GB18030", "GB18030"}};

std::vector<Encoding> encodings() {
  std::vector<Encoding> out;
  for (int id = 0; id < kSbcsIds; ++id) {
    const SbcsPage *p = sbcs_page(id);
    if (!p) continue;
    const std::string codec = p->codec;
    // Pages with the system's own changes, and those of Python's codecs and
    // OpenJDK's runtime, have their generators' checks and committed cases.
    if (codec.find(" |") != std::string::npos || (codec.rfind("glibc:", 0) && codec.rfind("icu:", 0))) continue;
    // One page stands for the rows that share it.
    bool seen = false;
    for (const Encoding &e : out) seen |= e.codec == codec;
    if (!seen) out.push_back({id, codec, "", Shape::kSingleByte});
  }
  const MbcsTable *slots[kMbcsIds] = {};
  (void)slots;
  for (int id : table_ids()) {
    const MbcsPageSource *s = mbcs_page_source(id);
    const std::string codec = s->codec;
    const bool shift = s->form == MbcsForm::kShift;
    auto r = kResync.find(codec);
    out.push_back({id, codec, r == kResync.end() ? "" : r->second, shift ? Shape::kStateful : Shape::kMultiByte});
  }
  for (int id : converter_ids()) out.push_back({id, mbcs_page_source(id)->codec, "", Shape::kStateful});
  for (const UnicodeForm &f : kUnicodeForms) out.push_back({f.id, std::string("glibc:") + f.glibc, f.icu, Shape::kUnicode});
  return out;
}

// ---- Differences and the recorded choices ------------------------------------------
// Kinds of difference, by their keys:
//   kWrite    a code point written otherwise (the code point);
//   kRead     a code read otherwise (the integer of its bytes, or for the
//             stateful forms the code point the reference wrote);
//   kBytes    random bytes read otherwise (the first two bytes of the bad
//             sequence the reference stopped at last before the
//             difference; kNoStop when it read on);
//   kResync   after a bad sequence the pipeline resumes elsewhere than ICU:
//             (its bytes << 16 | ICU's bytes << 8 | the second byte);
//   kNoLead   the same where the bad sequence begins with a byte that
//             begins no code of the page (the first byte in the low 8 bits);
//   kPieces   a stream in pieces reads otherwise than the whole (the size).
enum class Kind { kWrite, kRead, kBytes, kResync, kNoLead, kPieces };
const char *kind_name(Kind k) {
  static const char *const names[] = {"write", "read", "bytes", "resync", "no-lead", "pieces"};
  return names[int(k)];
}

// One difference: for kWrite the key is a code point, for kRead the code
// (the integer of its bytes), for kBytes the integer of the first four bytes
// where the pipeline and the reference part.
// The key of a byte difference where the reference read on without a stop.
constexpr uint32_t kNoStop = 0xFFFFFFFF;

struct Difference {
  int id;
  Kind kind;
  uint32_t key;
  std::string ours, theirs;
};

// A recorded choice: the differences of one encoding, kind and key range
// (and, where `theirs` is given, whose reference bytes hold that text).
struct Expected {
  int id;
  Kind kind;
  uint32_t first, last;
  const char *why;
  const char *theirs = nullptr;
};

// Texts shared by rows of several encodings.
constexpr const char *kComposes =
    "glibc reads a base letter and a following combining mark as one precomposed character and writes a "
    "precomposed character as the two; the page's table reads and writes a byte at a time, as ICU's does";
constexpr const char *kNoCodeBegins =
    "a byte that begins no code of glibc's page is one U+FFFD and the next byte is read on its own; ICU's "
    "converter takes it as the lead of an unassigned or user-defined code, with the next byte";
constexpr const char *kNoCodeTrails =
    "a lead byte followed by a byte that trails no code of glibc's page is one U+FFFD of the lead alone; ICU's "
    "table counts the byte as a trail byte of unassigned codes";
constexpr const char *kTrailElsewhere =
    "a lead byte followed by a byte that trails some code of the page is one U+FFFD of both bytes; ICU's table "
    "refuses that trail byte after this lead and reads it again";

constexpr const char *kJis0208Vendors =
    "JIS X 0208 as glibc maps it (0x2141 U+301C, 0x2142 U+2016, 0x215D U+2212, 0x2171-0x2172 U+00A2-U+00A3, "
    "0x224C U+00AC); ICU maps those cells to U+FF5E, U+2225, U+FF0D, U+FFE0-U+FFE2";

constexpr const char *kShiftControls =
    "shift-out, shift-in and ESC as characters are the substitution byte: written as they are they would shift or "
    "begin an escape sequence, as glibc's writers let them";

const Expected kExpected[] = {
    // Pages that compose: glibc's 1255 and 1258.
    {65, Kind::kWrite, 0, 0x10FFFF, kComposes},
    {65, Kind::kRead, 0x100, 0xFFFFFF, kComposes},
    {65, Kind::kBytes, 0, kNoStop, kComposes},
    {68, Kind::kWrite, 0, 0x10FFFF, kComposes},
    {68, Kind::kRead, 0x100, 0xFFFFFF, kComposes},
    {68, Kind::kBytes, 0, kNoStop, kComposes},
    // Where the reading resumes after a bad sequence (glibc does not say).
    {118, Kind::kNoLead, 0x010200, 0x0102FF, kNoCodeBegins},
    {119, Kind::kNoLead, 0x010200, 0x0102FF, kNoCodeBegins},
    {123, Kind::kNoLead, 0x010200, 0x0102FF, kNoCodeBegins},
    {125, Kind::kNoLead, 0x010200, 0x0102FF, kNoCodeBegins},
    {134, Kind::kNoLead, 0x010200, 0x0102FF, kNoCodeBegins},
    {136, Kind::kNoLead, 0x010200, 0x0102FF, kNoCodeBegins},
    {138, Kind::kNoLead, 0x010200, 0x0102FF, kNoCodeBegins},
    {140, Kind::kNoLead, 0x010200, 0x0102FF, kNoCodeBegins},
    {141, Kind::kNoLead, 0x010200, 0x0102FF, kNoCodeBegins},
    {118, Kind::kResync, 0x010280, 0x0102A0, kNoCodeTrails},  // Big5: 0x80-0xA0
    {123, Kind::kResync, 0x010280, 0x0102A0, kNoCodeTrails},
    {141, Kind::kResync, 0x010240, 0x010280, kNoCodeTrails},  // the gaps between UHC's trail ranges
    {141, Kind::kBytes, 0x00, 0xFF,
     "glibc's CP949 reports its one bad pair A2 E8 after the pair, as "
     "a stop at the byte that follows: at the end of the input, that stop has no byte of its own"},
    {119, Kind::kResync, 0x01028F, 0x01028F, kNoCodeTrails},  // EUC: 0x8F, 0xA0 and 0xFF
    {119, Kind::kResync, 0x0102A0, 0x0102A0, kNoCodeTrails},
    {119, Kind::kResync, 0x0102FF, 0x0102FF, kNoCodeTrails},
    {125, Kind::kResync, 0x0102A0, 0x0102A0, kNoCodeTrails},
    {125, Kind::kResync, 0x0102FF, 0x0102FF, kNoCodeTrails},
    {134, Kind::kResync, 0x0102A0, 0x0102A0, kNoCodeTrails},
    {134, Kind::kResync, 0x0102FF, 0x0102FF, kNoCodeTrails},
    {140, Kind::kResync, 0x0102A0, 0x0102A0, kNoCodeTrails},
    {140, Kind::kResync, 0x0102FF, 0x0102FF, kNoCodeTrails},
    {205, Kind::kResync, 0x0102FF, 0x0102FF, kNoCodeTrails},
    {119, Kind::kResync, 0x0201A1, 0x0201B0,
     "a plane code broken by its third or fourth byte is one U+FFFD for the bytes before the break (none of them "
     "ASCII); ICU's table reads the bytes after SS2 again"},
    {119, Kind::kResync, 0x0301A1, 0x0301B0,
     "a plane code broken by its fourth byte is one U+FFFD for the three bytes before it; ICU's table reads the "
     "bytes after SS2 again"},
    {134, Kind::kResync, 0x020100, 0x0201FF, kTrailElsewhere},
    {122, Kind::kResync, 0x020100, 0x0201FF, kTrailElsewhere},
    {137, Kind::kResync, 0x020100, 0x0201FF, kTrailElsewhere},
    {142, Kind::kResync, 0x020100, 0x0201FF, kTrailElsewhere},
    // ISO-2022-CN in its two forms: each writes its own sets only.
    {169, Kind::kWrite, 0, 0x10FFFF, "the GB form writes GB 2312 only; glibc writes CNS 11643 for what it lacks",
     "1B2429"},
    {169, Kind::kWrite, 0, 0x10FFFF, "the GB form writes GB 2312 only; glibc writes CNS 11643 plane 2 too",
     "1B242A"},
    {172, Kind::kWrite, 0, 0x10FFFF, "the CNS form writes CNS 11643 planes 1 and 2 only; glibc writes GB 2312 too",
     "1B242941"},
    {169, Kind::kRead, 0x7F, 0x7F, "DEL is a control, read as itself; glibc's ISO-2022-CN refuses it"},
    {172, Kind::kRead, 0x7F, 0x7F, "DEL is a control, read as itself; glibc's ISO-2022-CN refuses it"},
    {169, Kind::kBytes, 0x7F00, 0x7FFF, "DEL is a control, read as itself; glibc's ISO-2022-CN refuses it"},
    {172, Kind::kBytes, 0x7F00, 0x7FFF, "DEL is a control, read as itself; glibc's ISO-2022-CN refuses it"},
    // A control or a space in a double-byte run is itself, and the run goes
    // on after it; glibc stops there (ICU's JIS-7 likewise).
    {158, Kind::kBytes, 0x0000, 0x20FF, "a control or space in a double-byte run is itself"},
    {168, Kind::kBytes, 0x0000, 0x20FF, "a control or space in a double-byte run is itself"},
    {169, Kind::kBytes, 0x0000, 0x20FF, "a control or space in a double-byte run is itself"},
    {172, Kind::kBytes, 0x0000, 0x20FF, "a control or space in a double-byte run is itself"},
    // Shift-out, shift-in and ESC as characters are the substitution byte;
    // glibc writes them as they are, and what follows reads otherwise.
    {167, Kind::kWrite, 0x0E, 0x0F, kShiftControls},
    {167, Kind::kWrite, 0x1B, 0x1B, kShiftControls},
    {168, Kind::kWrite, 0x0E, 0x0F, kShiftControls},
    {168, Kind::kWrite, 0x1B, 0x1B, kShiftControls},
    {169, Kind::kWrite, 0x0E, 0x0F, kShiftControls},
    {169, Kind::kWrite, 0x1B, 0x1B, kShiftControls},
    {172, Kind::kWrite, 0x0E, 0x0F, kShiftControls},
    {172, Kind::kWrite, 0x1B, 0x1B, kShiftControls},
    // ISO-2022-KR writes KS X 1001 as the EUC-KR page does.
    {168, Kind::kWrite, 0x20A9, 0x20A9, "the won sign is KS X 1001's 0x235C, as glibc's EUC-KR writes it; glibc's "
     "ISO-2022-KR refuses it"},
    {168, Kind::kWrite, 0xE0000, 0xE007F, "a tag character is the substitution byte; glibc's writer leaves it out"},
    // JIS-7 against ICU, which writes the sets of ISO-2022-JP-2.
    {158, Kind::kWrite, 0, 0x10FFFF, "JIS X 0212 is read, not written", "1B242844"},
    {158, Kind::kWrite, 0, 0x10FFFF, "ICU writes GB 2312 (ISO-2022-JP-2), not read here", "1B2441"},
    {158, Kind::kWrite, 0, 0x10FFFF, "ICU writes KS C 5601 (ISO-2022-JP-2), not read here", "1B242843"},
    {158, Kind::kWrite, 0, 0x10FFFF, "ICU writes an ISO 8859 upper half (ISO-2022-JP-2), not read here", "1B2E"},
    {158, Kind::kWrite, 0, 0x10FFFF, "ICU's JIS X 0208 has NEC's row 13, glibc's (the set here) has not", "1B24422D"},
    {158, Kind::kRead, 0, 0x10FFFF, "ICU writes GB 2312 (ISO-2022-JP-2), not read here", "1B2441"},
    {158, Kind::kRead, 0, 0x10FFFF, "ICU writes KS C 5601 (ISO-2022-JP-2), not read here", "1B242843"},
    {158, Kind::kRead, 0, 0x10FFFF, "ICU writes an ISO 8859 upper half (ISO-2022-JP-2), not read here", "1B2E"},
    {158, Kind::kRead, 0, 0x10FFFF, "ICU's JIS X 0208 has NEC's row 13, glibc's (the set here) has not", "1B24422D"},
    // JIS X 0208's vendor mappings: glibc's (the set here) against ICU's.
    {158, Kind::kWrite, 0x2212, 0x2212, kJis0208Vendors},
    {158, Kind::kWrite, 0x2225, 0x2225, kJis0208Vendors},
    {158, Kind::kWrite, 0x301C, 0x301C, kJis0208Vendors},
    {158, Kind::kWrite, 0xFF0D, 0xFF0D, kJis0208Vendors},
    {158, Kind::kWrite, 0xFF5E, 0xFF5E, kJis0208Vendors},
    {158, Kind::kWrite, 0xFFE0, 0xFFE2, kJis0208Vendors},
    {158, Kind::kRead, 0x2225, 0x2225, kJis0208Vendors},
    {158, Kind::kRead, 0xFF0D, 0xFF0D, kJis0208Vendors},
    {158, Kind::kRead, 0xFF5E, 0xFF5E, kJis0208Vendors},
    {158, Kind::kRead, 0xFFE0, 0xFFE2, kJis0208Vendors},
    {158, Kind::kBytes, 0x1B00, 0x1BFF,
     "an escape that begins no sequence the form knows is the control ESC, as glibc reads it; ICU stops"},
    // The compression scheme against ICU.
    {162, Kind::kBytes, kNoStop, kNoStop,
     "a reserved window byte, and a lone surrogate given as a unit, are U+FFFD; ICU passes over the first and "
     "passes the second on"},
    {162, Kind::kPieces, 1, 4096,
     "of the windows beyond the BMP a stream carries one between pieces; another reads as U+FFFD"},
};

std::string hex(const std::string &s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) snprintf(b, sizeof b, "%02X", c), out += b;
  return out;
}
std::string cps(const std::u32string &s) {
  std::string out;
  char b[12];
  for (char32_t c : s) snprintf(b, sizeof b, "%s%04X", out.empty() ? "" : " ", unsigned(c)), out += b;
  return out;
}
uint32_t code_of(const std::string &bytes, size_t at = 0) {
  uint32_t v = 0;
  for (size_t i = at; i < bytes.size() && i < at + 4; ++i) v = v << 8 | uint8_t(bytes[i]);
  return v;
}

class Differential : public RealKernel {
 protected:
  void TearDown() override {
    for (TranscodePipeline *tp : made_) NLSTPDestroy(tp);
    RealKernel::TearDown();
  }
  TranscodePipeline *pipeline(int from, int to) {
    TranscodePipeline *tp = NLSTPCreate(nls, from, to, 0, nullptr);
    if (tp) made_.push_back(tp);
    return tp;
  }

  // The form the pipelines under test convert from and to: kernel text
  // (UTF-32 in the host's order), or UTF-16BE for the UTF-32 forms, which
  // kernel text would only copy.
  void choose_pivot(int id) { pivot16_ = id == 26 || id == 27; }
  TranscodePipeline *encoder(int id) {
    return pivot16_ ? pipeline(24, id) : NLSTPCreateFromTKChar(nls, id, 0, nullptr);
  }
  TranscodePipeline *decoder(int id) {
    return pivot16_ ? pipeline(id, 24) : NLSTPCreateToTKChar(nls, id, 0, nullptr);
  }
  std::string kernel(const std::u32string &s) const {
    if (!pivot16_) return kernel_bytes(s);
    std::u16string u;
    for (char32_t c : s)
      if (c > 0xFFFF)
        u += char16_t(0xD800 + ((c - 0x10000) >> 10)), u += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
      else
        u += char16_t(c);
    return be16(u);
  }
  std::u32string characters(const std::string &k) const {
    if (pivot16_) {
      std::vector<UChar> u;
      for (size_t i = 0; i + 1 < k.size(); i += 2) u.push_back(UChar(uint8_t(k[i]) << 8 | uint8_t(k[i + 1])));
      return from_utf16(u.data(), u.size());
    }
    std::u32string out;
    for (size_t i = 0; i + 3 < k.size(); i += 4) {
      char32_t c;
      memcpy(&c, k.data() + i, 4);
      out += c;
    }
    return out;
  }

  void note(const Difference &d) {
    size_t row = std::size(kExpected);
    for (size_t i = 0; i < std::size(kExpected) && row == std::size(kExpected); ++i) {
      const Expected &e = kExpected[i];
      if (e.id == d.id && e.kind == d.kind && d.key >= e.first && d.key <= e.last &&
          (!e.theirs || d.theirs.find(e.theirs) != std::string::npos))
        row = i;
    }
    if (show_differences())
      printf("%s: id %d %s %X ours [%s] reference [%s]\n", row < std::size(kExpected) ? "recorded" : "UNEXPECTED", d.id,
             kind_name(d.kind), d.key, d.ours.c_str(), d.theirs.c_str());
    if (row < std::size(kExpected)) {
      met_.insert(row);
      return;
    }
    if (++unexpected_ <= 20)
      ADD_FAILURE() << "id " << d.id << " " << kind_name(d.kind) << " " << std::hex << d.key << ": ours [" << d.ours
                    << "] reference [" << d.theirs << "]";
  }

  // Every code point of the sweep: all of them, or a seeded sample.
  std::vector<char32_t> code_points(int id, std::mt19937 &rng) const {
    std::vector<char32_t> out;
    if (full_sweep()) {
      for (char32_t c = 0; c <= 0x10FFFF; ++c) out.push_back(c);
      return out;
    }
    for (char32_t c = 0; c < 0x100; ++c) out.push_back(c);
    for (char32_t c : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0xFFFEu, 0xFFFFu, 0x10000u, 0x10FFFFu}) out.push_back(c);
    (void)id;
    for (int i = 0; i < 1500; ++i) out.push_back(char32_t(rng() % 0x10000));
    for (int i = 0; i < 300; ++i) out.push_back(char32_t(0x10000 + rng() % 0x100000));
    return out;
  }

  void sweep_code_points(const Encoding &e, Reference &ref, std::mt19937 &rng);
  void sweep_bytes(const Encoding &e, Reference &ref, std::mt19937 &rng);
  // The reading and, for each U+FFFD the reference's stop put in it, the
  // position of the bad sequence in the input.
  struct Expectation {
    std::u32string text;
    std::vector<std::pair<size_t, size_t>> stops;  // (index in text, position in input)
  };
  Expectation expected_reading(const Encoding &e, Reference &ref, Reference *resync, TranscodePipeline *dec,
                               const MbcsTable *table, const std::string &in);
  size_t our_skip(TranscodePipeline *dec, const std::string &rest, size_t likely);

  std::set<size_t> met_;
  int unexpected_ = 0;

 private:
  std::vector<TranscodePipeline *> made_;
  bool pivot16_ = false;
};

void Differential::sweep_code_points(const Encoding &e, Reference &ref, std::mt19937 &rng) {
  TranscodePipeline *enc = encoder(e.id);
  TranscodePipeline *dec = decoder(e.id);
  ASSERT_TRUE(enc && dec) << e.id;
  std::set<std::string> codes;
  for (char32_t cp : code_points(e.id, rng)) {
    const std::optional<std::string> theirs = ref.write(cp);
    const Result ours = transcode(enc, kernel(std::u32string(1, cp)));
    const bool ours_ok = ours.rc == TK_OK;
    if (e.shape == Shape::kStateful) {
      // Escape choices may differ: what the pipeline writes the reference
      // reads as it reads its own bytes, and the pipeline reads the
      // reference's bytes as the reference does.
      if (ours_ok != theirs.has_value()) {
        note({e.id, Kind::kWrite, cp, ours_ok ? hex(ours.out) : "-", theirs ? hex(*theirs) : "-"});
      } else if (ours_ok && ours.out != *theirs) {
        const Reading a = ref.read(ours.out), b = ref.read(*theirs);
        if (a.text != b.text || a.error != b.error)
          note({e.id, Kind::kWrite, cp, hex(ours.out) + " read as " + cps(a.text), hex(*theirs)});
      }
      if (theirs) {
        const Result back = transcode(dec, *theirs);
        const Reading r = ref.read(*theirs);
        const std::u32string want = r.error == std::string::npos ? r.text : r.text + kFFFD;
        if (characters(back.out) != want || (back.rc == TK_OK) != (r.error == std::string::npos))
          note({e.id, Kind::kRead, cp, cps(characters(back.out)), hex(*theirs) + " read as " + cps(r.text)});
      }
      continue;
    }
    if (ours_ok != theirs.has_value() || (theirs && ours.out != *theirs))
      note({e.id, Kind::kWrite, cp, ours_ok ? hex(ours.out) : "-", theirs ? hex(*theirs) : "-"});
    if (theirs) codes.insert(*theirs);
  }
  // Every code of the page and every code the reference wrote is read as
  // the reference reads it.
  if (e.shape == Shape::kMultiByte) {
    const MbcsTable *slots[kMbcsIds] = {};
    const MbcsTable *t = mbcs_table(e.id, slots, nls->pool);
    ASSERT_NE(t, nullptr);
    std::vector<std::string> all = all_codes(t);
    if (!full_sweep()) {
      std::shuffle(all.begin(), all.end(), rng);
      all.resize(std::min<size_t>(all.size(), 1500));
    }
    codes.insert(all.begin(), all.end());
  } else if (e.shape == Shape::kSingleByte) {
    for (int b = 0; b < 256; ++b) codes.insert(std::string(1, char(b)));
  }
  for (const std::string &code : codes) {
    const Reading theirs = ref.read(code);
    const Result ours = transcode(dec, code);
    const std::u32string mine = characters(ours.out);
    const bool ok_theirs = theirs.error == std::string::npos;
    const bool same = ok_theirs ? (ours.rc == TK_OK && mine == theirs.text) : mine == std::u32string(1, kFFFD);
    if (!same) note({e.id, Kind::kRead, code_of(code), cps(mine), ok_theirs ? cps(theirs.text) : "error"});
  }
}

// What a pipeline should read from bytes: the reference's characters, one
// U+FFFD for each sequence it stops at, going on where ICU resumes (a
// single-byte page: at the next byte).
// How many bytes the pipeline takes for the U+FFFD it writes at the start
// of `rest`: `likely` (ICU's choice) when its reading of `rest` is U+FFFD
// and its reading of what follows those bytes, else the least such k; 0
// when it writes no U+FFFD there.
size_t Differential::our_skip(TranscodePipeline *dec, const std::string &rest, size_t likely) {
  const std::u32string all = characters(transcode(dec, rest).out);
  if (all.empty() || all[0] != kFFFD) return 0;
  auto fits = [&](size_t k) {
    return k <= rest.size() && all.compare(1, std::u32string::npos, characters(transcode(dec, rest.substr(k)).out)) == 0;
  };
  if (fits(likely)) return likely;
  for (size_t k = 1; k <= 4; ++k)
    if (fits(k)) return k;
  return 0;
}

// What a pipeline should read from bytes: the reference's characters and
// one U+FFFD for each sequence it stops at. The reading resumes after the
// bytes the pipeline took for its U+FFFD; where ICU's converter would
// resume elsewhere, that is a difference of its own (kNoLead when the
// reference's page begins no code with the byte, else kBytes), so one
// choice of where to resume is not counted again in every character after
// it.
Differential::Expectation Differential::expected_reading(const Encoding &e, Reference &ref, Reference *resync,
                                                         TranscodePipeline *dec, const MbcsTable *table,
                                                         const std::string &in) {
  Expectation out;
  size_t at = 0;
  while (at < in.size()) {
    Reading r = ref.read(in.substr(at));
    out.text += r.text;
    if (r.error == std::string::npos) break;
    const size_t bad = at + r.error;
    out.stops.push_back({out.text.size(), bad});
    out.text += kFFFD;
    const std::string rest = in.substr(bad);
    const size_t theirs = resync ? std::max<size_t>(resync->bad_length(rest), 1) : 1;
    const size_t ours = our_skip(dec, rest, theirs);
    if (ours != theirs) {
      const bool no_lead = table && table->single[uint8_t(rest[0])] == kMbcsUndefined;
      const uint8_t which = no_lead ? uint8_t(rest[0]) : rest.size() > 1 ? uint8_t(rest[1]) : 0;
      note({e.id, no_lead ? Kind::kNoLead : Kind::kResync, uint32_t(ours << 16 | theirs << 8 | which),
            "resumes after " + std::to_string(ours) + " of " + hex(rest.substr(0, 6)),
            "after " + std::to_string(theirs)});
    }
    at = bad + (ours ? ours : theirs);
  }
  return out;
}

void Differential::sweep_bytes(const Encoding &e, Reference &ref, std::mt19937 &rng) {
  TranscodePipeline *dec = decoder(e.id);
  ASSERT_NE(dec, nullptr) << e.id;
  std::unique_ptr<Reference> resync;
  if (!e.resync.empty()) {
    resync = std::make_unique<Reference>("icu:" + e.resync);
    ASSERT_TRUE(resync->usable()) << e.resync;
  }
  std::vector<std::string> codes;
  const MbcsTable *slots[kMbcsIds] = {};
  const MbcsTable *table = e.shape == Shape::kMultiByte ? mbcs_table(e.id, slots, nls->pool) : nullptr;
  if (table) codes = all_codes(table);
  const int rounds = full_sweep() ? 3000 : 150;
  for (int round = 0; round < rounds; ++round) {
    // Valid codes with random bytes between them, or all random; now and
    // then a long text.
    std::string in;
    const size_t length = round % 50 == 49 ? 1024 + rng() % 4096 : 1 + rng() % 40;
    while (in.size() < length) {
      if (!codes.empty() && rng() % 3 == 0)
        in += codes[rng() % codes.size()];
      else
        in += char(rng() % 256);
    }
    const Result whole = transcode(dec, in);
    const std::u32string mine = characters(whole.out);
    ASSERT_TRUE(whole.rc == TK_OK || whole.rc == NLS_S_SUBSTITUTED) << e.id << " rc " << std::hex << whole.rc;
    // The same bytes in pieces through a stream read the same.
    for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(4096)}) {
      TranscodeStreamState st{};
      std::string streamed;
      size_t at = 0;
      TKStatus rc = TK_OK;
      while (at < in.size()) {
        const std::string part = in.substr(at, piece);
        Result r = stream(dec, part, &st);
        rc = r.rc;
        if (rc != TK_OK && rc != NLS_S_SUBSTITUTED && rc != NLS_S_CARRIED) break;
        streamed += r.out;
        at += part.size();
      }
      // What a stream still carries at the end is one bad character.
      if (rc == NLS_S_CARRIED) streamed += kernel(std::u32string(1, kFFFD));
      if (characters(streamed) != mine)
        note({e.id, Kind::kPieces, uint32_t(piece), "pieces: " + cps(characters(streamed)).substr(0, 200),
              "whole: " + cps(mine).substr(0, 200)});
    }
    Expectation expected;
    if (e.shape == Shape::kStateful) {
      // A stateful form is read afresh at a resumed position: compare up to
      // the reference's first error, and one U+FFFD there.
      const Reading r = ref.read(in);
      expected.text = r.text;
      if (r.error != std::string::npos) {
        expected.stops.push_back({expected.text.size(), r.error});
        expected.text += kFFFD;
        if (mine.compare(0, expected.text.size(), expected.text) == 0) continue;
      } else if (mine == expected.text) {
        continue;
      }
    } else {
      expected = expected_reading(e, ref, resync.get(), dec, table, in);
      if (mine == expected.text) continue;
    }
    // Where the two part, by the bad sequence the reference stopped at last
    // before it (its first two bytes); "no stop" when it read on.
    size_t i = 0;
    while (i < mine.size() && i < expected.text.size() && mine[i] == expected.text[i]) ++i;
    uint32_t key = kNoStop;
    size_t at = 0;
    for (const auto &[index, position] : expected.stops)
      if (index <= i) key = code_of(in.substr(position, 2)), at = position;
    note({e.id, Kind::kBytes, key,
          cps(mine.substr(i, 4)) + " at " + hex(in.substr(at, 8)) + (in.size() <= 64 ? " of " + hex(in) : ""),
          cps(expected.text.substr(i, 4))});
  }
}

TEST_F(Differential, EveryEncodingAgreesWithItsReferenceOrARecordedChoice) {
  for (const Encoding &e : encodings()) {
    Reference ref(e.codec);
    if (!ref.usable()) {
      ADD_FAILURE() << "no reference " << e.codec;
      continue;
    }
    std::mt19937 rng(uint32_t(e.id) * 7919u + 113u);
    choose_pivot(e.id);
    sweep_code_points(e, ref, rng);
    sweep_bytes(e, ref, rng);
  }
  EXPECT_EQ(unexpected_, 0) << "differences that are no recorded choice (the first 20 shown)";
  if (full_sweep()) {
    // Every code point and code is swept, so each recorded difference of
    // them must still be met; those of random bytes depend on the draw.
    for (size_t i = 0; i < std::size(kExpected); ++i)
      if (!met_.count(i) && (kExpected[i].kind == Kind::kWrite || kExpected[i].kind == Kind::kRead))
        ADD_FAILURE() << "recorded difference no longer met: id " << kExpected[i].id << " " << kExpected[i].why;
  }
}

}  // namespace differential
}  // namespace nlstest
