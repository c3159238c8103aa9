// Peer tests of the transcoder stand-ins: every byte of every single-byte
// page and every code of every multi-byte page, converted through lxloc's
// pipelines, against the codec the page was generated from (glibc's iconv
// or ICU), in both directions, and random multi-byte text likewise.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <random>
#include <string>

#include "code_pages.h"
#include "mbcs_tables.h"
#include "real_kernel.h"

namespace nlstest {
namespace {

// A codec named "glibc:<name>" or "icu:<name>", converting whole buffers to
// and from UTF-16 big-endian; nullopt-like empty result and false on error.
class Reference {
 public:
  explicit Reference(const std::string &codec_name) {
    size_t colon = codec_name.find(':');
    kind_ = codec_name.substr(0, colon);
    name_ = codec_name.substr(colon + 1);
  }
  bool to_utf16(const std::string &in, std::string &out) const { return run(in, out, true); }
  bool from_utf16(const std::string &in, std::string &out) const { return run(in, out, false); }

 private:
  bool run(const std::string &in, std::string &out, bool decode) const {
    out.assign(4 * in.size() + 16, '\0');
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
    int32_t n = int32_t(dst - out.data());
    ucnv_close(utf16);
    ucnv_close(cnv);
    if (U_FAILURE(err)) return false;
    out.resize(size_t(n));
    return true;
  }
  std::string kind_, name_;
};

using CodePages = RealKernel;

// Every defined byte of a page decodes to the reference's code point, every
// undefined one to U+FFFD; every code point the page writes is written as
// the reference writes it.
TEST_F(CodePages, SingleBytePagesAgreeWithTheirReference) {
  int pages = 0;
  for (int id = 0; id < kSbcsIds; ++id) {
    const SbcsPage *page = sbcs_page(id);
    if (!page) continue;
    ++pages;
    Reference ref(page->codec);
    TranscodePipeline *dec = NLSTPCreate(nls, id, 24, 0, nullptr);
    TranscodePipeline *enc = NLSTPCreate(nls, 24, id, 0, nullptr);
    ASSERT_TRUE(dec && enc) << "id " << id;
    for (int b = 0; b < 256; ++b) {
      std::string byte(1, char(b)), expected;
      bool defined = ref.to_utf16(byte, expected) && expected.size() == 2;
      Result r = transcode(dec, byte);
      if (defined) {
        EXPECT_EQ(r, (Result{TK_OK, expected})) << page->codec << " byte " << b;
        std::string back;
        ASSERT_TRUE(ref.from_utf16(expected, back));
        EXPECT_EQ(transcode(enc, expected), (Result{TK_OK, back})) << page->codec << " byte " << b;
      } else {
        EXPECT_EQ(r, (Result{NLS_S_SUBSTITUTED, std::string("\xFF\xFD", 2)})) << page->codec << " byte " << b;
      }
    }
    // A character the page lacks becomes its substitution byte.
    EXPECT_EQ(transcode(enc, std::string("\x30\x42", 2)).rc, NLS_S_SUBSTITUTED) << page->codec;
    NLSTPDestroy(dec);
    NLSTPDestroy(enc);
  }
  EXPECT_GT(pages, 60);
}

// All codes of a multi-byte page, as single bytes, pairs and triples.
std::vector<std::string> all_codes(const MbcsTable *t) {
  std::vector<std::string> codes;
  for (int b = 0; b < 256; ++b) {
    if (t->single[b] < kMbcsLead) codes.push_back(std::string(1, char(b)));
    if (uint16_t row = t->lead_row[b])
      for (int tr = 0x40; tr < 0x100; ++tr)
        if (t->rows[(row - 1) * 192 + (tr - 0x40)] != kMbcsUndefined) codes.push_back({char(b), char(tr)});
  }
  if (t->three)
    for (int i = 0; i < 94 * 94; ++i)
      if (t->three[i] != kMbcsUndefined) codes.push_back({char(0x8F), char(0xA1 + i / 94), char(0xA1 + i % 94)});
  return codes;
}

const int kMbcsIds[] = {138, 136, 134, 140, 141, 125, 126, 123, 118};

TEST_F(CodePages, MultiBytePagesAgreeWithTheirReference) {
  for (int id : kMbcsIds) {
    const MbcsTable *t = mbcs_table(id);
    ASSERT_NE(t, nullptr) << id;
    Reference ref(t->codec);
    std::string text;
    for (const std::string &c : all_codes(t)) text += c;
    std::string expected, back;
    ASSERT_TRUE(ref.to_utf16(text, expected)) << t->codec;
    TranscodePipeline *dec = NLSTPCreate(nls, id, 24, 0, nullptr);
    TranscodePipeline *enc = NLSTPCreate(nls, 24, id, 0, nullptr);
    ASSERT_TRUE(dec && enc) << id;
    Result r = transcode(dec, text);
    EXPECT_EQ(r.rc, TK_OK) << t->codec;
    EXPECT_TRUE(r.out == expected) << t->codec << ": decoding differs";
    ASSERT_TRUE(ref.from_utf16(expected, back)) << t->codec;
    r = transcode(enc, expected);
    EXPECT_EQ(r.rc, TK_OK) << t->codec;
    EXPECT_TRUE(r.out == back) << t->codec << ": encoding differs";
    NLSTPDestroy(dec);
    NLSTPDestroy(enc);
  }
}

// Random text between two multi-byte pages and to kernel text, through the
// two-stage pipelines, against the reference's conversion through UTF-16.
TEST_F(CodePages, RandomMultiByteText) {
  std::mt19937 rng(7);
  for (int id : kMbcsIds) {
    const MbcsTable *t = mbcs_table(id);
    Reference from(t->codec);
    std::vector<std::string> codes = all_codes(t);
    for (int other : {138, 134, 126}) {
      // Pages of one alias group pass their bytes unchanged.
      if (!NLSNeedsTranscoding(nls, id, other)) continue;
      Reference to(mbcs_table(other)->codec);
      std::string text;
      for (int i = 0; i < 400; ++i) text += codes[rng() % codes.size()];
      std::string utf16;
      ASSERT_TRUE(from.to_utf16(text, utf16));
      TranscodePipeline *tp = NLSTPCreate(nls, id, other, 0, nullptr);
      ASSERT_NE(tp, nullptr);
      Result r = transcode(tp, text);
      NLSTPDestroy(tp);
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

}  // namespace
}  // namespace nlstest
