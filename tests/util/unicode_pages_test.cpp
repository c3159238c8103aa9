// Every byte of every single-byte page against the codec it was taken from,
// read at run time: glibc's iconv and ICU (native only), with the changes the
// page list states applied to the codec's answer; and the from-Unicode
// pages as the inverse of the to-Unicode table.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util_transcoding.h"

namespace {

// Builds the expected 256 characters for each listed page by decoding one byte at a time through
// the codec named on its line, applies that line's changes in their written order, and compares
// the result with the table in kUnicodePages. A second test follows each defined character back
// through the from-Unicode pages, and a third pins single entries and shared or absent tables.
// U+FFFD stands for an undefined byte, while the decoders answer 0xFFFFFFFF for a codec that
// cannot be opened, so the two outcomes stay apart.
constexpr uint32_t kUndefined = 0xFFFD;

struct Line {
  std::vector<int> ids;
  std::string codec;
  std::vector<std::string> changes;
};

std::string trim(const std::string &s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Splits each line at '|' after dropping the text from '#' on: "1,2 | glibc:NAME | open | 9F=20AC"
// gives ids {1, 2}, codec "glibc:NAME" and two changes. A line must hold at least ids and a codec,
// since both are indexed directly. A file that cannot be opened gives an empty list.
std::vector<Line> page_list() {
  const char *root = getenv("ZYN_SOURCE_DIR");
  std::ifstream f(std::string(root ? root : ".") + "/util/data/unicode_pages.txt");
  std::vector<Line> lines;
  std::string text;
  while (std::getline(f, text)) {
    text = trim(text.substr(0, text.find('#')));
    if (text.empty()) continue;
    std::vector<std::string> fields;
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, '|');) fields.push_back(trim(field));
    Line l;
    std::stringstream ids(fields[0]);
    for (std::string id; std::getline(ids, id, ',');) l.ids.push_back(std::stoi(id));
    l.codec = fields[1];
    l.changes.assign(fields.begin() + 2, fields.end());
    lines.push_back(l);
  }
  return lines;
}

uint32_t glibc_decode(const std::string &name, uint8_t byte) {
  iconv_t cd = iconv_open("UCS-4BE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFFFFFF;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[16];
  char *ip = in, *op = reinterpret_cast<char *>(out);
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  // The stateful pages (Windows 1255, 1258) hold a letter back for a
  // combining mark until flushed.
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  // One character is four bytes of UCS-4, which leaves ol at 12 of 16. No output, or more than one
  // character, counts as undefined.
  if (r == static_cast<size_t>(-1) || sizeof out - ol != 4) return kUndefined;
  const uint32_t cp = static_cast<uint32_t>(out[0]) << 24 | out[1] << 16 | out[2] << 8 | out[3];
  // Table entries are 16 bits wide, so a character beyond them can only be expected as undefined.
  return cp < 0xFFFF ? cp : kUndefined;
}

uint32_t icu_decode(const std::string &name, uint8_t byte) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *c = ucnv_open(name.c_str(), &err);
  if (U_FAILURE(err)) return 0xFFFFFFFF;
  // With the stop callback an unmapped byte comes back as an error; ICU's default would put a
  // substitute character in its place.
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  UChar out[4];
  const char in[1] = {static_cast<char>(byte)};
  const int32_t n = ucnv_toUChars(c, out, 4, in, 1, &err);
  ucnv_close(c);
  if (U_FAILURE(err) || n != 1) return kUndefined;
  return out[0] < 0xFFFF ? out[0] : kUndefined;
}

