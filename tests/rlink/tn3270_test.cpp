// The sign-on terminal's 3270 screen: orders and commands decoded into the
// screen, typing by the field rules, the keys' inbound records and the
// telnet layer, against the small host tn3270_host.py (whose screens the
// real client s3270 reads too), and a real host's connection screen from
// hercules read by our emulation and by s3270 alike.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "caret_pairs.h"
#include "byte_strings.h"
#include "log_lines.h"
#include "options_display.h"
#include "rc_comms.h"
#include "scratch_dir.h"
#include "script_services.h"
#include "send_receive_fixture.h"
#include "socket_layer.h"
#include "tn3270_screen.h"
#include "trace_file.h"

namespace rlinktn3270test {
namespace {

using namespace zyn::rlink;
using Bytes = std::vector<uint8_t>;

// A 3270 record built the way a host writes it.
struct Record {
  // Raw record bytes as decode_3270 takes them: command, WCC, then orders and data. No telnet
  // framing is included, so a record sent through parse_telnet needs its 0xFF doubled and 0xFF
  // 0xEF added by hand.
  Bytes bytes;
  explicit Record(std::initializer_list<uint8_t> start) : bytes(start) {}
  // Returns the record itself so that orders chain in the sequence the host would send them, and
  // the builders below all come down to this or to the same append.
  Record &add(std::initializer_list<uint8_t> more) {
    bytes.insert(bytes.end(), more);
    return *this;
  }
  // Appends the two-byte form that bldaddr gives. Cell 1919 becomes 0x5D 0x7F, for example. It is
  // used after an order byte, and on its own for the cursor in an inbound record.
  Record &address(int32_t a) {
    uint8_t two[2];
    bldaddr(a, two);
    bytes.insert(bytes.end(), two, two + 2);
    return *this;
  }
  Record &sba(int32_t a) { return add({0x11}).address(a); }
  Record &sf(uint8_t attribute) { return add({0x1D, attribute}); }
  // Fills from the current write address up to, but not including, `to`. The order is followed by
  // its stop address and then one character, which goes through text() to become EBCDIC.
  Record &ra(int32_t to, char c) { return add({0x3C}).address(to).text(std::string(1, c)); }
  Record &eua(int32_t to) { return add({0x12}).address(to); }
  // Translates a copy in place with wztxatoe, so the caller's ASCII string stays as it was. Orders
  // and 0xFF must go through add(), since this would translate them as characters.
  Record &text(const std::string &ascii) {
    std::string e = ascii;
    wztxatoe(e.data(), static_cast<int32_t>(e.size()));
    bytes.insert(bytes.end(), e.begin(), e.end());
    return *this;
  }
};

// 0xF5 is Erase/Write and 0xC3 its WCC. The two low bits of 0xC3 restore the keyboard and reset
// the modified tags, so a screen begun this way is ready for typing. Writing starts at cell 0
// without an SBA.
Record erase_write() { return Record({0xF5, 0xC3}); }
// The screen keeps just the low six bits of an attribute and adds 0x80: kProtected is stored as
// 0xA0 and kUnprotected as 0x80. kSkip carries both the protected bit 0x20 and the numeric bit
// 0x10, which makes the cursor pass over the field.
constexpr uint8_t kUnprotected = 0x40, kProtected = 0x60, kSkip = 0xF0, kNumeric = 0x50;

// The host fixture's form: a label, an input field at 7 to 14 ended by a
// skip field at 15, a numeric field at 21 to 25, the cursor at 7.
Record form() {
  // Attributes take a cell of their own. They land at 0, 6, 15, 20 and 26, with "NAME:" at 1 to 5,
  // "NUM:" at 16 to 19 and "END" at 27 to 29. Tests below rely on these cells, so a change here
  // moves their expected addresses too.
  return erase_write().sf(kProtected).text("NAME:").sf(kUnprotected).add({0x13}).sba(15).sf(kSkip).text("NUM:")
      .sf(kNumeric).sba(26).sf(kProtected).text("END");
}

// Two lowercase digits a byte, the form the fixture host reads in its "raw" and "record" lines and
// prints in its answers, so that records compare as plain strings.
std::string hex(const Bytes &b) {
  static const char *digits = "0123456789abcdef";
  std::string h;
  for (uint8_t c : b) h += {digits[c >> 4], digits[c & 15]};
  return h;
}

// Holds one link with an open screen and no connection. Tests hand it records through decode(),
// type with type_3270 and then look at the cells in `s`. The classes derived from it add a socket
// to the same link.
class Tn3270Screen : public rlinksendrcvtest::SendReceiveFixture {
 protected:
  void SetUp() override {
    // The base goes first because amcb, inherited from it, is needed to open the screen. TearDown
    // undoes the two in the opposite order.
    SendReceiveFixture::SetUp();
    link.owner = amcb.get();
    ASSERT_EQ(0, open_screen(amcb.get(), &link));
    s = link.screen;
  }
  void TearDown() override {
    // Works from link.screen and not from `s`, so a test that replaced the screen has the current
    // one closed. A test whose terminal was already taken down arrives here with link.screen null.
    close_screen(amcb.get(), &link);
    SendReceiveFixture::TearDown();
  }
  // Decodes records as the reader does, and the text as it rebuilds it.
  void decode(const std::vector<Record> &records) {
    for (const Record &r : records) {
      // A record must fit the screen's own buffer, since it is copied there whole. The assertion
      // leaves this helper but not the test that called it.
      ASSERT_LE(r.bytes.size(), sizeof s->record);
      memcpy(s->record, r.bytes.data(), r.bytes.size());
      decode_3270(amcb.get(), &link, static_cast<int32_t>(r.bytes.size()));
    }
    // `text` is built from the character buffer and does not follow it by itself. It is rebuilt
    // once after the last record, so a list of records shows just their final result.
    rebuild_text(s);
  }
  // Reads straight on from `from` without wrapping, so from + count may not exceed kScreenCells. A
  // write that wraps needs two looks, one at 1919 and one at 0.
  std::string text(int32_t from, int32_t count) const { return std::string(s->text + from, static_cast<size_t>(count)); }
  // Searches the lines captured so far, including those of earlier steps. A caller that wants the
  // report of one step clears log_lines() first.
  bool reported(const std::string &part) const {
    for (const std::string &line : zyntest::log_lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  // The count of fields is the map's, the flag follows it, and both
  // addresses are cells.
  void check_map() const {
    int32_t fields = 0;
    // A stored attribute has 0x80 set, so even an unprotected field with no other bits is nonzero
    // and gets counted. Zero means a cell without an attribute.
    for (uint8_t a : s->attributes) fields += a != 0;
    EXPECT_EQ(fields, s->fields);
    EXPECT_EQ(fields > 0, s->formatted != 0);
    EXPECT_TRUE(s->cursor >= 0 && s->cursor < kScreenCells) << s->cursor;
    EXPECT_TRUE(s->write_address >= 0 && s->write_address < kScreenCells) << s->write_address;
  }
  QLNK link{};
  // Borrowed from link.screen. It must be taken again after close_screen and open_screen, and
  // dropped when the terminal is taken down.
  Screen3270 *s = nullptr;
  zyntest::LogLineCapture log;
};

TEST_F(Tn3270Screen, TheAddressCodeCarriesEveryCellBothWays) {
  for (int32_t a = 0; a < kScreenCells; a++) {
    uint8_t two[2];
    bldaddr(a, two);
    ASSERT_EQ(a, screenaddr(two[0], two[1])) << a;
  }
  uint8_t two[2];
  bldaddr(0, two);
  EXPECT_EQ(Bytes({0x40, 0x40}), Bytes(two, two + 2));
  bldaddr(1919, two);
  // 1919 is 29 * 64 + 63. The halves 29 and 63 are sent as the graphic codes 0x5D and 0x7F.
  EXPECT_EQ(Bytes({0x5D, 0x7F}), Bytes(two, two + 2));
  bldaddr(0x20, two);
  EXPECT_EQ(0x60, two[1]) << "the graphic form of a protected attribute";
  // Both bytes carry 63, which makes 4095, and 4095 - 2 * 1920 is 255. An address from the host
  // past the last cell thus still names a cell.
  EXPECT_EQ(255, int_sba(Bytes({0x7F, 0x7F}).data())) << "4095 taken modulo the cells";
}

struct WriteCase {
  const char *name;
  // Decoded in order onto one screen. The first of each list is an Erase/Write, because the screen
  // is shared by the cases and would otherwise keep the text of the one before.
  std::vector<Record> records;
  int32_t at;             // a cell to look at
  std::string shows;      // the text from there
  int32_t cursor;         // -1: not looked at
  const char *report;     // a report line's part, or null
};

TEST_F(Tn3270Screen, WritesPlaceEveryOrderAndDataByteWhereTheHostMeantIt) {
  // Blanks in the expected text count cells, attributes included. In the first EUA case HELLO at 1
  // to 5 and GONE at 21 to 24 vanish while the protected KEEP stays at 11 to 14. The W then lands
  // at 30, which shows that EUA leaves the write address at its stop address. In the first PT case
  // X at 1 is followed by nulls to 5, and Y goes to 9, just behind the attribute at 8.
  const WriteCase cases[] = {
      {"SBA to the last cell wraps the second byte to cell 0", {erase_write().sba(1919).text("AB")}, 1919, "A", -1, nullptr},
      {"the wrapped byte", {erase_write().sba(1919).text("AB")}, 0, "B ", -1, nullptr},
      {"RA to a later address stops before it", {erase_write().sba(10).ra(13, 'Y')}, 9, " YYY ", -1, nullptr},
      {"RA past the last cell wraps", {erase_write().sba(1918).ra(2, 'Z')}, 0, "ZZ ", -1, nullptr},
      {"EUA clears the unprotected fields up to its address",
       {erase_write().sf(kUnprotected).text("HELLO").sba(10).sf(kProtected).text("KEEP").sba(20).sf(kUnprotected)
            .text("GONE").sba(30).sf(kProtected).sba(0).eua(30).text("W")},
       0, "           KEEP               W", -1, nullptr},
      {"EUA on an unformatted screen clears every position", {erase_write().text("ABCDEF").sba(1).eua(3)}, 0, "A  DEF", -1,
       nullptr},
      {"PT after data nulls the rest of its field and moves to the next unprotected field",
       {erase_write().sf(kUnprotected).text("ABCDE").sf(kProtected).text("P").sf(kUnprotected).sba(1).text("X")
            .add({0x05}).text("Y")},
       0, " X     P Y", -1, nullptr},
      {"PT after an order keeps what it passes",
       {erase_write().sf(kUnprotected).text("ABCDE").sf(kProtected).sf(kUnprotected).sba(1).add({0x05}).text("Y")}, 0,
       " ABCDE  Y", -1, nullptr},
      {"PT without an unprotected field goes to 0", {erase_write().sf(kProtected).text("AB").add({0x13, 0x05, 0x13})},
       0, " AB", 0, nullptr},
      {"PT after data on an unformatted screen keeps what came before",
       {erase_write().text("HELLO").sba(1000).text("GONE").sba(9).text("X").add({0x05}).text("Y")}, 0,
       "YELLO    X ", -1, nullptr},
      {"and nulls up to the last cell",
       {erase_write().text("HELLO").sba(1000).text("GONE").sba(9).text("X").add({0x05}).text("Y")}, 1000, "    ",
       -1, nullptr},
      {"PT stops at the last cell rather than wrap to a field before the address",
       {erase_write().sf(kUnprotected).sba(100).add({0x05, 0x13})}, 0, " ", 0, nullptr},
      {"a second PT goes on from 0", {erase_write().sf(kUnprotected).sba(100).add({0x05, 0x05, 0x13})}, 0, " ", 1,
       nullptr},
      {"IC puts the cursor at the write address", {erase_write().sba(500).add({0x13}).text("C")}, 500, "C", 500, nullptr},
      {"Write keeps the screen, Erase/Write clears it", {erase_write().text("ABC"), Record({0xF1, 0xC3}).sba(1).text("Z")},
       0, "AZC", -1, nullptr},
      {"Erase/Write Alternate clears too", {erase_write().text("ABC"), Record({0x7E, 0xC3}).sba(2).text("Q")}, 0, "  Q",
       0, nullptr},
      {"control bytes show as blanks", {erase_write().text("A").add({0x0C, 0x0D, 0x15, 0x19}).text("B")}, 0, "A    B", -1,
       nullptr},
      {"a bad data byte is dropped and reported", {erase_write().text("A").add({0x07}).text("B")}, 0, "AB", -1,
       "TCP-decode_write() - Invalid 3270 data was received - 0x"},
      {"an order cut short ends the Write", {erase_write().text("A").add({0x11, 0x40})}, 0, "A ", -1, nullptr},
      {"an RA without its character ends the Write", {erase_write().text("A").add({0x3C, 0x40, 0x45})}, 0, "A ", -1,
       nullptr},
      {"an unknown command is reported", {erase_write().text("A"), Record({0x42, 0x00})}, 0, "A", -1,
       "TCP-decode_3270() - Invalid 3270 command was received - x42."},
      {"the accepted commands change nothing", {erase_write().text("A"), Record({0x03}), Record({0xE4}), Record({0x6E})},
       0, "A", -1, nullptr},
      {"MF without an attribute skips its pairs", {erase_write().add({0x2C, 0x01, 0xC0, 0x60}).text("B")}, 0, "B", -1,
       "TCP-mf_attr() - 3270 error: no attribute at buffer address."},
      {"MF with another type is reported", {erase_write().sf(kUnprotected).sba(0).add({0x2C, 0x01, 0x41, 0xF1})}, 0, " ",
       -1, "TCP-mf_attr() - 3270 error: Invalid attribute type."},
  };
  for (const WriteCase &c : cases) {
    // Cleared for each case, so that a report counts for the case that caused it and a case
    // without one can demand an empty log.
    zyntest::log_lines().clear();
    decode(c.records);
    EXPECT_EQ(c.shows, text(c.at, static_cast<int32_t>(c.shows.size()))) << c.name;
    if (c.cursor >= 0) { EXPECT_EQ(c.cursor, s->cursor) << c.name; }
    if (c.report) { EXPECT_TRUE(reported(c.report)) << c.name; }
    // front() on an empty log would be undefined, but gtest evaluates the streamed message just
    // when the check fails, and then there is a line.
    if (!c.report) { EXPECT_TRUE(zyntest::log_lines().empty()) << c.name << ": " << zyntest::log_lines().front(); }
    // No key is pressed in this table, so a host write that left an AID behind would make a later
    // Read Modified report a key nobody pressed.
    EXPECT_EQ(kAidNone, s->last_aid) << c.name;
  }
}

// TCP may cut the host's bytes anywhere: a record and its doubled 0xFF
// put together across receives, one byte at a time.
TEST_F(Tn3270Screen, ARecordCutIntoSingleBytesIsPutTogether) {
  // The pair of 0xFF bytes stands for one data byte, so A, 0xFF and B take cells 0, 1 and 2.
  Record r = erase_write().text("A").add({0xFF, 0xFF}).text("B");
  r.add({0xFF, 0xEF});
  int32_t records = 0;
  // With one byte a call, the first 0xFF of a pair and its partner arrive in different calls. The
  // parser must remember between calls that it saw an 0xFF, or it would mistake the second for a
  // new command.
  for (uint8_t b : r.bytes) ASSERT_EQ(0, parse_telnet(amcb.get(), &link, nullptr, &b, 1, &records));
  EXPECT_EQ(1, records);
  EXPECT_EQ(0xFF, s->characters[1]);
  rebuild_text(s);
  EXPECT_EQ('A', s->text[0]);
  EXPECT_EQ('B', s->text[2]);
  // The finished record is used up, so the next byte received starts a new one at the beginning of
  // the buffer.
  EXPECT_EQ(0, s->record_length);
}

TEST_F(Tn3270Screen, RaToItsOwnAddressFillsTheWholeScreen) {
  // Start and stop are the same cell, which could mean nothing or everything. The order means
  // everything: 1920 cells from 100 around to 99, with the write address back at 100.
  decode({erase_write().sba(100).ra(100, 'X')});
  EXPECT_EQ(std::string(kScreenCells, 'X'), text(0, kScreenCells));
  EXPECT_EQ(100, s->write_address);
  EXPECT_EQ(0, s->formatted);
}

TEST_F(Tn3270Screen, FieldAttributesKeepTheirLowSixBitsAndTheWccGovernsTagsAndKeyboard) {
  // The fields go to cells 0 to 3. In the first SFE, which has two pairs, type 0xC0 supplies the
  // attribute 0xE8, whose low six bits are 0x28. The last SBA goes back to cell 3 so that MF
  // changes the attribute just placed there. The tag in cell 0 survives this record because the
  // WCC acts before the orders.
  decode({erase_write().sf(0xC1).add({0x29, 0x02, 0x41, 0xF2, 0xC0, 0xE8}).add({0x29, 0x01, 0x42, 0xF1})
              .sf(kUnprotected).sba(3).add({0x2C, 0x01, 0xC0, 0x60})});
  EXPECT_EQ(0x80 | 0x01, s->attributes[0]) << "SF: an unprotected field with its modified tag";
  EXPECT_EQ(0x80 | 0x28, s->attributes[1]) << "SFE with a basic attribute pair";
  EXPECT_EQ(0x80, s->attributes[2]) << "SFE without one: an unprotected alphanumeric field";
  EXPECT_EQ(0x80 | 0x20, s->attributes[3]) << "MF";
  EXPECT_EQ(1, s->formatted);
  s->keyboard_locked = 1;
  // A Write with a WCC of 0 and no orders must leave both the lock and the modified tag alone. The
  // next one, with 0x03, sets both bits and changes both.
  decode({Record({0xF1, 0x00})});
  EXPECT_EQ(1, s->keyboard_locked) << "WCC without the restore bit";
  EXPECT_EQ(0x81, s->attributes[0]);
  decode({Record({0xF1, 0x03})});
  EXPECT_EQ(0, s->keyboard_locked);
  EXPECT_EQ(0x80, s->attributes[0]) << "the WCC's reset bit clears the modified tags";
}

TEST_F(Tn3270Screen, EraseAllUnprotectedClearsTheInputAndUnlocksTheKeyboard) {
  decode({form()});
  // Eight letters fill cells 7 to 14, then the cursor jumps to 21 for "12". Both input fields thus
  // hold data and carry the modified tag before the erase.
  ASSERT_EQ(0, type_3270(amcb.get(), &link, "ABCDEFGH12"));
  s->keyboard_locked = 1;
  decode({Record({0x6F})});
  // Counted from cell 1: 5 label cells, 10 blanks for cells 6 to 15, 4 label cells, 7 blanks for
  // cells 20 to 26, and END. Protected text stays because just the unprotected cells are cleared.
  EXPECT_EQ("NAME:" + std::string(10, ' ') + "NUM:" + std::string(7, ' ') + "END", text(1, 29));
  EXPECT_EQ(7, s->cursor);
  EXPECT_EQ(0, s->keyboard_locked);
  // The tag lives in the attribute cell in front of the field: 6 for the field at 7, 20 for the
  // field at 21.
  EXPECT_EQ(0, s->attributes[6] & kAttributeModified);
  EXPECT_EQ(0, s->attributes[20] & kAttributeModified);
}

TEST_F(Tn3270Screen, TypingFillsAFieldAndASkipFieldSendsTheCursorOnward) {
  decode({form()});
  ASSERT_EQ(7, s->cursor);
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "ABCDEFGH"));
  EXPECT_EQ("ABCDEFGH", text(7, 8));
  // After the H in cell 14 the cursor would rest on the attribute at 15. As that is a skip field
  // it moves to the next unprotected field, so typing can go on without a tab.
  EXPECT_EQ(21, s->cursor) << "past the skip field into the numeric field";
  EXPECT_NE(0, s->attributes[6] & kAttributeModified);
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "12.5"));
  EXPECT_EQ("12.5", text(21, 4));
  uint8_t e = 'A';
  wztxatoe(&e, 1);
  EXPECT_EQ(e, s->characters[7]) << "the character buffer holds EBCDIC";
}

