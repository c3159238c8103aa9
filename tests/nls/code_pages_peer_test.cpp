// Peer tests of the transcoder stand-ins: every byte of every single-byte
// page and every code of every multi-byte page, converted through lxloc's
// pipelines, against the codec the page was generated from (glibc's iconv
// or ICU), in both directions; random text between pages; the ISO-2022
// forms on random text; and random ill-formed bytes, where the stand-ins
// must agree with the codec up to the codec's first error and go on past it.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <random>
#include <string>

#include "code_pages.h"
#include "mbcs_codes.h"
#include "real_kernel.h"

namespace nlstest {
namespace {

// A codec named "glibc:<name>" or "icu:<name>", converting whole buffers to
// and from UTF-16 big-endian. The result says whether the whole input was
// converted; the output holds what was converted before an error.
class Reference {
 public:
  explicit Reference(const std::string &codec_name) {
    std::string first = codec_name.substr(0, codec_name.find(" |"));
    size_t colon = first.find(':');
    kind_ = first.substr(0, colon);
    name_ = first.substr(colon + 1);
  }
  bool known() const { return kind_ == "glibc" || kind_ == "icu"; }
  bool to_utf16(const std::string &in, std::string &out) const { return run(in, out, true); }
  bool from_utf16(const std::string &in, std::string &out) const { return run(in, out, false); }

 private:
  bool run(const std::string &in, std::string &out, bool decode) const {
    out.assign(8 * in.size() + 16, '\0');
    if (kind_ == "glibc") {
      iconv_t cd = decode ? iconv_open("UTF-16BE", name_.c_str()) : iconv_open(name_.c_str(), "UTF-16BE");
      if (cd == iconv_t(-1)) return false;
      char *src = const_cast<char *>(in.data()), *dst = out.data();
      size_t ns = in.size(), nd = out.size();
      size_t r = iconv(cd, &src, &ns, &dst, &nd);
      if (r != size_t(-1)) r = iconv(cd, nullptr, nullptr, &dst, &nd);
      iconv_close(cd);
      out.resize(out.size() - nd);
      return r != size_t(-1) && ns == 0;
    }
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name_.c_str(), &err);
    if (U_FAILURE(err)) return false;
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    UConverter *utf16 = ucnv_open("UTF-16BE", &err);
    // ucnv_convertEx converts from its second converter into its first; the
    // page's converter stops at the first byte or character it lacks.
    const char *src = in.data();
    char *dst = out.data();
    ucnv_convertEx(decode ? utf16 : cnv, decode ? cnv : utf16, &dst, out.data() + out.size(), &src,
                   in.data() + in.size(), nullptr, nullptr, nullptr, nullptr, true, true, &err);
    out.resize(size_t(dst - out.data()));
    ucnv_close(utf16);
    ucnv_close(cnv);
    return !U_FAILURE(err);
  }
  std::string kind_, name_;
};

class CodePages : public RealKernel {
 protected:
  const MbcsTable *table(int id) { return mbcs_table(id, slots_, nls->pool); }
  TranscodePipeline *pipeline(int from, int to) {
    TranscodePipeline *tp = NLSTPCreate(nls, from, to, 0, nullptr);
    EXPECT_NE(tp, nullptr) << from << " -> " << to;
    if (tp) made_.push_back(tp);
    return tp;
  }
  void TearDown() override {
    for (TranscodePipeline *tp : made_) NLSTPDestroy(tp);
    RealKernel::TearDown();
  }