TEST(UnicodePages, EveryByteAgainstTheCodec) {
  const std::vector<Line> lines = page_list();
  // Without this a missing list would leave the loop nothing to check and the test would pass.
  ASSERT_GT(lines.size(), 100u);
  int checked = 0;
  for (const Line &l : lines) {
    const bool glibc = l.codec.rfind("glibc:", 0) == 0, icu = l.codec.rfind("icu:", 0) == 0;
    if (!glibc && !icu) continue;  // Python's and the system's own pages: see the tables' own tests
    const std::string name = l.codec.substr(l.codec.find(':') + 1);
    uint32_t want[256];
    for (int b = 0; b < 256; ++b) {
      want[b] = glibc ? glibc_decode(name, static_cast<uint8_t>(b)) : icu_decode(name, static_cast<uint8_t>(b));
      ASSERT_NE(want[b], 0xFFFFFFFF) << l.codec << " is unknown here";
    }
    // Order matters: "ascii" replaces the whole table, so a single-byte change must follow it to
    // survive. A change such as "9F=20AC" is hexadecimal on both sides and sets want[0x9F] to
    // 0x20AC.
    for (const std::string &c : l.changes) {
      if (c == "open") std::swap(want[0x15], want[0x25]);
      else if (c == "ascii")
        for (int b = 0; b < 256; ++b) want[b] = b < 0xA0 ? static_cast<uint32_t>(b) : kUndefined;
      else if (c == "latin9") {
        // EBCDIC 924: the characters ISO 8859-15 puts where ISO 8859-1 has
        // these, at the bytes EBCDIC 1047 gives them.
        for (uint32_t position : {0xA4u, 0xA6u, 0xA8u, 0xB4u, 0xB8u, 0xBCu, 0xBDu, 0xBEu}) {
          // The search is by character, not by byte: 0xA4 is U+20AC in ISO 8859-15, so whichever
          // entry holds 0x00A4 becomes 0x20AC. None of the eight new characters is itself in the
          // list, so no later round rewrites one.
          const uint32_t latin9 = glibc_decode("ISO-8859-15", static_cast<uint8_t>(position));
          for (uint32_t &w : want)
            if (w == position) w = latin9;
        }
      } else if (c.size() > 3 && c[2] == '=')
        want[std::stoi(c.substr(0, 2), nullptr, 16)] = static_cast<uint32_t>(std::stoi(c.substr(3), nullptr, 16));
    }
    for (int id : l.ids) {
      const uint8_t *to = kUnicodePages[id].to;
      ASSERT_NE(to, nullptr) << id;
      for (int b = 0; b < 256; ++b)
        EXPECT_EQ(static_cast<uint32_t>(to[2 * b] << 8 | to[2 * b + 1]), want[b]) << "encoding " << id << " byte " << b;
      ++checked;
    }
  }
  // Counts pages compared, so a list whose codec prefixes stopped matching cannot pass unnoticed.
  EXPECT_GT(checked, 100);
}

TEST(UnicodePages, FromUnicodeIsTheInverse) {
  for (int id = 0; id < kEncodingRows; ++id) {
    const UnicodePage &p = kUnicodePages[id];
    if (!p.to || !p.from) continue;
    for (int b = 0; b < 256; ++b) {
      const uint16_t cp = static_cast<uint16_t>(p.to[2 * b] << 8 | p.to[2 * b + 1]);
      if (cp == kUndefined) continue;
      // The high byte picks the page and the low byte the entry in it: U+05D0 is entry 0xD0 of
      // page 0x05.
      const uint8_t *page = p.from[cp >> 8];
      ASSERT_NE(page, nullptr) << id << " " << b;
      const uint8_t back = page[cp & 0xFF];
      // Several bytes may decode to one character, so another byte is accepted if it decodes to
      // the same one. Zero means no mapping, except for U+0000 itself.
      EXPECT_TRUE(back == b || (back != 0 && p.to[2 * back] << 8 == (cp & 0xFF00) && p.to[2 * back + 1] == (cp & 0xFF)) ||
                  (cp == 0 && back == 0))
          << "encoding " << id << " byte " << b;
    }
  }
}

TEST(UnicodePages, PagesWithoutTables) {
  for (int id : {201, 202, 77, 94, 107, 0, 20, 24}) EXPECT_EQ(kUnicodePages[id].to, nullptr) << id;
  EXPECT_NE(kUnicodePages[74].to, nullptr);
  EXPECT_EQ(kUnicodePages[74].from, nullptr);
  // Compares addresses: the two encodings share one table, not merely equal contents.
  EXPECT_EQ(kUnicodePages[203].to, kUnicodePages[110].to);
  // The exceptions the tables carry in place of the published page.
  const auto cp = [](int id, int b) { return kUnicodePages[id].to[2 * b] << 8 | kUnicodePages[id].to[2 * b + 1]; };
  EXPECT_EQ(cp(69, 0xDB), 0x00A4);
  EXPECT_EQ(cp(104, 0x58), 0x00EC);
  EXPECT_EQ(cp(90, 0x58), 0x013A);
  EXPECT_EQ(cp(28, 0xA0), 0xFFFD);
  EXPECT_EQ(cp(28, 0x9F), 0x9F);
  // Macintosh Hebrew and Thai as OpenJDK maps them; bytes it leaves
  // undefined read as U+FFFD.
  ASSERT_NE(kUnicodePages[71].to, nullptr);
  ASSERT_NE(kUnicodePages[73].to, nullptr);
  EXPECT_EQ(cp(71, 0xE0), 0x05D0);
  EXPECT_EQ(cp(71, 0xA1), 0xFFFD);
  EXPECT_EQ(cp(73, 0xA1), 0x0E01);
  EXPECT_EQ(cp(73, 0xFC), 0xFFFD);
  EXPECT_EQ(cp(115, 0x82), 0x2502);
  EXPECT_EQ(cp(116, 0xF7), 0x2534);
  EXPECT_EQ(cp(170, 0x64), 0x00B7);
  EXPECT_EQ(cp(170, 0xA0), 0x00F7);
  EXPECT_EQ(cp(170, 0xFE), 0x00DA);
  EXPECT_EQ(cp(170, 0xFF), 0x009F);
  // The inverse of the 0x64 entry checked above: U+00B7 leads back to that byte.
  EXPECT_EQ(kUnicodePages[170].from[0][0xB7], 0x64);
}

}  // namespace