// One refused typing: where the cursor starts, what is typed, and the report and cursor expected.
// type_3270 returns 1 for such an input error, as distinct from a failure of the socket.
struct TypingError {
  const char *name;
  int32_t cursor;
  const char *typed;
  const char *report;
  int32_t cursor_after;
};

TEST_F(Tn3270Screen, TypingStopsAtTheFirstCharacterTheFieldRefuses) {
  const TypingError cases[] = {
      {"a letter in a numeric field", 21, "1X9", "TCP-vqttype() - 3270 error: input field is numeric and data is not.", 22},
      {"a protected field", 1, "A", "TCP-vqttype() - 3270 error: input field is protected.", 1},
      {"the cursor on an attribute", 6, "A", "TCP-vqttype() - 3270 error: cursor address is positioned on attribute field.",
       6},
  };
  for (const TypingError &c : cases) {
    decode({form()});
    zyntest::log_lines().clear();
    s->cursor = c.cursor;
    // Taken at the cell where typing should stop. For "1X9" the 1 goes into 21 and the X is
    // refused at 22. Cell 22 must stay as it was, so neither the X nor the 9 after it was stored.
    const uint8_t before = s->characters[c.cursor_after];
    EXPECT_EQ(1, type_3270(amcb.get(), &link, c.typed)) << c.name;
    EXPECT_TRUE(reported(c.report)) << c.name;
    EXPECT_EQ(c.cursor_after, s->cursor) << c.name;
    EXPECT_EQ(before, s->characters[c.cursor_after]) << c.name << ": nothing typed from the refused character on";
  }
}

