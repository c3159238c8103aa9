// The message-text coder: fixed examples of the code, agreement with the
// message-library compiler's coder on random printable texts, uncodable
// bytes, and a decoder that never writes past the room it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "util_huffman.h"

namespace {

struct HuffmanCase {
  const char *text;
  int32_t text_length;
  const char *coded;
  int32_t coded_length;
};
#include "generated/huffman_cases.inc"

std::string encode(const std::string &text) {
  std::string out(text.size() * 9 / 8 + 1, '\xEE');
  int32_t n = -1;
  EXPECT_EQ(wzhuffc(text.data(), static_cast<int32_t>(text.size()), out.data(), &n), 0);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// Decodes into an area of `room` bytes followed by guard bytes that must
// stay untouched.
std::string decode(const std::string &coded, int32_t room, int32_t *rc) {
  constexpr int kGuard = 16;
  std::vector<char> area(static_cast<size_t>(room > 0 ? room : 0) + kGuard, '\xA5');
  int32_t n = room;
  *rc = wzhuffd(coded.data(), static_cast<int32_t>(coded.size()), area.data(), &n);
  for (size_t i = area.size() - kGuard; i < area.size(); ++i) EXPECT_EQ(area[i], '\xA5') << "byte " << i << " written";
  EXPECT_GE(n, 0);
  EXPECT_LE(n, room > 0 ? room : 0);
  return std::string(area.data(), static_cast<size_t>(n < 0 ? 0 : n));
}

std::string decode(const std::string &coded) {
  int32_t rc = -1;
  std::string text = decode(coded, 4096, &rc);
  EXPECT_EQ(rc, 0);
  return text;
}

std::string hex_text(const std::string &s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(HuffmanText, KnownCodings) {
  struct Row {
    std::string text;
    const char *coded_hex;
  };
  const Row rows[] = {
      {"abc", "58B0"},                 // 0101 100010 110000: no padding
      {" ", "A0"},                     // 101 and five padding bits
      {"      ", "B6DB40"},            // six blanks: 15 bits, not above 17, six codes
      {"       ", "0F8350"},           // seven blanks: escape, count 6, blank
      {std::string(300, 'a'), "0FFFA87CAD40"},  // a run of 256, then one of 44
      {"xx", "1F0F80"},                // a 9-bit character twice: 18 bits of codes
      {"xxx", "0F810F80"},             // three: escape, count 2, x
      {"HELLO", "00CA261326"},     // 9-bit codes and a pair too short for a run
      {"%s%d", "866070"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text.substr(0, 20));
    const std::string coded = encode(row.text);
    EXPECT_EQ(hex_text(coded), row.coded_hex);
    EXPECT_EQ(decode(coded), row.text);
  }
}

TEST(HuffmanText, AgreesWithTheLibraryCompilersCoder) {
  for (const HuffmanCase &c : kHuffmanCases) {
    const std::string text(c.text, static_cast<size_t>(c.text_length));
    const std::string coded(c.coded, static_cast<size_t>(c.coded_length));
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(hex_text(encode(text)), hex_text(coded));
    int32_t rc = -1;
    EXPECT_EQ(decode(coded, c.text_length, &rc), text);  // exactly the room it needs
    EXPECT_EQ(rc, 0);
    // Padding zero bytes after the stream change nothing.
    EXPECT_EQ(decode(coded + std::string(3, '\0')), text);
  }
}

TEST(HuffmanText, CoderRefusesBytesWithoutACode) {
  const struct {
    std::string text;
  } rows[] = {{"\t"}, {"ab\tc"}, {std::string("a\0b", 3)}, {"abc\x7F"}, {"\x80"}, {"zz\xFF"}, {"line\n"},
              {"caf\xC3\xA9"}};
  for (const auto &row : rows) {
    char out[32];
    int32_t n = 12345;
    EXPECT_EQ(wzhuffc(row.text.data(), static_cast<int32_t>(row.text.size()), out, &n), WZ_INVALID_CHARACTER)
        << hex_text(row.text);
    EXPECT_EQ(n, 12345) << "the output length is set on failure";
  }
}

TEST(HuffmanText, EmptyNegativeAndHugeLengths) {
  char out[8] = {};
  int32_t n = 99;
  EXPECT_EQ(wzhuffc("abc", 0, out, &n), 0);
  EXPECT_EQ(n, 0);
  n = 99;
  EXPECT_EQ(wzhuffc("abc", -5, out, &n), 0);
  EXPECT_EQ(n, 0);
  // A length whose coded size could pass INT32_MAX is refused before the
  // text is read (there is no text here to read).
  n = 99;
  EXPECT_EQ(wzhuffc(nullptr, INT32_MAX, nullptr, &n), WZ_DOES_NOT_FIT);
  EXPECT_EQ(n, 99);

  n = 8;
  EXPECT_EQ(wzhuffd("", 0, out, &n), 0);
  EXPECT_EQ(n, 0);
  n = 8;
  EXPECT_EQ(wzhuffd("\xA0", -1, out, &n), 0);
  EXPECT_EQ(n, 0);
  n = 8;
  EXPECT_EQ(wzhuffd("\0\0\0", 3, out, &n), 0);  // zero bits alone are padding
  EXPECT_EQ(n, 0);
  // No room and no area at all: nothing is touched.
  n = 0;
  EXPECT_EQ(wzhuffd("\x0F\x83\x50", 3, nullptr, &n), WK_TEXT_DOES_NOT_FIT);
  EXPECT_EQ(n, 0);
}

TEST(HuffmanText, DecoderOddStreams) {
  struct Row {
    std::string coded;
    std::string text;
  };
  const Row rows[] = {
      // The two unassigned 9-bit values give byte 0: 000111111 101, 000000000 101.
      {"\x1F\xD0", std::string("\0 ", 2)},
      {std::string("\x00\x50", 2), std::string("\0 ", 2)},
      // An escape and its count with no character after it write nothing.
      {"\x0F\x82\x80", ""},
      // A second escape replaces the first one's count: esc 6, esc 1, blank.
      {"\x0F\x83\x07\xC0\x68", "  "},
      // A 9-bit code cut short by the end of the input reads zeros: 0001 0000 (0) -> value 32 = "^".
      {"\x10", "^"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(hex_text(row.coded));
    EXPECT_EQ(decode(row.coded), row.text);
  }
}

TEST(HuffmanText, DecoderStopsAtItsRoom) {
  // Runs of 256 as a crafted record would hold them: 1,000 blanks coded in
  // a few bytes must not run past a 510-byte message buffer.
  const std::string blanks = encode(std::string(1000, ' '));
  ASSERT_LT(blanks.size(), 16u);
  int32_t rc = 0;
  EXPECT_EQ(decode(blanks, 510, &rc), std::string(510, ' '));
  EXPECT_EQ(rc, WK_TEXT_DOES_NOT_FIT);

  const struct {
    std::string text;
    int32_t room;
  } rows[] = {
      {std::string(256, 'e'), 255},  // a single run one longer than the room
      {"abc", 2},                    // single characters
      {"abc", 0},
      {"abc", -7},                   // a negative room is none
      {"x" + std::string(300, '.'), 1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.text.substr(0, 10) + " room " + std::to_string(row.room));
    const int32_t kept = row.room > 0 ? row.room : 0;
    EXPECT_EQ(decode(encode(row.text), row.room, &rc), row.text.substr(0, static_cast<size_t>(kept)));
    EXPECT_EQ(rc, WK_TEXT_DOES_NOT_FIT);
  }
}

TEST(HuffmanText, RandomStreamsStayInsideTheirRoom) {
  // Any bytes are a stream: whatever the room, the decoder writes a prefix of
  // what it writes with room to spare, and never past the room.
  std::mt19937 rng(20261215);
  for (int i = 0; i < 2000; ++i) {
    std::string coded(rng() % 64, '\0');
    for (char &c : coded) c = static_cast<char>(rng());
    int32_t rc = -1;
    const std::string full = decode(coded, 64 * 256, &rc);
    ASSERT_EQ(rc, 0);
    const int32_t room = static_cast<int32_t>(rng() % 600);
    const std::string part = decode(coded, room, &rc);
    EXPECT_EQ(rc, static_cast<int32_t>(full.size()) > room ? WK_TEXT_DOES_NOT_FIT : 0);
    EXPECT_EQ(part, full.substr(0, part.size()));
    EXPECT_EQ(part.size(), std::min(full.size(), static_cast<size_t>(room)));
  }
}

TEST(HuffmanText, TablesAgreeWithEachOther) {
  using namespace zyn::util;
  // Every coded character decodes through look1 (short codes) or look2
  // (9-bit codes) to itself, for every tail the window may hold.
  for (int c = 0; c < 128; ++c) {
    const HuffmanCode code = lookup[c];
    if (code.length == 0) {
      EXPECT_TRUE(c < 0x20 || c == 0x7F) << c;
      continue;
    }
    EXPECT_EQ(lens[c], code.length) << c;
    if (code.length < 9) {
      for (int tail = 0; tail < (1 << (7 - code.length)); ++tail)
        EXPECT_EQ(look1[(code.code << (7 - code.length)) | tail], c) << c;
    } else {
      EXPECT_EQ(code.code >> 6, 0) << c;
      EXPECT_EQ(look2[code.code], c) << c;
      EXPECT_EQ(look1[code.code >> 2], 0) << c;
    }
  }
  EXPECT_EQ(look2[kHuffmanEscape.code], kHuffmanEscapeChar);
  EXPECT_EQ(lens[kHuffmanEscapeChar], 9);
  EXPECT_EQ(look2[0], 0);
  EXPECT_EQ(look2[63], 0);
  // The folded table is look1 for short codes, else look2 with length 9.
  for (int p = 0; p < 512; ++p) {
    const int c = look1[p >> 2];
    EXPECT_EQ(decode9[p], c != 0 ? (lens[c] << 8 | c) : (9 << 8 | look2[p & 0x3F])) << p;
  }
}

}  // namespace