 private:
  const MbcsTable *slots_[kMbcsIds] = {};
  std::vector<TranscodePipeline *> made_;
};

std::string first_difference(const std::string &a, const std::string &b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  auto hex = [](const std::string &s, size_t at) {
    std::string out;
    char buf[4];
    for (size_t k = at >= 8 ? at - 8 : 0; k < s.size() && k < at + 12; ++k) {
      snprintf(buf, sizeof buf, "%02X", uint8_t(s[k]));
      out += buf;
      if (k + 1 == at) out += "|";
    }
    return out;
  };
  return "at " + std::to_string(i) + " of " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ": " +
         hex(a, i) + " vs " + hex(b, i);
}

std::string utf16_of(const std::u32string &text) {
  std::string out;
  for (char32_t c : text) {
    if (c > 0xFFFF) {
      c -= 0x10000;
      out += be16({char16_t(0xD800 | c >> 10), char16_t(0xDC00 | (c & 0x3FF))});
    } else {
      out += be16({char16_t(c)});
    }
  }
  return out;
}

// A page line's changes ("<codec> | 80=0080 | open ..."), applied to the
// code point of each byte as tools/nls_codec_oracles.py applies them.
void apply_changes(const std::string &codec_name, uint32_t table[256], const Reference &latin9_page) {
  size_t at = codec_name.find(" | ");
  while (at != std::string::npos) {
    size_t end = codec_name.find(" | ", at + 3);
    std::string c = codec_name.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
    if (c == "open") {
      std::swap(table[0x15], table[0x25]);
    } else if (c == "latin9") {
      for (uint32_t position : {0xA4u, 0xA6u, 0xA8u, 0xB4u, 0xB8u, 0xBCu, 0xBDu, 0xBEu}) {
        std::string out;
        ASSERT_TRUE(latin9_page.to_utf16(std::string(1, char(position)), out));
        for (int b = 0; b < 256; ++b)
          if (table[b] == position) table[b] = uint32_t(uint8_t(out[0]) << 8 | uint8_t(out[1]));
      }
    } else {
      table[std::stoi(c.substr(0, 2), nullptr, 16)] = uint32_t(std::stoi(c.substr(3), nullptr, 16));
    }
    at = end;
  }
}

// Every defined byte of a page decodes to the reference's code point, every
// undefined one to U+FFFD; every code point the page writes is written as
// the reference writes it (pages with changes: as their first byte). Pages
// of the system's own and of Python's codecs are compared with committed
// expectations instead (code_pages_expected_test.cpp).
TEST_F(CodePages, SingleBytePagesAgreeWithTheirReference) {
  int pages = 0;
  const Reference latin9_page("glibc:ISO-8859-15");
  for (int id = 0; id < kSbcsIds; ++id) {
    const SbcsPage *page = sbcs_page(id);
    if (!page) continue;
    Reference ref(page->codec);
    if (!ref.known()) continue;
    ++pages;
    const bool changed = std::string(page->codec).find(" | ") != std::string::npos;
    uint32_t want[256];
    for (int b = 0; b < 256; ++b) {
      std::string out;
      want[b] = ref.to_utf16(std::string(1, char(b)), out) && out.size() == 2
                    ? uint32_t(uint8_t(out[0]) << 8 | uint8_t(out[1]))
                    : 0xFFFD;
    }
    apply_changes(page->codec, want, latin9_page);
    TranscodePipeline *dec = pipeline(id, 24);
    TranscodePipeline *enc = pipeline(24, id);
    ASSERT_TRUE(dec && enc) << "id " << id;
    for (int b = 0; b < 256; ++b) {
      std::string byte(1, char(b)), expected = be16({char16_t(want[b])});
      Result r = transcode(dec, byte);
      if (want[b] != 0xFFFD) {
        EXPECT_EQ(r, (Result{TK_OK, expected})) << page->codec << " byte " << b;
        std::string back;
        if (changed) {
          for (int k = 0; k < 256; ++k)
            if (want[k] == want[b]) {
              back = std::string(1, char(k));
              break;
            }
        } else {
          ASSERT_TRUE(ref.from_utf16(expected, back));
        }
        EXPECT_EQ(transcode(enc, expected), (Result{TK_OK, back})) << page->codec << " byte " << b;
      } else {
        EXPECT_EQ(r, (Result{NLS_S_SUBSTITUTED, std::string("\xFF\xFD", 2)})) << page->codec << " byte " << b;
      }
    }
    // A character the page lacks becomes its substitution byte.
    EXPECT_EQ(transcode(enc, std::string("\x30\x42", 2)).rc, NLS_S_SUBSTITUTED) << page->codec;
  }
  EXPECT_GT(pages, 60);
}

// Every code of every multi-byte page decodes as the reference decodes it,
// and what it decodes to is written as the reference writes it.
TEST_F(CodePages, MultiBytePagesAgreeWithTheirReference) {
  for (int id : table_ids()) {
    const MbcsTable *t = table(id);
    ASSERT_NE(t, nullptr) << id;
    Reference ref(t->codec);
    std::string text;
    for (const std::string &c : all_codes(t)) text += c;
    std::string expected, back;
    ASSERT_TRUE(ref.to_utf16(text, expected)) << t->codec;
    TranscodePipeline *dec = pipeline(id, 24);
    TranscodePipeline *enc = pipeline(24, id);
    ASSERT_TRUE(dec && enc) << id;
    Result r = transcode(dec, text);
    EXPECT_EQ(r.rc, TK_OK) << t->codec;
    EXPECT_TRUE(r.out == expected) << t->codec << ": decoding differs " << first_difference(r.out, expected);
    ASSERT_TRUE(ref.from_utf16(expected, back)) << t->codec;
    r = transcode(enc, expected);
    EXPECT_EQ(r.rc, TK_OK) << t->codec;
    EXPECT_TRUE(r.out == back) << t->codec << ": encoding differs " << first_difference(r.out, back);
  }
}

// The characters the ISO-2022 form of an id writes, by the sets it uses.
std::u32string iso2022_characters(const MbcsTable *t) {
  std::u32string chars = U"\nABCxyz019 ,.~\\";
  auto rows_of = [&](const MbcsTable *set) {
    for (int lead = 0xA1; lead <= 0xFE; ++lead)
      for (int trail = 0xA1; trail <= 0xFE; ++trail)
        if (uint16_t row = set->lead_row[lead])
          if (char32_t v = set->rows[(row - 1) * 192 + (trail - 0x40)]; v != kMbcsNone) chars += v;
  };
  switch (t->form) {
    case MbcsForm::kIso2022Jp: rows_of(t->sets[0]); chars += U"\u00A5\u203E"; break;
    case MbcsForm::kJis7:
      rows_of(t->sets[0]);
      chars += U"\u00A5\u203E";
      for (char32_t k = 0xFF61; k <= 0xFF9F; ++k) chars += k;
      break;
    case MbcsForm::kIso2022Kr: rows_of(t->sets[0]); break;
    case MbcsForm::kIso2022CnGb: rows_of(t->sets[0]); break;
    default:
      rows_of(t->sets[1]);
      for (int i = 0; i < 94 * 94; ++i)
        if (char32_t v = t->sets[1]->planes[94 * 94 + i]; v != kMbcsNone && v <= 0xFFFF) chars += v;
      break;
  }
  return chars;
}

// Random text of an ISO-2022 form's sets, with line ends: written as the
// reference writes it and read back. No library here writes the CNS form
// of ISO-2022-CN; its text is read back by glibc's ISO-2022-CN, the form's
// reference.
TEST_F(CodePages, Iso2022FormsAgreeWithTheirReference) {
  std::mt19937 rng(2022);
  for (int id : iso2022_ids()) {
    const MbcsTable *t = table(id);
    ASSERT_NE(t, nullptr) << id;
    TranscodePipeline *dec = pipeline(id, 24);
    TranscodePipeline *enc = pipeline(24, id);
    ASSERT_TRUE(dec && enc) << id;
    const bool cns = t->form == MbcsForm::kIso2022CnCns;
    // ICU's JIS-7 writes a line end in the Roman set, where ISO-2022-JP (and
    // this writer) returns to ASCII first: what each writes is read by both.
    const bool jis7 = t->form == MbcsForm::kJis7;
    Reference ref(t->codec);
    std::u32string chars = iso2022_characters(t);
    if (jis7) {
      // The reference's JIS X 0208 differs from the set here (glibc's) in a
      // few vendor mappings (0x2141 U+FF5E, 0x2142 U+2225, 0x215D U+FF0D),
      // and writes what its set lacks through GB 2312: the texts keep to the
      // characters both write and read alike.
      std::erase_if(chars, [&](char32_t c) {
        const std::string one = utf16_of(std::u32string(1, c));
        std::string theirs, read;
        return !ref.from_utf16(one, theirs) || transcode(dec, theirs).out != one ||
               !ref.to_utf16(transcode(enc, one).out, read) || read != one;
      });
    }
    for (int round = 0; round < 20; ++round) {
      std::u32string text;
      for (int i = 0; i < 300; ++i) text += chars[rng() % chars.size()];
      const std::string utf16 = utf16_of(text);
      Result written = transcode(enc, utf16);
      ASSERT_EQ(written.rc, TK_OK) << id;
      std::string expected;
      if (!cns) {
        ASSERT_TRUE(ref.from_utf16(utf16, expected)) << t->codec;
        if (!jis7) {
          EXPECT_TRUE(written.out == expected) << t->codec << ": writing differs";
        }
      } else {
        expected = written.out;
      }
      if (jis7) {
        std::string ours_read;
        ASSERT_TRUE(ref.to_utf16(written.out, ours_read)) << t->codec;
        EXPECT_TRUE(ours_read == utf16) << t->codec << ": the reference reads what was written as another text "
                                        << first_difference(ours_read, utf16);
      }
      std::string read_back;
      ASSERT_TRUE(ref.to_utf16(expected, read_back)) << t->codec;
      EXPECT_TRUE(read_back == utf16) << t->codec << ": the reference reads another text";
      EXPECT_EQ(transcode(dec, expected), (Result{TK_OK, utf16})) << t->codec;
    }
  }
}

// The standard compression scheme: text of many scripts, and beyond the
// BMP, that ICU compresses is read back; what the stand-in writes (its own
// choice of modes, not ICU's) ICU reads back as the text.
TEST_F(CodePages, CompressionSchemeAgreesWithIcu) {
  std::mt19937 rng(6);
  const std::u32string chars = U"\nAbc 019~\t\u00E9\u00FF\u0100\u03B1\u0416\u05D0\u0627\u0915\u3042\u30AB\u4E00"
                               U"\u9F8D\uAC00\uFF21\uFFE5\U0001F600\U00020000\U0010FFFD";
  Reference icu("icu:SCSU");
  TranscodePipeline *dec = pipeline(162, 24);
  TranscodePipeline *enc = pipeline(24, 162);
  ASSERT_TRUE(dec && enc);
  for (int round = 0; round < 40; ++round) {
    std::u32string text;
    // Runs of one script, as text comes, and single characters between.
    while (text.size() < 200) {
      char32_t c = chars[rng() % chars.size()];
      for (int k = int(rng() % 12); k >= 0; --k) text += (c > 0x7F && c < 0xD800 && rng() % 2) ? c + (k % 16) : c;
    }
    const std::string utf16 = utf16_of(text);
    std::string compressed, read_back;
    ASSERT_TRUE(icu.from_utf16(utf16, compressed));
    EXPECT_EQ(transcode(dec, compressed), (Result{TK_OK, utf16})) << round;
    Result written = transcode(enc, utf16);
    ASSERT_EQ(written.rc, TK_OK) << round;
    ASSERT_TRUE(icu.to_utf16(written.out, read_back)) << round;
    EXPECT_TRUE(read_back == utf16) << round << " " << first_difference(read_back, utf16);
  }
}

// Random text between two multi-byte pages and to kernel text, through the
// two-stage pipelines, against the reference's conversion through UTF-16.
TEST_F(CodePages, RandomMultiByteText) {
  std::mt19937 rng(7);
  for (int id : table_ids()) {
    const MbcsTable *t = table(id);
    Reference from(t->codec);
    std::vector<std::string> codes = all_codes(t);
    for (int other : {138, 134, 126, 205, 129}) {
      // Pages of one alias group pass their bytes unchanged.
      if (!NLSNeedsTranscoding(nls, id, other)) continue;
      Reference to(table(other)->codec);
      std::string text;
      for (int i = 0; i < 400; ++i) text += codes[rng() % codes.size()];
      std::string utf16;
      ASSERT_TRUE(from.to_utf16(text, utf16));
      TranscodePipeline *tp = pipeline(id, other);
      ASSERT_NE(tp, nullptr);
      Result r = transcode(tp, text);
      // Characters the other page lacks come out as its substitution byte:
      // compare only where the reference converts the whole text.
      std::string expected;
      if (to.from_utf16(utf16, expected)) {
        EXPECT_EQ(r, (Result{TK_OK, expected})) << id << " -> " << other;
      } else {
        EXPECT_EQ(r.rc, NLS_S_SUBSTITUTED) << id << " -> " << other;
      }
    }
    TranscodePipeline *tk = NLSTPCreateToTKChar(nls, id, 0, nullptr);
    ASSERT_NE(tk, nullptr);
    std::string text;
    for (int i = 0; i < 400; ++i) text += codes[rng() % codes.size()];
    std::string utf16;
    ASSERT_TRUE(from.to_utf16(text, utf16));
    std::u32string kernel;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
      char32_t u = char32_t(uint8_t(utf16[i]) << 8 | uint8_t(utf16[i + 1]));
      if (u >= 0xD800 && u < 0xDC00) {
        char32_t w = char32_t(uint8_t(utf16[i + 2]) << 8 | uint8_t(utf16[i + 3]));
        u = 0x10000 + ((u & 0x3FF) << 10 | (w & 0x3FF));
        i += 2;
      }
      kernel += u;
    }
    EXPECT_EQ(transcode(tk, text), (Result{TK_OK, kernel_bytes(kernel)})) << id;
    NLSTPDestroy(tk);
  }
}