TEST_F(Tn3270Screen, AnUnformattedScreenTakesAnyCharacterAndTheFieldMark) {
  decode({erase_write().text("ABC")});
  s->cursor = 1919;
  // Starts in the last cell: Z goes to 1919, the field mark 0x1E wraps to 0, Q goes to 1 and key
  // 0xDD (221) puts a second field mark in 2.
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "Z\x1e" "Q\xdd"));
  EXPECT_EQ('Z', s->text[1919]);
  EXPECT_EQ(";Q;", text(0, 3)) << "the field mark shows as ';'";
  EXPECT_EQ(0x1E, s->characters[0]);
  EXPECT_EQ(';', s->text[2]) << "key 221 types the field mark";
  EXPECT_EQ(0x1E, s->characters[2]);
}

// `key` is the byte as it appears in the typed string. Codes above 127 are keys and not
// characters, which is why the loop casts them to char.
struct KeyMove {
  const char *name;
  bool formatted;
  int32_t from;
  uint8_t key;
  int32_t to;
};

TEST_F(Tn3270Screen, CursorKeysMoveAndWrapByTheFields) {
  // Up from 5 gives 5 - 80 + 1920 = 1845 and down from 1900 gives 1980 - 1920 = 60, so the column
  // is kept when a move wraps. Tab from 7 passes the skip field at 15 and stops at 21. Backtab
  // goes to the start of the current field first and to the field before it just when already
  // there.
  const KeyMove cases[] = {
      {"up from the first row wraps", false, 5, 209, 1845},
      {"down from the last row wraps", false, 1900, 210, 60},
      {"right from the last cell", false, 1919, 211, 0},
      {"left from the first cell", false, 0, 212, 1919},
      {"tab on an unformatted screen", false, 700, 213, 0},
      {"tab to the first input field", true, 0, 213, 7},
      {"tab over the skip field", true, 7, 213, 21},
      {"tab wraps to the first input field", true, 22, 213, 7},
      {"backtab to the start of the field", true, 23, 214, 21},
      {"backtab from a field's start to the field before", true, 21, 214, 7},
      {"home", true, 30, 216, 7},
      {"home without fields", false, 30, 216, 0},
      {"the ignored key", true, 30, 208, 30},
  };
  for (const KeyMove &c : cases) {
    decode({c.formatted ? form() : erase_write().text("A")});
    s->cursor = c.from;
    const char typed[2] = {static_cast<char>(c.key), 0};
    EXPECT_EQ(0, type_3270(amcb.get(), &link, typed)) << c.name;
    EXPECT_EQ(c.to, s->cursor) << c.name;
  }
}

TEST_F(Tn3270Screen, EraseKeysClearInputOnly) {
  decode({form()});
  ASSERT_EQ(0, type_3270(amcb.get(), &link, "ABCDEFGH"));
  // Typing set the tag. It is taken off so that the check below proves ERASE EOF sets it too: an
  // erased field has to reach the host as changed.
  s->attributes[6] &= static_cast<uint8_t>(~kAttributeModified);
  s->cursor = 9;
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "\xdc"));  // ERASE EOF
  EXPECT_EQ("AB      ", text(7, 8));
  // Erased cells hold null and not an EBCDIC blank. The text shows both as a blank, but inbound
  // records leave nulls out.
  EXPECT_EQ(0, s->characters[14]);
  EXPECT_NE(0, s->attributes[6] & kAttributeModified);
  s->cursor = 2;
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "\xdc")) << "reported, not an end of the typing";
  EXPECT_TRUE(reported("TCP-do_eeof() - 3270 error:  cursor positioned on attribute or within protected field."));
  EXPECT_EQ("NAME:", text(1, 5));
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "\xdb"));  // ERASE INPUT
  EXPECT_EQ("  ", text(7, 2));
  EXPECT_EQ(7, s->cursor);
  decode({erase_write().text("ABCDEF")});
  // There are no attributes to end the erase, so it runs over 1917 to 1919. Had it wrapped, it
  // would have taken ABCDEF at the start with it.
  s->cursor = 1917;
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "\xdc"));
  EXPECT_EQ("ABCDEF", text(0, 6)) << "an unformatted ERASE EOF ends at the last cell";
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "\xdb"));
  EXPECT_EQ(std::string(kScreenCells, ' '), text(0, kScreenCells));
}

// What the screen's send buffer holds after a record was built for a
// link without a connection: the bytes up to IAC EOR.
Bytes built_record(const Screen3270 *s) {
  for (int32_t i = 0; i + 1 < kScreenSendRoom; i++)
    if (s->send[i] == 0xFF && s->send[i + 1] == 0xEF) return Bytes(s->send, s->send + i);
  return {};
}

// Host data may overwrite every field attribute (a data byte over the only
// one, an RA over the whole screen): the screen is then unformatted, for
// the keys, the typing and the inbound records alike.
TEST_F(Tn3270Screen, TheLastAttributeOverwrittenLeavesAnUnformattedScreen) {
  // In the third case the attributes sit at 7 and 8 with AB behind them at 9 and 10. CD then
  // overwrites both attributes, one after the other, so the field count has to reach zero by
  // single steps.
  const struct {
    const char *name;
    Record record;
    int32_t text_at;
    std::string shows;
  } cases[] = {
      {"a data byte over the only attribute", Record({0xF1, 0xC3}).sf(kUnprotected).sba(0).text("Q"), 0, "Q"},
      {"an RA over the whole screen", erase_write().sba(3).sf(kProtected).sf(kUnprotected).sba(3).ra(3, 'X'), 0,
       "XXXX"},
      {"a data byte over the last of several",
       erase_write().sba(7).sf(kProtected).sf(kUnprotected).text("AB").sba(7).text("CD"), 7, "CDAB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, fields included. The first case is a plain Write, which
    // does not erase, and so runs over this text.
    decode({erase_write().text("OLD")});
    decode({c.record});
    EXPECT_EQ(0, s->formatted);
    EXPECT_EQ(c.shows, text(c.text_at, static_cast<int32_t>(c.shows.size())));
    // ENTER: the AID, the cursor and every character, as of any
    // unformatted screen (built, then refused for want of a connection).
    s->cursor = 1;
    EXPECT_EQ(RC_RLINK_WRITE_NOT_OPEN, send_mf(amcb.get(), &link, kAidEnter));
    Record want({kAidEnter});
    want.address(1);
    for (int32_t i = 0; i < kScreenCells; i++)
      if (s->characters[i]) want.bytes.push_back(s->characters[i]);
    EXPECT_EQ(hex(want.bytes), hex(built_record(s)));
    // Typing on a locked keyboard waits for the host to restore it. This link has no host, so the
    // lock is taken off by hand before the test types.
    s->keyboard_locked = 0;
    s->cursor = 1919;
    EXPECT_EQ(0, type_3270(amcb.get(), &link, "Z")) << "typed anywhere";
    EXPECT_EQ('Z', s->text[1919]);
    s->cursor = 1918;
    EXPECT_EQ(0, type_3270(amcb.get(), &link, "\xdc"));  // ERASE EOF: to the end of the screen
    EXPECT_EQ("  ", text(1918, 2));
    EXPECT_EQ(0, type_3270(amcb.get(), &link, "\xdb"));  // ERASE INPUT: the whole screen
    EXPECT_EQ(std::string(kScreenCells, ' '), text(0, kScreenCells));
    EXPECT_EQ(0, s->cursor);
  }
  // The host's Erase All Unprotected on such a screen clears it likewise.
  decode({erase_write().sf(kUnprotected).sba(1).ra(1, 'K'), Record({0x6F})});
  EXPECT_EQ(std::string(kScreenCells, ' '), text(0, kScreenCells));
}

// Every order, command and key over screens of 0, 1 and many attributes,
// with the write address and the cursor at each edge and on an attribute:
// the counted fields stay those of the map, and every address stays a
// cell (an index outside the map would end the test program).
TEST_F(Tn3270Screen, EveryOrderAndKeyKeepsItsAddressesInsideTheScreen) {
  Record every_cell = erase_write();
  // Two bytes a field, 3840 in all, fit the record buffer. Every third cell is a skip field, so
  // searches for an input field must step over attributes that have no cells of data between them.
  for (int32_t i = 0; i < kScreenCells; i++) every_cell.sf(i % 3 ? kUnprotected : kSkip);
  const struct {
    const char *name;
    Record screen;
    int32_t attribute;  // a cell holding one, -1 for none
  } screens[] = {
      {"no attribute", erase_write().text("ABC").sba(1917).text("XYZ"), -1},
      {"every attribute overwritten", erase_write().sf(kUnprotected).sba(0).ra(0, 'W'), -1},
      {"one unprotected attribute at 0", erase_write().sf(kUnprotected).text("AB"), 0},
      {"one protected attribute in the last cell", erase_write().sba(1919).sf(kProtected).text("AB"), 1919},
      {"one unprotected attribute in the last cell", erase_write().sba(1919).sf(kUnprotected).text("AB"), 1919},
      {"a form", form(), 15},
      {"every cell an attribute", every_cell, 900},
  };
  // A Write with a WCC of 0 changes neither lock nor tags, so what check_map finds afterwards
  // comes from the SBA and the order under test.
  const auto order_at = [](int32_t at, std::initializer_list<uint8_t> order) {
    return Record({0xF1, 0x00}).sba(at).add(order);
  };
  for (const auto &screen : screens) {
    // The first and last two cells are where an address that is raised or lowered by one has to
    // wrap. The cell of an attribute is added where the screen has one.
    std::vector<int32_t> places = {0, 1, 1918, 1919};
    if (screen.attribute >= 0) places.push_back(screen.attribute);
    for (int32_t at : places) {
      // The orders at the address, after an order and after data.
      std::vector<Record> orders = {
          order_at(at, {0x1D, 0x60}), order_at(at, {0x29, 0x01, 0xC0, 0x40}), order_at(at, {0x29, 0x00}),
          order_at(at, {0x2C, 0x01, 0xC0, 0x20}), order_at(at, {0x13}), order_at(at, {0x05}),
          order_at(at, {0xC1, 0x05}), order_at(at, {0xC1, 0x05, 0x05, 0xC2}), order_at(at, {0x40}).ra(at, 'R'),
          order_at(at, {0x40}).ra(next_cell(at), 'R'), order_at(at, {0x40}).eua(at), order_at(at, {0x40}).eua(0),
          order_at(at, {0x40}).add({0x00, 0x1C, 0x1E, 0x0C, 0x07})};
      // The commands that read or erase the screen.
      for (uint8_t command : {0x02, 0x06, 0x0F, 0x01, 0x03}) orders.push_back(Record({command}));
      for (const Record &r : orders) {
        SCOPED_TRACE(std::string(screen.name) + " at " + std::to_string(at) + ": " + hex(r.bytes));
        // The screen is built anew for each order, because many of them change the fields that the
        // next one is meant to meet.
        decode({screen.screen});
        // A Read Modified answers with the last AID, so one is set here as if Enter had been
        // pressed. The reply itself goes nowhere without a connection.
        s->last_aid = kAidEnter;
        decode({r});
        ASSERT_NO_FATAL_FAILURE(check_map());
      }
      // Every key code and a character, with the cursor there.
      for (int32_t key = 176; key <= 222; key++) {
        SCOPED_TRACE(std::string(screen.name) + " at " + std::to_string(at) + ", key " + std::to_string(key));
        decode({screen.screen});
        s->cursor = at;
        s->keyboard_locked = 0;
        // The K after the key is typed wherever the key left the cursor, so a wrong address would
        // be used and not merely stored.
        const char typed[3] = {static_cast<char>(key), 'K', 0};
        // The result is not looked at: a protected cell refuses the K and the sending keys lack a
        // connection. What counts is that the map and addresses still hold.
        type_3270(amcb.get(), &link, typed);
        ASSERT_NO_FATAL_FAILURE(check_map());
      }
    }
  }
}

TEST_F(Tn3270Screen, UnsupportedKeysAreReportedAndTypingGoesOn) {
  decode({erase_write()});
  // The literal is split because A and B are hex digits: "\xcfA" would be read as one overlong
  // escape. A and B end up in neighbouring cells, so the unsupported keys between them take no
  // room.
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "\xcf" "A\xd7\xd9\xda" "B"));
  EXPECT_EQ("AB", text(0, 2));
  EXPECT_TRUE(reported("TCP-vqttype() - 3270 key semantic not supported - 0xCF."));
  EXPECT_TRUE(reported("TCP-vqttype() - 3270 key semantic not supported - 0xDA."));
}