// Random bytes, mostly ill-formed: the stand-in reads what the reference
// reads up to the reference's first error, then substitutes and goes on to
// the end of the input, never writing more than the input can give.
TEST_F(CodePages, IllFormedBytesAgreeUpToTheFirstErrorAndGoOn) {
  std::mt19937 rng(41);
  std::vector<int> ids = table_ids();
  for (int id : converter_ids()) ids.push_back(id);
  for (int id : ids) {
    const MbcsTable *t = table(id);
    ASSERT_NE(t, nullptr) << id;
    Reference ref(t->codec);
    TranscodePipeline *dec = pipeline(id, 24);
    ASSERT_NE(dec, nullptr);
    std::vector<std::string> codes;
    if (!has_no_table(t->form)) codes = all_codes(t);
    for (int round = 0; round < 200; ++round) {
      // Valid codes with random bytes between them, or all random.
      std::string text;
      const int length = 1 + int(rng() % 40);
      while (int(text.size()) < length) {
        if (!codes.empty() && rng() % 3 == 0)
          text += codes[rng() % codes.size()];
        else
          text += char(rng() % 256);
      }
      std::string expected;
      const bool whole = ref.to_utf16(text, expected);
      Result r = transcode(dec, text);
      ASSERT_TRUE(r.rc == TK_OK || r.rc == NLS_S_SUBSTITUTED) << id << " rc " << std::hex << r.rc;
      ASSERT_LE(r.out.size(), 4 * text.size()) << id;
      if (whole && t->form == MbcsForm::kScsu) {
        // ICU passes over a reserved window byte and waits for another;
        // the stand-in reads it as U+FFFD: the same up to there.
        size_t bad = r.out.size();
        for (size_t i = 0; i + 1 < r.out.size(); i += 2)
          if (r.out.compare(i, 2, "\xFF\xFD") == 0) {
            bad = i;
            break;
          }
        EXPECT_EQ(r.out.compare(0, bad, expected, 0, bad), 0)
            << t->codec << " round " << round << " " << first_difference(r.out, expected);
      } else if (whole) {
        EXPECT_TRUE(r.out == expected) << t->codec << " round " << round << " " << first_difference(r.out, expected)
                                       << " input " << first_difference(text, "");
      } else {
        EXPECT_EQ(r.out.compare(0, expected.size(), expected), 0)
            << t->codec << " round " << round << " " << first_difference(r.out, expected) << " input "
            << first_difference(text, "");
        EXPECT_EQ(r.rc, NLS_S_SUBSTITUTED) << t->codec << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace nlstest