TEST(CaretPairs, GiveTheStandardControlCharacters) {
  struct Case {
    std::string typed, sent;
  } cases[] = {
      {"^A", "\x01"}, {"^a", "\x01"}, {"^C", "\x03"}, {"^Z", "\x1a"}, {"x^^y", "x^y"},
      {"^1", "^1"},   {"end^", "end^"}, {"^^A", "^A"}, {"^[", "^["}, {"", ""},
  };
  for (Case &c : cases) {
    std::string line = c.typed;
    // Works inside the buffer and returns the new length, which is never more than the old one in
    // these cases. The text must be cut there, as the bytes behind it are leftovers. "^^A" gives
    // "^A": a caret that came out of a pair does not start another.
    const int32_t n = replace_caret_pairs(line.data(), static_cast<int32_t>(line.size()));
    EXPECT_EQ(c.sent, line.substr(0, static_cast<size_t>(n))) << c.typed;
  }
}

// A running program with pipes to its standard input and output, ended
// when the holder goes.
class Peer {
 public:
  Peer() = default;
  // The object owns a process and two descriptors. A copy would close the same descriptors and
  // kill the same process a second time.
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;
  ~Peer() { stop(); }
  bool python(const std::vector<std::string> &args) {
    pid_ = zyntest::spawn_python("tests/rlink", args, &in_, &out_);
    return pid_ > 0;
  }
  bool program(const std::string &name, const std::vector<std::string> &args) {
    pid_ = zyntest::spawn_piped(name, args, &in_, &out_);
    return pid_ > 0;
  }
  void say(const std::string &line) {
    const std::string l = line + "\n";
    ASSERT_EQ(static_cast<ssize_t>(l.size()), write(in_, l.data(), l.size()));
  }
  std::string line() { return zyntest::read_line(out_, 65536); }
  // Looks without waiting. poll also returns a positive count when the program has closed its
  // output, so a loop waiting on this ends when the peer dies and line() is then called.
  bool has_line() const {
    pollfd p{out_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  // Can be called again, or before anything was started, because each member is set back to -1
  // once it is dealt with. waitpid follows the kill to collect the process, which would otherwise
  // stay a zombie, and is repeated when a signal interrupts it.
  void stop() {
    if (in_ >= 0) close(in_);
    in_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

// Looks in /usr/bin and not along PATH, so a program installed elsewhere counts as absent and its
// tests are skipped.
bool have(const char *program) {
  const std::string path = std::string("/usr/bin/") + program;
  return access(path.c_str(), X_OK) == 0;
}

// s3270 connected to a host: the screen it reads once the host has written.
class ScriptClient {
 public:
  bool connect(int port) {
    // Model 2 has the 24 by 80 screen that our terminal emulates, so the rows of both can be
    // compared one to one.
    if (!client_.program("s3270", {"s3270", "-model", "3279-2", "-script"})) return false;
    client_.say("Connect(127.0.0.1:" + std::to_string(port) + ")");
    client_.say("Wait(20,Output)");
    client_.say("Ascii()");
    int answers = 0;
    // Three commands were sent, and the client ends its answer to each with "ok" or "error".
    // Counting both kinds lets the loop end after a failed command too. The failure then shows in
    // the row count. The screen's rows arrive between them as "data: " lines, a prefix of six
    // characters.
    while (answers < 3) {
      const std::string l = client_.line();
      // An empty line is taken as the end of the client's output. Without this check the loop
      // would run on for answers that can no longer come.
      if (l.empty()) return false;
      if (l == "ok" || l == "error") answers++;
      if (l.rfind("data: ", 0) == 0) rows_.push_back(l.substr(6));
    }
    return rows_.size() == kScreenRows;
  }
  const std::vector<std::string> &rows() const { return rows_; }

 private:
  Peer client_;
  std::vector<std::string> rows_;
};

std::vector<std::string> rows_of(const Screen3270 *s) {
  std::vector<std::string> rows;
  // The text has no line ends, so it is cut every kScreenColumns cells. Trailing blanks are kept,
  // since the rows s3270 prints are compared whole.
  for (int32_t r = 0; r < kScreenRows; r++) rows.emplace_back(s->text + r * kScreenColumns, kScreenColumns);
  return rows;
}

// Our terminal connected to a TN3270 host at the port.
class Tn3270Terminal : public Tn3270Screen {
 protected:
  // Opens the socket and ties it to the link in both directions: the element names its link, and
  // the link its element. The telnet negotiation has not happened when this returns. It is
  // answered by whichever rd3270 calls follow.
  void connect(int port) {
    link.peer = {2, 4, {127, 0, 0, 1}};
    link.one_shot_port = port;
    SocketElement *e = nullptr;
    ASSERT_EQ(0, vqtzgtc(amcb.get(), &e));
    ASSERT_EQ(0, vqtzcon(amcb.get(), &link, "", e));
    e->link = &link;
    link.script_element = e;
  }
  // Reads until the screen changed and holds `want`; false at the deadline.
  bool read_screen(const std::string &want = "") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool changed = false;
    while (std::chrono::steady_clock::now() < end) {
      int32_t flags = 0;
      if (rd3270(amcb.get(), &link, link.script_element, 10000, nullptr, &flags) != 0) return false;
      // `changed` stays set once a read has reported a change, because the wanted text may be
      // complete just after a later record. Text left from an earlier screen does not count until
      // something new has arrived. With an empty `want` the first change is enough.
      changed = changed || (flags & 2);
      if (changed && std::string(s->text, kScreenCells).find(want) != std::string::npos) return true;
    }
    return false;
  }
  // Answers the host until the peer has a line to say; that line.
  std::string answer_until_line(Peer &peer) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The host may be waiting for telnet answers before it prints anything, so our side has to
    // keep reading while it waits for the line. The short wait in rd3270 brings the loop back to
    // look at the pipe.
    while (!peer.has_line() && std::chrono::steady_clock::now() < end) {
      int32_t flags = 0;
      if (rd3270(amcb.get(), &link, link.script_element, 100, nullptr, &flags) != 0) break;
    }
    return peer.line();
  }
  // The script terminal's open on a 3270 connection to the fixture host.
  void open_script_terminal(Peer &host, ScriptContext *context) {
    link.peer = {2, 4, {127, 0, 0, 1}};
    // The first line the fixture host prints is the port it listens on. std::stoi throws on an
    // empty line, so a host that did not start ends the test here.
    link.peer_port = static_cast<uint32_t>(std::stoi(host.line()));
    link.terminal.tn3270 = 1;
    *context = ScriptContext{};
    context->amcb = amcb.get();
    context->link = &link;
    ASSERT_EQ(0, vqtopen(context));
  }
  // Reads through the script terminal while `waiting` holds, for 30
  // seconds at the most.
  void script_read_while(ScriptContext *context, const std::function<bool()> &waiting) {
    int32_t timed_out = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is looked at before each read, so nothing is read once it holds. Running out
    // of time is not reported, and the caller has to check the result it was waiting for.
    while (waiting() && std::chrono::steady_clock::now() < end) {
      ASSERT_EQ(0, vqtread(context, 1, &timed_out));
    }
  }
  // The host's form on the script terminal's screen, the host reading what
  // is typed next.
  void script_reaches_form(Peer &host, ScriptContext *context) {
    ASSERT_NO_FATAL_FAILURE(script_read_while(context, [&] { return !host.has_line(); }));
    EXPECT_EQ("terminal IBM-3278-2", host.line());
    host.say("screen form");
    ASSERT_NO_FATAL_FAILURE(script_read_while(
        context, [&] { return std::string(s->text, kScreenCells).find("NAME:") == std::string::npos; }));
    // Sent before anything is typed, so that the host is already set to take the next record and
    // print it as a "record" line.
    host.say("read");
  }
};

// Our terminal at the fixture host, driven line by line.
class Tn3270Host : public Tn3270Terminal {
 protected:
  void SetUp() override {
    Tn3270Terminal::SetUp();
    ASSERT_TRUE(host.python({"python3", "tn3270_host.py"}));
    const std::string port = host.line();
    ASSERT_FALSE(port.empty());
    connect(std::stoi(port));
    // Reading up to this line carries the negotiation through. The tests of this class therefore
    // start with both sides in 3270 mode and no unread line from the host.
    ASSERT_EQ("terminal IBM-3278-2", answer_until_line(host));
  }
  // The record our terminal sends for the typed text.
  std::string record_for(const std::string &typed) {
    // An earlier key may have locked the keyboard, and typing would then wait for a host that is
    // itself waiting for our record.
    s->keyboard_locked = 0;
    host.say("read");
    EXPECT_EQ(0, type_3270(amcb.get(), &link, typed.c_str())) << hex(Bytes(typed.begin(), typed.end()));
    return host.line();
  }
  Peer host;
};

TEST_F(Tn3270Host, TheHostsOptionsGetTheAnswersOfADisplay) {
  struct Case {
    const char *sent, *answer;
  } cases[] = {
      {"fffb19", "fffd19"}, {"fffb05", "fffe05"}, {"fffd05", "fffc05"}, {"fffd00", "fffb00"},
      {"fffc01", "fffe01"}, {"fffe03", "fffc03"}, {"fffb03", "fffd03"},
  };
  // The answers follow the telnet rules: WILL (fb) is met with DO (fd) or DONT (fe), and DO with
  // WILL or WONT (fc). Option 05 is refused in both directions. A WONT or DONT is confirmed in
  // kind, so fffc01 gives fffe01.
  for (const Case &c : cases) {
    host.say(std::string("raw ") + c.sent);
    host.say("telnet 3");
    EXPECT_EQ(std::string("telnet ") + c.answer, answer_until_line(host)) << c.sent;
  }
  host.say("raw fffa1801fff0");
  // Four bytes of header, ten of the name and two for the end make 16. The name goes out in ASCII,
  // unlike the data of a 3270 record.
  host.say("telnet 16");
  EXPECT_EQ("telnet fffa1800" + hex(Bytes{'I', 'B', 'M', '-', '3', '2', '7', '8', '-', '2'}) + "fff0",
            answer_until_line(host));
}

TEST_F(Tn3270Host, ASubnegotiationOfAnotherOptionEndsAtItsSeOrItsBound) {
  host.say("raw fffa050102fff0");
  host.say("screen plain");
  ASSERT_TRUE(read_screen("HELLO WORLD")) << "a finished subnegotiation leaves the record whole";
  // One that never ends: past its bound the bytes are data again, so the
  // record they run into is refused and the next one shows.
  host.say("raw fffa05" + std::string(200, '7'));
  host.say("screen plain");
  host.say("screen wrap");
  ASSERT_TRUE(read_screen("B"));
  EXPECT_EQ('A', s->text[1919]);
  EXPECT_TRUE(reported("TCP-decode_3270() - Invalid 3270 command was received - x77."));
  EXPECT_EQ(std::string::npos, std::string(s->text, kScreenCells).find("HELLO WORLD", 12));
}

TEST_F(Tn3270Host, ARecordPastTheBufferIsDroppedAndTheNextOneShows) {
  // Two digits a byte, so this is 100 bytes more than the buffer holds, followed by IAC EOR. The
  // parser has to go on looking for that mark while it throws bytes away, or it would lose the
  // next record as well.
  host.say("raw " + std::string(2 * (kScreenRecordRoom + 100), '4') + "ffef");
  host.say("screen plain");
  ASSERT_TRUE(read_screen("HELLO WORLD"));
  EXPECT_TRUE(reported("TCP-rd3270() - 3270 record longer than 16384 bytes was dropped."));
}

TEST_F(Tn3270Host, EnterSendsTheCursorAndEachModifiedField) {
  host.say("screen form");
  ASSERT_TRUE(read_screen("NAME:"));
  Record want({0x7D});
  // Typing 12.5 from cell 21 leaves the cursor at 25. Each modified field is then sent as an SBA
  // to its first data cell and its text. The protected labels do not appear.
  want.address(25).sba(7).text("ABCDEFGH").sba(21).text("12.5");
  EXPECT_EQ("record " + hex(want.bytes), record_for("ABCDEFGH12.5\xcc"));
  EXPECT_EQ(1, s->keyboard_locked);
  EXPECT_EQ(0x7D, s->last_aid);
  // The host's Read Modified repeats it with the last AID.
  host.say("record f6");
  host.say("read");
  // Sending did not reset the modified tags, so the host can ask again and get the same fields,
  // cursor and AID.
  EXPECT_EQ("record " + hex(want.bytes), answer_until_line(host));
}

TEST_F(Tn3270Host, EveryAidKeySendsItsRecord) {
  host.say("screen form");
  ASSERT_TRUE(read_screen("NAME:"));
  struct Case {
    uint8_t key;
    const char *record;
  } cases[] = {
      {176, "f140c7"}, {184, "f940c7"}, {185, "7a40c7"}, {187, "7c40c7"}, {188, "c140c7"}, {196, "c940c7"},
      {197, "4a40c7"}, {199, "4c40c7"}, {204, "7d40c7"}, {200, "6c"},     {201, "6e"},     {202, "6b"},
      {203, "6d"},     {206, "016c6102"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(std::string("record ") + c.record, record_for(std::string(1, static_cast<char>(c.key)))) << int{c.key};
    EXPECT_EQ(c.key != 206, s->keyboard_locked == 1) << int{c.key};
  }
  s->keyboard_locked = 0;
  // ATTN is a telnet command of two bytes and not a 3270 record, so the host is told to read plain
  // bytes instead of waiting for an end-of-record mark.
  host.say("telnet 2");
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "\xcd"));
  EXPECT_EQ("telnet fff3", host.line()) << "ATTN";
  EXPECT_EQ(1, s->keyboard_locked);
}

TEST_F(Tn3270Host, ReadModifiedOfAnUnformattedScreenSendsEveryCharacterAndDoublesFf) {
  host.say("screen plain");
  ASSERT_TRUE(read_screen("HELLO WORLD"));
  host.say("record f6");
  host.say("read");
  // No key was pressed, so the AID is 0x60 for "none". With no fields, the cursor is followed
  // directly by the characters and no SBA.
  Record want({0x60});
  want.address(0).text("HELLO WORLD");
  EXPECT_EQ("record " + hex(want.bytes), answer_until_line(host));
  // Puts 0xFF into cell 40 and Z into 41. The nulls between HELLO WORLD and cell 40 are left out
  // of the reply, so the two bytes follow the text directly there.
  host.say("record f1c3" + hex(Record({0x11}).address(40).add({0xFF}).text("Z").bytes));
  ASSERT_TRUE(read_screen("Z"));
  host.say("record f6");
  host.say("read");
  want.add({0xFF}).text("Z");
  EXPECT_EQ("record " + hex(want.bytes), answer_until_line(host)) << "a lone 0xFF would read as a command";
}

TEST_F(Tn3270Host, ReadBufferSendsEveryCellWithTheAttributesAsFieldStarts) {
  host.say("screen form");
  ASSERT_TRUE(read_screen("NAME:"));
  host.say("record f2");
  host.say("read");
  const std::string got = answer_until_line(host);
  Record start({0x60});
  // Read Buffer keeps the nulls that Read Modified drops: the 0x00 at the end is the empty cell 7.
  // Attributes are sent as an SF order and their graphic form.
  start.address(7).add({0x1D, 0x60}).text("NAME:").add({0x1D, 0x40, 0x00});
  ASSERT_EQ(0u, got.rfind("record " + hex(start.bytes), 0)) << got;
  // "record " is 7 characters, and each byte takes two digits. The bytes are 3 for the AID and
  // cursor, 1920 cells, and one extra for each of the five attributes: 1928 in all.
  EXPECT_EQ(7 + 2 * (3 + kScreenCells + 5), got.size()) << "five attributes take two bytes each";
}

TEST_F(Tn3270Host, TypingWaitsForTheHostToRestoreTheKeyboard) {
  host.say("screen form");
  ASSERT_TRUE(read_screen("NAME:"));
  s->keyboard_locked = 1;
  // WCC 0x02 has the restore bit alone. type_3270 finds the keyboard locked, reads this record
  // while it waits, and then types OK into cells 7 and 8.
  host.say("record f102");
  EXPECT_EQ(0, type_3270(amcb.get(), &link, "OK"));
  EXPECT_EQ("OK", text(7, 2));
  s->keyboard_locked = 1;
  host.say("close");
  const int32_t rc = type_3270(amcb.get(), &link, "NO");
  // The return value tells the two failures apart: 1 means the field refused a character, other
  // nonzero values mean the connection is gone. In the second case the typing must not have
  // touched the screen.
  EXPECT_NE(0, rc) << "the host hung up";
  EXPECT_NE(1, rc) << "a socket failure, not an input error";
  EXPECT_EQ("OK", text(7, 2));
  int32_t flags = 1;
  EXPECT_NE(0, rd3270(amcb.get(), &link, link.script_element, 0, nullptr, &flags));
}

TEST_F(Tn3270Host, NothingWithinTheWaitIsNoFailure) {
  int32_t flags = 0;
  EXPECT_EQ(0, rd3270(amcb.get(), &link, link.script_element, 0, nullptr, &flags));
  EXPECT_EQ(4, flags) << "nothing arrived, nothing changed";
}

// The host's later output as the send/receive task sees it: each change of
// the screen is shown with its rows; the host's end takes the terminal down.
class Tn3270Output : public Tn3270Host {
 protected:
  void SetUp() override {
    Tn3270Host::SetUp();
    memcpy(link.host_name, "far", 4);
    link.terminal.tn3270 = 1;
    SocketElement *e = link.script_element;
    // do_noise is given the element alone, so the element has to lead to the AMCB and the link
    // itself. connect() sets the link; the owner, the script flag and the open mark are added
    // here.
    e->owner = amcb.get();
    e->flags |= kElementFlagScript;
    e->open = 1;
  }
  // The REMOTE block shown for the next change of the screen.
  std::vector<std::string> next_screen_lines() {
    zyntest::log_lines().clear();
    // A read may bring just telnet bytes or part of a record, and then nothing is shown. The loop
    // goes on until the header line appears, with a bound of 50 reads, and stops if the terminal
    // is taken down meanwhile.
    for (int reads = 0; reads < 50 && link.script_element; reads++) {
      int32_t ready = 0;
      EXPECT_EQ(0, vqtzsel(link.script_element, link.script_element->socket, 20000, &ready));
      do_noise(link.script_element);
      const auto &lines = zyntest::log_lines();
      for (size_t i = 0; i < lines.size(); i++)
        if (lines[i] == "REMOTE(far):") return std::vector<std::string>(lines.begin() + static_cast<long>(i), lines.end());
    }
    return {};
  }
};

TEST_F(Tn3270Output, EachChangedScreenIsShownRowByRowAndTheHostsEndClosesTheTerminal) {
  host.say("screen plain");
  EXPECT_EQ((std::vector<std::string>{"REMOTE(far):", "HELLO WORLD"}), next_screen_lines());
  // Rows that begin with a field attribute (an empty cell) are left out.
  host.say("record f1c3" + hex(Record({0x11}).address(80).text("SECOND ROW   ").sba(161).text("X").bytes));
  EXPECT_EQ((std::vector<std::string>{"REMOTE(far):", "HELLO WORLD", "SECOND ROW"}), next_screen_lines());
  host.say("close");
  for (int reads = 0; reads < 50 && link.script_element; reads++) {
    int32_t ready = 0;
    ASSERT_EQ(0, vqtzsel(link.script_element, link.script_element->socket, 20000, &ready));
    do_noise(link.script_element);
  }
  EXPECT_EQ(nullptr, link.script_element) << "the host's end takes the terminal down";
  EXPECT_EQ(nullptr, link.screen);
  // The screen went with the terminal, so the pointer is dropped and TearDown finds link.screen
  // already null.
  s = nullptr;
}

// The break menu's answers: a letter for a menu, the line "ABCDEFGH" for
// the prompt.
std::string g_replies;
int32_t reply_from_test(int32_t kind, const char *, const char *, char *reply, int32_t *result, int32_t size) {
  // With no replies left the request fails instead of repeating an answer, so a menu that asks
  // more often than expected cannot loop for ever.
  if (g_replies.empty()) return RC_NOT_AVAILABLE;
  const char next = g_replies[0];
  g_replies.erase(0, 1);
  if (kind == 3) {
    const std::string line = "ABCDEFGH";
    // Copies no more than the caller's buffer holds and adds no terminating null. The caller
    // learns the length from `result`.
    memcpy(reply, line.data(), std::min(line.size(), static_cast<size_t>(size)));
    *result = static_cast<int32_t>(line.size());
    return 0;
  }
  reply[0] = next;
  *result = 0;
  return 0;
}

// T in the break menu types the line into the screen's current field and
// sends it with Enter; while the host keeps the keyboard locked the line
// is refused with a REMOTE line.
TEST_F(Tn3270Output, TheBreakMenusLineIsTypedIntoTheFieldAndEntered) {
  DisplayBlock *display = vu_display_block();
  ASSERT_NE(nullptr, display);
  const DisplayRequestFn saved = display->request;
  display->request = reply_from_test;
  // do_break is given the AMCB alone and has no other way to the link and its terminal.
  amcb->current_link = &link;
  amcb->current_script = link.script_element;
  host.say("screen form");
  ASSERT_TRUE(read_screen("NAME:"));
  host.say("read");
  g_replies = "TLC";
  EXPECT_EQ(0, do_break(amcb.get()));
  EXPECT_EQ(kInterruptContinue, amcb->interrupt_state);
  Record want({0x7D});
  // The eight letters fill the field, so the cursor has moved on to 21. It is taken from the
  // screen, which Enter leaves where the typing ended.
  want.address(s->cursor).sba(7).text("ABCDEFGH");
  EXPECT_EQ("record " + hex(want.bytes), host.line());
  EXPECT_EQ("ABCDEFGH", text(7, 8));
  EXPECT_EQ(1, s->keyboard_locked) << "Enter locks the keyboard until the host answers";

  zyntest::log_lines().clear();
  g_replies = "TLC";
  EXPECT_EQ(0, do_break(amcb.get()));
  // The keyboard is still locked from the first Enter. Waiting for the host here would hang the
  // break menu, so the line is refused at once and the menu goes on.
  EXPECT_EQ((std::vector<std::string>{"REMOTE(far): 3270 input inhibited: input ignored."}), zyntest::log_lines());
  host.say("record f6");
  host.say("read");
  EXPECT_EQ("record " + hex(want.bytes), answer_until_line(host)) << "nothing else was sent meanwhile";
  display->request = saved;
  // The link belongs to this test, so the AMCB must not keep pointing at it, or stay in the
  // interrupted state, when the fixture is torn down.
  amcb->current_link = nullptr;
  amcb->current_script = nullptr;
  amcb->interrupt_state = 0;
}

// The real client reads every screen of the fixture host as we do.
TEST_F(Tn3270Terminal, TheRealClientReadsEachFixtureScreenAsWeDo) {
  if (!have("s3270")) GTEST_SKIP() << "no s3270 (tools/setup-debian.sh installs it)";
  for (const char *name : {"wrap", "fill", "erase", "form", "plain"}) {
    Peer host;
    // Each client gets a host process of its own that shows the same screen, so neither sees what
    // the other's connection changed.
    ASSERT_TRUE(host.python({"python3", "tn3270_host.py", "--screen", name}));
    const int port = std::stoi(host.line());
    ScriptClient client;
    ASSERT_TRUE(client.connect(port)) << name;
    EXPECT_EQ("terminal IBM-3279-2-E", host.line()) << name;

    Peer ours;
    ASSERT_TRUE(ours.python({"python3", "tn3270_host.py", "--screen", name}));
    // A new screen for each name, so that nothing of the one before can hide a difference. `s` has
    // to be taken again, as the old pointer went with the old screen.
    close_screen(amcb.get(), &link);
    ASSERT_EQ(0, open_screen(amcb.get(), &link));
    s = link.screen;
    connect(std::stoi(ours.line()));
    ASSERT_TRUE(read_screen()) << name;
    EXPECT_EQ(client.rows(), rows_of(s)) << name;
    vqtzclo(link.script_element);
  }
}

// The script terminal's callbacks on a 3270 connection: the open blanks
// the screen, reads decode the host's records and find the announcement
// lines on the screen, typing goes by the field rules.
TEST_F(Tn3270Terminal, TheScriptTerminalTypesOnTheScreenAndLearnsThePortFromIt) {
  Peer host;
  ASSERT_TRUE(host.python({"python3", "tn3270_host.py"}));
  ScriptContext context{};
  ASSERT_NO_FATAL_FAILURE(open_script_terminal(host, &context));
  EXPECT_EQ(kScreenCells, context.cells);
  EXPECT_EQ(1, context.connected);
  ASSERT_NE(nullptr, link.script_element);
  int32_t timed_out = 0;
  EXPECT_EQ(0, vqtread(&context, 0, &timed_out)) << "a look only";
  ASSERT_NO_FATAL_FAILURE(script_reaches_form(host, &context));
  EXPECT_EQ(0, vqttype(&context, "ZYN\xcc"));
  Record want({0x7D});
  // ZYN fills cells 7 to 9, so the cursor sent with Enter is 10.
  want.address(10).sba(7).text("ZYN");
  EXPECT_EQ("record " + hex(want.bytes), host.line());
  host.say("screen announce");
  script_read_while(&context, [&] { return link.one_shot_port == 0; });
  // open_script_terminal left the port at zero and set a peer address ending in 1. The values
  // checked here can therefore have come from nowhere but the announcement on the screen.
  EXPECT_EQ(5020, link.one_shot_port);
  EXPECT_EQ(Bytes({127, 0, 0, 2}), Bytes(link.peer.address, link.peer.address + 4));
  vqtzclo(link.script_element);
}

// A password the script holds encoded sits in the screen until ENTER sends
// it: that record is dumped masked, and the records after it are not.
TEST_F(Tn3270Terminal, ATypedPasswordIsMaskedInTheDumpOfTheRecordThatCarriesIt) {
  Peer host;
  ASSERT_TRUE(host.python({"python3", "tn3270_host.py"}));
  ScriptContext context{};
  ASSERT_NO_FATAL_FAILURE(open_script_terminal(host, &context));
  rlinktest::TraceFile trace;
  ASSERT_TRUE(trace.open());
  // Attached after the connection is open, so the trace starts with the records this test is
  // about. It is a local object and is detached again before the element is closed.
  link.script_element->trace_record = trace.sink();
  link.script_element->trace_flags = trace.flags();
  ASSERT_NO_FATAL_FAILURE(script_reaches_form(host, &context));
  EXPECT_EQ(0, vqttype(&context, "{zb64}bWFuZ28="));  // "mango"
  // Enter is typed in a call of its own. The screen must therefore remember, from the call before,
  // that it holds something to be masked.
  EXPECT_EQ(0, vqttype(&context, "\xcc"));
  Record want({0x7D});
  want.address(12).sba(7).text("mango");
  EXPECT_EQ("record " + hex(want.bytes), host.line());
  host.say("screen form");
  // Enter locked the keyboard. The new form unlocks it and clears the field, so that PLAIN starts
  // at cell 7 and the second record carries nothing of the first text.
  script_read_while(&context, [&] { return s->keyboard_locked != 0; });
  host.say("read");
  EXPECT_EQ(0, vqttype(&context, "PLAIN\xcc"));
  want = Record({0x7D});
  want.address(12).sba(7).text("PLAIN");
  EXPECT_EQ("record " + hex(want.bytes), host.line());
  link.script_element->trace_record = nullptr;
  link.script_element->trace_flags = 0;
  vqtzclo(link.script_element);
  // The dump's hex words run together once its blanks are gone.
  std::string text = trace.text();
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  // The EBCDIC form of PLAIN. Finding it shows that the trace did record what was sent. Without
  // that, the searches below would succeed on an empty trace too.
  EXPECT_NE(std::string::npos, text.find("D7D3C1C9D5")) << "the next record is dumped as it is\n" << text;
  // The password as typed, as its EBCDIC bytes in hex, and in the encoded form from the script.
  // None of the three may appear.
  for (const char *secret : {"mango", "9481958796", "bWFuZ28"})
    EXPECT_EQ(std::string::npos, text.find(secret)) << secret << "\n" << text;
}

// hercules, started once for the suite with two 3270 devices and nothing
// to load: its connection screen is a real host's data stream.
class Tn3270Hercules : public Tn3270Terminal {
 protected:
  static void SetUpTestSuite() {
    if (!have("hercules")) return;
    dir_ = new zyntest::ScratchDir;
    int port = 0;
    const int probe = zyntest::loopback_listener(&port);
    // The listener serves to obtain a free port number. It is closed again because hercules has to
    // bind that port itself.
    close(probe);
    const std::string config = dir_->write("tn3270.cnf",
                                           "CPUSERIAL 000611\nCPUMODEL 3090\nMAINSIZE 2\nNUMCPU 1\nARCHMODE S/370\n"
                                           "CNSLPORT 127.0.0.1:" + std::to_string(port) + "\n0010 3270\n0011 3270\n");
    peer_ = new Peer;
    if (!peer_->program("hercules", {"hercules", "-d", "-f", config})) return;
    const std::string ready = "Waiting for console connection on port " + std::to_string(port);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      const std::string l = peer_->line();
      if (l.find(ready) != std::string::npos) {
        // Set just when the ready line was seen. A value of 0 later means that hercules did not
        // come up in time, and SetUp turns that into a failure.
        port_ = port;
        return;
      }
    }
  }
  static void TearDownTestSuite() {
    // The process goes before the directory, since its configuration file lies there. Both
    // pointers are null when hercules is not installed, and deleting null does nothing.
    delete peer_;
    peer_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // Runs even when the test is then skipped: gtest calls TearDown in that case too, and it
    // expects the base to be set up.
    Tn3270Terminal::SetUp();
    if (!have("hercules")) GTEST_SKIP() << "no hercules (tools/setup-debian.sh installs it)";
    if (!have("s3270")) GTEST_SKIP() << "no s3270 (tools/setup-debian.sh installs it)";
    ASSERT_GT(port_, 0) << "hercules did not start";
  }
  static inline zyntest::ScratchDir *dir_ = nullptr;
  static inline Peer *peer_ = nullptr;
  static inline int port_ = 0;
};

// Both clients hold a device at once; the lines naming the device differ.
TEST_F(Tn3270Hercules, OurTerminalAndTheRealClientReadTheSameConnectionScreen) {
  // Lives to the end of the test and so keeps its session open. Our terminal is thereby given the
  // other of the two devices.
  ScriptClient client;
  ASSERT_TRUE(client.connect(port_));
  connect(port_);
  ASSERT_TRUE(read_screen("Device number"));
  const std::vector<std::string> ours = rows_of(s);
  ASSERT_EQ(client.rows().size(), ours.size());
  int devices = 0;
  for (size_t r = 0; r < ours.size(); r++) {
    const std::string &theirs = client.rows()[r];
    if (theirs.find("Device number") != std::string::npos || theirs.find("Subchannel") != std::string::npos) {
      // These rows must differ. If they were equal, both clients would have been shown the same
      // device, or one would have read the other's screen.
      EXPECT_NE(theirs, ours[r]) << "two devices, two numbers";
      devices++;
      continue;
    }
    EXPECT_EQ(theirs, ours[r]) << "row " << r;
  }
  // One row with the device number and one with the subchannel. The count makes sure that the
  // exception above was met exactly twice and did not excuse other rows.
  EXPECT_EQ(2, devices);
  const std::string all(s->text, kScreenCells);
  EXPECT_NE(std::string::npos, all.find("Hercules")) << all;
  vqtzclo(link.script_element);
}

}  // namespace
}  // namespace rlinktn3270test
