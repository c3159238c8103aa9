// Frames of a greeted link: what put_message writes, compared with an
// independent Python encoder; requests received from a raw partner joined
// to conversations, matched to applications and delivered; and a hostile
// partner's counts and lengths refused while another link goes on; a lost
// link ends its conversations and gives their blocks back.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "conversation_end.h"
#include "framing.h"
#include "installed_method.h"
#include "log_lines.h"
#include "libio_datarep.h"
#include "pending_routines.h"
#include "python_oracle.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "send_receive_fixture.h"
#include "tasks_tcb.h"

namespace {

using namespace rlinksendrcvtest;

// ---- Codes, targets and descriptions in memory -------------------------------

TEST(FramingCodes, ReturnCodesForOldReleasesBothWays) {
  // Each row gives a code in our layout and the same code for an older partner. Ours keeps the set
  // number from bit 11 up and the message number in the eleven bits below; the older one keeps the
  // set from bit 8 and the number in eight bits. So 0x5820 is 11 * 2048 + 32 and becomes 0x0B20,
  // which is 11 * 256 + 32. A number or set above 255 has no room there, and the low part becomes
  // the substitute 0x5836.
  const struct {
    uint32_t ours, old;
  } cases[] = {
      {0x80005820u, 0x80000B20u},  // not a return code (a bit pattern of the older form); set 11, number 32
      {0x8000592Cu, 0x80005836u},  // not a return code (a bit pattern of the older form); number 300: no older form
      {0x0000592Cu, 0x00005836u},  // a warning with number 300
      {0x80085820u, 0x80005836u},  // not a return code (a bit pattern of the older form); set 267: no older form
      {0x80805820u, 0x80010B20u},  // not a return code (a bit pattern of the older form); bit 23 to bit 16
      {0x81005820u, 0x80020B20u},  // not a return code (a bit pattern of the older form); bit 24 to bit 17
      {0x80405820u, 0x80040B20u},  // not a return code (a bit pattern of the older form); bit 22 to bit 18
      {0x88005820u, 0xC0000B20u},  // not a return code (a bit pattern of the older form); bit 27 to bit 30
      {0x00005822u, 0x00000B22u},
      {0x8000592Cu | 0x00800000u, 0x80015836u},  // not a return code: a bit pattern
  };
  // The code is converted in place, so each row works on its own copy and the table keeps the
  // value that the way back is compared with.
  for (const auto &c : cases) {
    uint32_t code = c.ours;
    EXPECT_EQ(0, v7tov6rc(&code));
    EXPECT_EQ(c.old, code) << std::hex << c.ours;
    // Those with an older form come back as they were.
    if ((c.ours & 0x380700u) == 0) {
      // The mask 0x380700 picks the bits the older layout has no place for: bits 8 to 10 of the
      // number (300 is 0x12C, which sets bit 8) and bits 19 to 21 of the set (267 is 0x10B, which
      // sets bit 19). Where one of them is set the substitute was written, and the first code
      // cannot be recovered from it.
      EXPECT_EQ(0, v6tov7rc(&code));
      EXPECT_EQ(c.ours, code) << std::hex << c.ours;
    }
  }
}

// A target made of digits, with or without two leading underscores and with blanks after it,
// travels as a 32-bit big-endian number followed by four zero bytes. One underscore, a leading
// blank, a letter among the digits or no digit at all leaves the eight characters as they are.
TEST(FramingCodes, TargetNamesThatAreNumbersTravelAsWords) {
  const struct {
    const char *name;
    uint32_t number;  // 0: the name travels as it is
  } cases[] = {
      {"__2345  ", 2345}, {"12345678", 12345678}, {"2345    ", 2345},   {"__999999", 999999},
      {"__23A5  ", 0},    {"        ", 0},        {"ECHO    ", 0},      {"99999999", 99999999},
      {" 2345   ", 0},    {"__      ", 0},        {"_12345  ", 0},
  };
  // A zero in the table means that the text is expected unchanged, so a target whose number is
  // zero cannot be described by a row here.
  for (const auto &c : cases) {
    uint8_t wire[8];
    encode_target(c.name, wire);
    if (c.number) {
      // The second word has to be zero as well: what encode_target leaves in bytes 4 to 7 goes out
      // with the frame, and the buffer is not cleared before the call.
      EXPECT_EQ(c.number, get_be32(wire)) << c.name;
      EXPECT_EQ(0u, get_be32(wire + 4)) << c.name;
    } else {
      EXPECT_EQ(0, memcmp(wire, c.name, 8)) << c.name;
    }
  }
}

// The mask is the alignment less one, and the padding is what brings the length up to the next
// multiple: 13 bytes under mask 7 need 3 to reach 16, while 16 and 0 need none. The row with
// 0x7FFFFFFF checks that the sum is made in 64 bits, since the aligned length no longer fits a
// signed 32-bit number.
TEST(FramingCodes, PaddingFollowsTheAlignmentMask) {
  const struct {
    int64_t length;
    uint64_t mask;
    int64_t padding;
  } cases[] = {{13, 7, 3}, {16, 7, 0}, {13, 0, 0}, {1, 3, 3}, {0, 7, 0}, {0x7FFFFFFF, 7, 1}, {5, 1, 1}};
  for (const auto &c : cases) EXPECT_EQ(c.padding, padding_after(c.length, c.mask)) << c.length << " " << c.mask;
}

// On the wire a description takes 48 bytes and 8 more for each element, so a count of 3 needs 72
// and a count of 1 needs 56. in_minfo returns the bytes it used, or -1 when the count is out of
// range, the bytes are too few or an element's length is negative as a signed 32-bit number.
TEST(FramingCodes, DescriptionsRefuseCountsAndLengthsThatCannotBe) {
  uint8_t wire[128] = {};
  MessageInfo m{};
  // A count of 0 needs the 48 fixed and block bytes.
  EXPECT_EQ(48, in_minfo(wire, 48, &m));
  EXPECT_EQ(kRlinkMinfoFixed, m.length) << "a length of 0 becomes 48";
  // One byte short of the smallest description is refused, even though its count of 0 asks for no
  // elements.
  EXPECT_EQ(-1, in_minfo(wire, 47, &m));
  const struct {
    uint16_t count;
    int64_t length;
    uint32_t first;
    int32_t result;
  } cases[] = {
      {3, 72, 10, 72},         {4, 80, 10, -1},   {0x7FFF, 72, 10, -1},    {0xFFFF, 72, 10, -1},
      {1, 48, 10, -1},         {1, 56, 10, 56},   {1, 56, 0xFFFFFFF0u, -1}, {1, 56, 0x80000000u, -1},  // not a return code: a bit pattern
      {1, 56, 0x7FFFFFFFu, 56},
  };
  for (const auto &c : cases) {
    memset(wire, 0, sizeof wire);
    // The count is a 16-bit big-endian number at the start of the description, and the first
    // element's message length is the 32-bit word at offset 16. A count of 0xFFFF reads as -1 when
    // taken as signed, and must not pass a check made against the upper limit alone.
    wire[0] = static_cast<uint8_t>(c.count >> 8);
    wire[1] = static_cast<uint8_t>(c.count);
    put_be32(wire + 16, c.first);
    MessageInfo out{};
    // A count of 9 is one that no accepted row produces, so finding it afterwards shows that the
    // refused description left the caller's block alone.
    out.count = 9;
    EXPECT_EQ(c.result, in_minfo(wire, c.length, &out)) << c.count << " " << c.first;
    if (c.result < 0) {
      EXPECT_EQ(9, out.count) << "nothing is filled from a refused description";
    }
    if (c.result > 0) {
      EXPECT_EQ(int64_t{c.first}, out.element[0].message_length);
    }
  }
}

// ---- The data-representation conversion of destination 2 ----------------------

DataRep rep_of(uint8_t order) {
  // Two descriptors made here differ from the machine's own in nothing but the byte order, so a
  // conversion between them can change the order of bytes and no other property of the data.
  DataRep r = native_data_rep();
  r.bytes[kDataRepByteOrder] = order;
  return r;
}

// Each array is converted twice with the same block: first for the length alone, with no target
// given, then for the data. Both calls must report the source's length, because a change of byte
// order does not change the size.
TEST(FramingConversion, ArraysChangeByteOrderBetweenTheDescriptors) {
  ASSERT_TRUE(zyntest::in_supervisor());
  const DataRep big = rep_of(kDataRepBigEndian), little = rep_of(kDataRepLittleEndian);
  const struct Case {
    const char *what;
    uint8_t field;
    int element;
    const DataRep *from, *to;
    int64_t source_length;
    bool swapped;
  } cases[] = {
      {"4-byte integers big to little", kFieldInt32, 4, &big, &little, 16, true},
      {"4-byte integers little to big", kFieldInt32, 4, &little, &big, 16, true},
      {"8-byte integers big to little", kFieldInt64, 8, &big, &little, 24, true},
      {"doubles little to big", kFieldFloat8, 8, &little, &big, 16, true},
      {"4-byte integers in the same order", kFieldInt32, 4, &big, &big, 12, false},
      {"a trailing part element is carried as it is", kFieldInt32, 4, &big, &little, 10, true},
  };
  for (const Case &c : cases) {
    // The map is a small program of words: a start, one field with its type in the top byte and a
    // count meaning the rest of the data, an end and a closing zero.
    const uint32_t map[] = {kFieldMapStart, static_cast<uint32_t>(c.field) << 24 | kFieldCountRest, kFieldMapEnd, 0};
    uint8_t source[32], target[32];
    // The bytes run from 1 to 32, all different, so a byte that lands in the wrong place is seen
    // at once.
    for (int i = 0; i < 32; i++) source[i] = static_cast<uint8_t>(i + 1);
    WzxConvertBlock d{};
    d.map = map;
    d.from_rep = c.from->bytes;
    d.to_rep = c.to->bytes;
    d.mode = kConvertMode | kConvertLengthOnly;
    d.source = source;
    d.source_length = c.source_length;
    EXPECT_EQ(0, wzxexec_DEST_2_4(&d)) << c.what;
    EXPECT_EQ(c.source_length, d.converted_length) << c.what << ": the length only";
    d.mode = kConvertMode;
    d.target = target;
    d.target_length = sizeof target;
    // The target is filled with 0xEE, a value the source does not hold, so a byte the conversion
    // left unwritten fails the comparison below.
    memset(target, 0xEE, sizeof target);
    ASSERT_EQ(0, wzxexec_DEST_2_4(&d)) << c.what;
    EXPECT_EQ(c.source_length, d.converted_length) << c.what;
    // Integer division drops a part element: 10 bytes of 4-byte integers give 8 bytes of whole
    // elements, and bytes 8 and 9 are left to the second loop.
    const int64_t whole = c.source_length / c.element * c.element;
    for (int64_t i = 0; i < whole; i++) {
      const int64_t k = i % c.element, base = i - k;
      // Within a swapped element the expected byte is the one mirrored about its middle. For byte
      // 5 of 4-byte integers k is 1 and base is 4, so the source byte is 4 + 4 - 1 - 1 = 6.
      const uint8_t expected = c.swapped ? source[base + c.element - 1 - k] : source[i];
      EXPECT_EQ(expected, target[i]) << c.what << " byte " << i;
    }
    // A part element has no other end to be swapped with, so its bytes are expected in their old
    // order even between descriptors of different byte order.
    for (int64_t i = whole; i < c.source_length; i++) EXPECT_EQ(source[i], target[i]) << c.what << " byte " << i;
  }
}

// The source is described by the machine's own descriptor and the target is big-endian, so the
// expected bytes are the same whatever the byte order of the host: -2 has to come out as FF FF FF
// FE.
TEST(FramingConversion, NumbersComeOutInTheTargetsOrderAndShortTargetsAreRefused) {
  ASSERT_TRUE(zyntest::in_supervisor());
  const DataRep native = native_data_rep();
  const DataRep big = rep_of(kDataRepBigEndian);
  const uint32_t ints[] = {kFieldMapStart, static_cast<uint32_t>(kFieldInt32) << 24 | kFieldCountRest, kFieldMapEnd, 0};
  const int32_t values[2] = {0x01020304, -2};
  uint8_t out[8] = {};
  WzxConvertBlock d{};
  d.map = ints;
  d.from_rep = native.bytes;
  d.to_rep = big.bytes;
  d.mode = kConvertMode;
  d.source = values;
  d.source_length = sizeof values;
  d.target = out;
  d.target_length = sizeof out;
  ASSERT_EQ(0, wzxexec_DEST_2_4(&d));
  const uint8_t expected[8] = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(0, memcmp(expected, out, 8));
  // The two integers need 8 bytes and the target now offers 7; the conversion must answer with a
  // negative code and not with a shortened array.
  d.target_length = 7;
  EXPECT_LT(wzxexec_DEST_2_4(&d), 0) << "a target too small for the array";
  // 3.25 is exact in binary, 1.625 times 2, so its eight bytes can be written down by hand: sign
  // and exponent 0x400, then the fraction 0xA followed by zeros.
  const double pi = 3.25;
  uint8_t pi_out[8];
  const uint32_t doubles[] = {kFieldMapStart, static_cast<uint32_t>(kFieldFloat8) << 24 | kFieldCountRest, kFieldMapEnd, 0};
  d.map = doubles;
  d.source = &pi;
  d.source_length = 8;
  d.target = pi_out;
  d.target_length = 8;
  ASSERT_EQ(0, wzxexec_DEST_2_4(&d));
  const uint8_t pi_big[8] = {0x40, 0x0A, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(pi_big, pi_out, 8));
}

// ---- A fixture with conversations, applications and a raw partner -------------

// The Python encoder's frames by case name, read once.
const std::map<std::string, std::string> &encoded_frames() {
  // The script runs at the first call and its result is kept for the process, since a function's
  // static is initialised once. If the script fails, the map stays empty for the later callers
  // too, and their lookups by case name find nothing.
  static std::map<std::string, std::string> frames = [] {
    std::map<std::string, std::string> out;
    bool ok = false;
    const std::string text = zyntest::run_python_file("tests/rlink/frame_encoder.py", {}, &ok);
    EXPECT_TRUE(ok) << text;
    size_t at = 0;
    while (ok && at < text.size()) {
      const size_t end = text.find('\n', at);
      // For a last line without a newline, end is npos; end - at is then still larger than what is
      // left, so substr takes the rest, and the step below ends the loop.
      const std::string line = text.substr(at, end - at);
      const size_t space = line.find(' ');
      // A line is the case's name, one space and the frame in hexadecimal. Lines without a space,
      // such as an empty one, are passed over.
      if (space != std::string::npos) out[line.substr(0, space)] = from_hex(line.substr(space + 1));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }();
  return frames;
}

// An application record that lives in the test's body, with its limits set wide so that a test
// lowers just the one it is about. The name and the key must each supply at least 8 characters,
// because 8 bytes are copied whatever the length of the text; shorter names are padded with blanks
// by the caller.
struct App : RlinkApplicationRecord {
  App(const char *app_name, const char *app_key, uint8_t app_flags = kRlinkAppStarts | kRlinkAppMessages)
      : RlinkApplicationRecord{} {
    memcpy(name, app_name, 8);
    memcpy(key, app_key, 8);
    flags = app_flags;
    param1_limit = 0x7FFF;
    count_limit = kRlinkMinfoElements;
  }
  // A test's application lives in its body: it leaves the connection's
  // list when the body ends, before the fixture's end would find it gone.
  ~App() {
    // The owner is null when the record never joined a list or has already been taken off it, and
    // then there is nothing to undo. Otherwise the list would keep a pointer into a stack frame
    // that is gone.
    if (queue.owner) {
      TaskQueueElement *e = &queue;
      wtqrem(static_cast<TaskQueue *>(queue.owner), &e);
    }
  }
  // The connection's list links the record through its own queue element, so a copy would carry an
  // owner and links that belong to the first object, and its destructor would act on them.
  App(const App &) = delete;
  App &operator=(const App &) = delete;
};

// Queues hand out the element embedded in a block, and this steps back from it to the block by the
// element's offset. The element must be a real one: a null would give a meaningless address and
// not a null block, so callers check first.
QCCB *block_of(TaskQueueElement *e) {
  return reinterpret_cast<QCCB *>(reinterpret_cast<uint8_t *>(e) - offsetof(QCCB, element));
}

// The fixture builds by hand the parts of the control block that these tests use: the free
// conversation blocks, the secure buffers and a connection block with its list of applications.
// The tests then act as the application and as the requester, while a raw socket plays the
// partner.
class Framing : public SendReceiveFixture {
 protected:
  void SetUp() override {
    SendReceiveFixture::SetUp();
    AMCB *a = amcb.get();
    // The free queue is made before convexp is called, and own_block later takes its blocks from
    // it. The two queues made with 1 are those from which the tests below get the last element
    // first, while the applications' queues, made with 0, keep the order of arrival.
    ASSERT_EQ(0, wtqcret(&a->free_ccbs, "FCCB", 1));
    ASSERT_EQ(0, wtqcret(&a->secure_buffers, "ENCB", 1));
    ASSERT_EQ(0, convexp(a));
    ASSERT_EQ(0, wtqcret(&connection.applications, "APPL", 0));
    a->connection = &connection;
  }
  void add(App &app) {
    // The three queues are made before the record joins the list, because once it is listed a
    // start that arrives may be matched to it and queued at once.
    for (TaskQueue *q : {&app.starts, &app.messages, &app.ends}) ASSERT_EQ(0, wtqcret(q, "APPQ", 0));
    ASSERT_EQ(0, wtqadd(&connection.applications, &app.queue));
  }
  // A request frame as a partner writes it.
  static std::string request(uint16_t type, const char *key, const uint8_t *target, uint32_t words[4],
                             const MessageInfo &m, const std::string &data, uint16_t elements) {
    // The description is encoded first, behind the room left for the header, because the header
    // carries its length. The data is appended as given, so a caller whose link has an alignment
    // mask must put the padding bytes into it.
    uint8_t wire[kFrameHeaderBytes + kWireMinfoMost];
    const int32_t minfo = out_minfo(&m, wire + kFrameHeaderBytes);
    LinkHeader h{kFrameMagic, static_cast<uint32_t>(minfo), static_cast<uint32_t>(data.size()), type, elements};
    memcpy(h.key, key, 8);
    memcpy(h.target, target, 8);
    // The words are the sender's index and sequence, then the receiver's. A start has zeros for
    // the receiver, since the partner does not know our conversation yet; later requests must
    // carry the index and sequence of our block.
    h.sender_index = words[0];
    h.sender_sequence = words[1];
    h.receiver_index = words[2];
    h.receiver_sequence = words[3];
    write_link_header(h, wire);
    return std::string(reinterpret_cast<char *>(wire), kFrameHeaderBytes + minfo) + data;
  }
  static std::string start(const char *key, const char *target, const std::string &data, int16_t param1 = 0,
                           uint32_t sender = 1) {
    // Builds a start with one element, or with none when there is no data. The sender's sequence
    // is its index plus 100, so a reject can be traced to its start: index 40 comes back with
    // sequence 140.
    uint8_t t[8];
    encode_target(target, t);
    MessageInfo m{};
    m.count = data.empty() ? 0 : 1;
    m.param1 = param1;
    m.element[0].message_length = static_cast<int64_t>(data.size());
    m.element[0].answer_length = 50;
    uint32_t words[4] = {sender, sender + 100, 0, 0};
    return request(kRlinkStart, key, t, words, m, data, static_cast<uint16_t>(m.count));
  }
  // The next frame the partner reads: its header, and description and data.
  LinkHeader answer(int fd, std::string *rest = nullptr) {
    // The header is read first because it tells how long the description and the data are. Reading
    // exactly that much leaves the stream at the start of the next frame, which the pings sent
    // later depend on.
    const std::string head = task_read(fd, kFrameHeaderBytes);
    EXPECT_EQ(static_cast<size_t>(kFrameHeaderBytes), head.size());
    if (head.size() != kFrameHeaderBytes) return LinkHeader{};
    const LinkHeader h = read_link_header(reinterpret_cast<const uint8_t *>(head.data()));
    const std::string more = task_read(fd, h.minfo_length + h.data_length);
    if (rest) *rest = more;
    return h;
  }
  static uint32_t retcode_of(const std::string &rest) {
    // The return code is the big-endian word at offset 12 of the description. A shorter
    // description gives 0, which no test expects of a reject.
    return rest.size() >= 16 ? get_be32(reinterpret_cast<const uint8_t *>(rest.data()) + 12) : 0;
  }
  static int queued_count(TaskQueue &q) {
    // Walks the queue from a null cursor, which stands before the first element, and takes nothing
    // off it.
    int have = 0;
    TaskQueueElement *cursor = nullptr;
    while (wtqfwd(&q, &cursor) == 0 && cursor) have++;
    return have;
  }
  // Waits until the queue holds at least n elements. More than n also ends the wait, so a test
  // that needs the exact number counts again afterwards.
  bool wait_queued(TaskQueue &q, int n) {
    return wait_at_task_level(
        [&] {
          int have = 0;
          TaskQueueElement *cursor = nullptr;
          while (wtqfwd(&q, &cursor) == 0 && cursor) have++;
          return have >= n;
        },
        20000);
  }
  // Looks at the oldest element and leaves it queued; null when the queue is empty. A test that
  // wants to play the application must still remove the block itself.
  QCCB *first_of(TaskQueue &q) {
    TaskQueueElement *cursor = nullptr;
    return wtqfwd(&q, &cursor) == 0 && cursor ? block_of(cursor) : nullptr;
  }
  // A conversation of ours on the link, as an operation leaves it before it sends.
  QCCB *own_block(QLNK *link) {
    // A null element asks wtqrem for the next one in the queue's order, so a free block must be
    // there. The sequence 77 is a value of the test's own; a reply must name it together with the
    // block's index to be delivered.
    TaskQueueElement *taken = nullptr;
    EXPECT_EQ(0, wtqrem(&amcb->free_ccbs, &taken));
    QCCB *ccb = block_of(taken);
    ccb->owner = amcb.get();
    ccb->link = link;
    ccb->socket = link->element;
    ccb->conversation_sequence = 77;
    return ccb;
  }
  // A conversation of ours whose one-element request went out with an
  // answer buffer of `length` bytes (filled with dots).
  QCCB *awaiting_reply(QLNK *link, char *room, int64_t length) {
    // The dots show afterwards which bytes of the buffer were written. The number of elements
    // offered is kept apart from the description, because the description of the arriving reply
    // replaces the count that was there.
    QCCB *ccb = own_block(link);
    memset(room, '.', static_cast<size_t>(length));
    ccb->request_code = kRlinkSend;
    ccb->minfo.count = 1;
    ccb->minfo.element[0].answer = room;
    ccb->minfo.element[0].answer_length = length;
    ccb->answer_elements = 1;  // as the request that went out left it
    return ccb;
  }
  RlinkConnectionBlock connection{};
};

// ---- Frames written ------------------------------------------------------------

struct Half {
  // One direction of an element, its message or its answer. A pointer and a length together give
  // three cases: a buffer, no buffer with a length above 0 (to be assigned later) and nothing at
  // all.
  const char *bytes;  // null: no buffer (-1 when the length is above 0)
  int64_t length;
};
// One frame to be written, named as the Python encoder names it. The words are our index and
// sequence, then the partner's; in each pair of halves the message comes first and the answer
// second.
struct SendCase {
  const char *name;
  int16_t type;
  int32_t reply;
  const char *key, *target;
  uint32_t words[4];
  uint64_t mask;
  int32_t release;
  uint32_t retcode;
  int16_t param1, param2;
  uint8_t flags[3];
  uint8_t blocktype;
  std::vector<int32_t> block;  // by the block type: bytes, words or halves
  std::vector<std::pair<Half, Half>> elements;
};

void fill_block(MessageInfo &m, uint8_t type, const std::vector<int32_t> &values) {
  // The values go into the block as the machine stores them, so types 1 and 4 step by 4 bytes, 2
  // and 5 by 2, and the others by 1. The longest lists in the cases, 8 words, 16 halves and 32
  // bytes, each come to 32 bytes.
  for (size_t i = 0; i < values.size(); i++) {
    if (type == 1 || type == 4) {
      const int32_t v = values[i];
      memcpy(m.block + 4 * i, &v, 4);
    } else if (type == 2 || type == 5) {
      // The cast keeps the low 16 bits, so a list may give the same half as 0xFFFF or as -1.
      const auto v = static_cast<uint16_t>(values[i]);
      memcpy(m.block + 2 * i, &v, 2);
    } else {
      m.block[i] = static_cast<uint8_t>(values[i]);
    }
  }
}

void *address_of(const Half &h) {
  // The address -1 marks a buffer that is wanted but not assigned yet, which is different from
  // null, where no data is meant. The empty string with length 0 is a third case: a real address
  // with nothing behind it.
  if (h.bytes) return const_cast<char *>(h.bytes);
  return h.length > 0 ? reinterpret_cast<void *>(-1) : nullptr;
}

// Writes each case with put_message on one live link and compares the bytes that reach the partner
// with the frame from the Python encoder. As the two encoders share no code, an error would have
// to be made in both to pass.
TEST_F(Framing, FramesWrittenEqualTheIndependentEncoders) {
  const auto &expected = encoded_frames();
  const std::vector<int32_t> counting = [] {
    std::vector<int32_t> v;
    for (int i = 0; i < 32; i++) v.push_back(i);
    return v;
  }();
  const std::vector<SendCase> cases = {
      {"start_with_empty_first", kRlinkStart, 0, "KEY00001", "ECHO    ", {5, 7, 0, 0}, 0, 900, 0, 3, -2, {1, 2, 3}, 0,
       counting, {{{"", 0}, {nullptr, 100}}}},
      {"start_unassigned_first", kRlinkStart, 0, "KEY00001", "__2345  ", {4, 8, 0, 0}, 0, 900, 0, 0, 0, {}, 0, {},
       {{{nullptr, 20}, {nullptr, 30}}}},
      {"send_thirteen_padded", kRlinkSend, 0, "K2345678", "12345678", {3, 9, 11, 12}, 7, 900, 0, 0, 0, {}, 1,
       {1, -1, 2, -2, 0x7FFFFFFF, INT32_MIN, 7, 8}, {{{"AAAAAAAAAAAAA", 13}, {nullptr, 64}}}},
      {"send_three_elements", kRlinkSend, 0, "KEY00003", "abcdefgh", {0, 1, 2, 3}, 3, 900, 0, 0, 0, {}, 2,
       {-1, 2, -3, 4, -5, 6, -7, 8, 0x7FFF, -0x8000, 0, 1, 2, 3, 4, 5},
       {{{"hello", 5}, {nullptr, 1}}, {{"x", 0}, {nullptr, 2}}, {{"12345678", 8}, {nullptr, 3}}}},
      {"reply_to_old_release", kRlinkReply, 1, "KEY00004", "        ", {6, 10, 2, 99}, 0, 600,
       static_cast<uint32_t>(RC_RLINK_START_REFUSED), 0, 0, {},
       5, {0xFFFF, 1, 0x8000, 2}, {{{nullptr, 7}, {"abcd", 4}}, {{nullptr, 8}, {"efghij", 6}}}},
      {"reject_old_release_unconvertible", kRlinkMessageReject, 1, "KEY00005", "        ", {1, 2, 3, 4}, 0, 600,
       0x8000592Cu, 0, 0, {}, 7, std::vector<int32_t>(32, 9), {{{nullptr, 5}, {"", 0}}}},  // not a return code: a bit pattern
      {"send_block_type_four", kRlinkSend, 0, "KEY00006", "__23A5  ", {0, 0, 0, 0}, 0, 600, 0x80805820u, 0, 0, {}, 4,  // not a return code: a bit pattern
       {-8, -7, -6, -5, -4, -3, -2, -1}, {}},
  };
  QLNK *link = nullptr;
  const int fd = greeted(serve(), &link);
  ASSERT_NE(nullptr, link);
  for (const SendCase &c : cases) {
    QCCB *ccb = own_block(link);
    // The mask and the release belong to the link and not to the conversation, so they are set
    // again for each case; otherwise a case would be written under the settings of the one before
    // it.
    link->alignment_mask = c.mask;
    link->partner_release = c.release;
    ccb->index = c.words[0];
    ccb->conversation_sequence = c.words[1];
    ccb->partner_index = c.words[2];
    ccb->partner_sequence = c.words[3];
    ccb->request_code = c.type;
    memcpy(ccb->application_key, c.key, 8);
    memcpy(ccb->target, c.target, 8);
    MessageInfo &m = ccb->minfo;
    // A block may come from the free queue with the description of the case before, as the queue
    // hands out the last one returned, so the description is cleared before it is filled.
    m = MessageInfo{};
    m.count = static_cast<int16_t>(c.elements.size());
    m.param1 = c.param1;
    m.param2 = c.param2;
    m.flag8 = c.flags[0];
    m.flag9 = c.flags[1];
    m.flag10 = c.flags[2];
    m.blocktype = c.blocktype;
    m.retcode = c.retcode;
    fill_block(m, c.blocktype, c.block);
    for (size_t i = 0; i < c.elements.size(); i++) {
      // In a reply the answer is the half that carries data, so those cases give bytes in the
      // second half and just a length in the first; in a request it is the other way round.
      m.element[i].message = address_of(c.elements[i].first);
      m.element[i].message_length = c.elements[i].first.length;
      m.element[i].answer = address_of(c.elements[i].second);
      m.element[i].answer_length = c.elements[i].second.length;
    }
    ASSERT_EQ(0, put_message(ccb, c.reply)) << c.name;
    ASSERT_TRUE(expected.count(c.name)) << c.name;
    const std::string &want = expected.at(c.name);
    // Exactly as many bytes are read as are expected. A frame that came out longer would leave its
    // tail in the stream and spoil the next case or the ping after the loop.
    EXPECT_EQ(want, task_read(fd, want.size())) << c.name;
    if (!c.reply) {
      for (size_t i = 0; i < c.elements.size(); i++) {
        // The room offered for each answer is kept outside the description, which the reply will
        // overwrite. A reply offers no room, so it is not checked for that.
        EXPECT_EQ(c.elements[i].second.length, ccb->receive_sizes[i]) << c.name << ": the answer room is kept";
      }
    }
    free_ccb(amcb.get(), ccb);
  }
  expect_ping_echoed(fd, "after the frames");
  close(fd);
}

// The element names a conversion, so what travels is the converted array. The frame's header and
// description go ahead of the data and state its length, which is why the length has to be known
// before the data itself is converted.
TEST_F(Framing, ConvertedDataTravelsInTheWireOrderWithItsConvertedLength) {
  const auto &expected = encoded_frames();
  QLNK *link = nullptr;
  const int fd = greeted(serve(), &link);
  ASSERT_NE(nullptr, link);
  link->alignment_mask = 7;
  const DataRep native = native_data_rep(), big = rep_of(kDataRepBigEndian);
  const uint32_t map[] = {kFieldMapStart, static_cast<uint32_t>(kFieldInt32) << 24 | kFieldCountRest, kFieldMapEnd, 0};
  WzxConvertBlock d{};
  d.map = map;
  d.from_rep = native.bytes;
  d.to_rep = big.bytes;
  d.mode = kConvertMode;
  const int32_t values[2] = {0x01020304, -2};
  QCCB *ccb = own_block(link);
  // The index and the sequence go into the frame, so the values the block came with are replaced
  // by the fixed ones of the expected frame.
  ccb->index = 0;
  ccb->conversation_sequence = 5;
  ccb->request_code = kRlinkSend;
  memcpy(ccb->application_key, "KEY00007", 8);
  memcpy(ccb->target, "        ", 8);
  ccb->minfo.count = 1;
  ccb->minfo.element[0].message = const_cast<int32_t *>(values);
  ccb->minfo.element[0].message_length = sizeof values;
  ccb->minfo.element[0].message_conversion = &d;
  ASSERT_EQ(0, put_message(ccb, 0));
  const std::string &want = expected.at("send_converted_words");
  EXPECT_EQ(want, task_read(fd, want.size()));
  // put_message borrows the caller's conversion block. If the flag stayed set, the next use of the
  // same block would report a length and write no data.
  EXPECT_EQ(0u, d.mode & kConvertLengthOnly) << "the length-only flag is cleared again";
  free_ccb(amcb.get(), ccb);
  close(fd);
}

// Three requests are refused one after another on the same block: 200 bytes where the partner
// takes 100, a count of 4, and a length of -1. Each time the fault of the step before is put right
// or overtaken, and the link must stay usable throughout.
TEST_F(Framing, WhatThePartnerCannotTakeIsRefusedBeforeAByteGoes) {
  QLNK *link = nullptr;
  const int fd = greeted(serve(), &link);
  ASSERT_NE(nullptr, link);
  link->max_message = 100;
  static char big[200];
  QCCB *ccb = own_block(link);
  ccb->request_code = kRlinkSend;
  ccb->minfo.count = 1;
  ccb->minfo.element[0].message = big;
  ccb->minfo.element[0].message_length = sizeof big;
  EXPECT_EQ(RC_INVALID_VALUE, put_message(ccb, 0));
  ccb->minfo.count = 4;
  EXPECT_EQ(RC_INVALID_VALUE, put_message(ccb, 0)) << "a count above three";
  ccb->minfo.count = 1;
  ccb->minfo.element[0].message_length = -1;
  EXPECT_EQ(RC_INVALID_VALUE, put_message(ccb, 0)) << "a negative length";
  free_ccb(amcb.get(), ccb);
  // Had a part of a refused frame been written, the partner would read those bytes where it
  // expects the echo of its ping.
  expect_ping_echoed(fd, "nothing was written");
  close(fd);
}

// ---- Requests received ---------------------------------------------------------

TEST_F(Framing, AStartIsDeliveredWithItsDataAtTheAlignedPlaces) {
  // A start with three elements goes through the whole receiving path: the header, the
  // description, a match by key and name, a block from the free queue, the data, and then the
  // application's queue of starts.
  App echo("ECHO    ", "KEY00001");
  add(echo);
  QLNK *link = nullptr;
  const int fd = greeted(serve(), &link);
  ASSERT_NE(nullptr, link);
  link->alignment_mask = 7;
  MessageInfo m{};
  m.count = 3;
  m.param1 = 4;
  // The lengths are 13, 0 and 5 for the messages and 20 for the first answer. An element without
  // bytes has a place in the description but none in the data.
  m.element[0] = {nullptr, 13, nullptr, nullptr, 20, nullptr};
  m.element[1] = {nullptr, 0, nullptr, nullptr, 0, nullptr};
  m.element[2] = {nullptr, 5, nullptr, nullptr, 0, nullptr};
  uint8_t target[8];
  encode_target("echo    ", target);
  uint32_t words[4] = {9, 33, 0, 0};
  // Under mask 7 the 13 bytes are followed by 3 of padding, so the third element begins at byte
  // 16, and its 5 bytes are padded by 3 to a total of 24.
  const std::string data = std::string("thirteen byte") + std::string(3, '\0') + "fives" + std::string(3, '\0');
  send_all(fd, request(kRlinkStart, "KEY00001", target, words, m, data, 3));
  ASSERT_TRUE(wait_queued(echo.starts, 1));
  QCCB *ccb = first_of(echo.starts);
  ASSERT_NE(nullptr, ccb);
  EXPECT_EQ(&echo, ccb->application);
  EXPECT_EQ(kRlinkStart, ccb->request_code);
  EXPECT_EQ(2, ccb->role);
  EXPECT_EQ(1, echo.sequence) << "numbered by the application";
  EXPECT_EQ(1, ccb->sequence);
  EXPECT_EQ(3, ccb->minfo.count);
  EXPECT_EQ(4, ccb->minfo.param1);
  EXPECT_EQ(9u, ccb->partner_index);
  EXPECT_EQ(33u, ccb->partner_sequence);
  // This is the length of the description in memory, 48 + 48 * 3 = 192, and not its length on the
  // wire, where three elements take 48 + 8 * 3 = 72 bytes.
  EXPECT_EQ(static_cast<uint32_t>(48 + 48 * 3), ccb->minfo_length);
  EXPECT_EQ(0, memcmp(ccb->minfo.element[0].message, "thirteen byte", 13));
  // The place is measured from the first element: 13 bytes and 3 of padding. The padding stays in
  // the buffer, so the data could be read in one piece.
  EXPECT_EQ(static_cast<uint8_t *>(ccb->minfo.element[0].message) + 16, ccb->minfo.element[2].message);
  EXPECT_EQ(0, memcmp(ccb->minfo.element[2].message, "fives", 5));
  EXPECT_EQ(reinterpret_cast<void *>(-1), ccb->minfo.element[0].answer) << "an answer buffer to be assigned";
  EXPECT_EQ(nullptr, ccb->minfo.element[1].message);
  EXPECT_EQ(1, echo.gate.posted);
  expect_ping_echoed(fd, "after the start");
  close(fd);
}

// Sends one start after another and checks which application each reaches. A start that finds none
// must come back as a reject that carries the sender's own index and sequence.
TEST_F(Framing, ApplicationsAreMatchedByEveryRuleAndTheBlankTargetIsTriedLast) {
  QLNK *link = nullptr;
  const int port = serve();
  const int fd = greeted(port, &link);
  ASSERT_NE(nullptr, link);
  const std::string port_text = std::to_string(port);
  App named("PAYROLL ", "KEY00001"), blank("        ", "KEY00002"), by_port(("__" + port_text + "      ").c_str(), "KEY00003");
  // The first takes nothing, as its flags are 0. The second has the name PAYROLL under another
  // key, so a match by the name alone could reach the wrong one of the two.
  App asleep("SLEEPER ", "KEY00004", 0), other_key("PAYROLL ", "KEY00005");
  for (App *a : {&named, &blank, &by_port, &asleep, &other_key}) add(*a);
  // A target that is a number names the port we listen on.
  const std::string under = ("__" + port_text + "        ").substr(0, 8);
  // The same port without underscores. Padding with eight blanks and cutting at eight characters
  // gives a full target whatever the number of digits in the port.
  const std::string plain = (port_text + "        ").substr(0, 8);
  const struct Case {
    const char *what;
    const char *key;
    std::string target;  // as it travels (a number is encoded)
    bool raw;            // the target bytes are the text itself
    App *matched;        // null: rejected with 0x8000581F
  } cases[] = {
      {"the name, case ignored", "KEY00001", "payroll ", false, &named},
      {"the name padded with NULs", "KEY00001", std::string("PAYROLL\0", 8), true, &named},
      {"a number equal to our port", "KEY00001", under, false, &named},
      {"two characters and our port as text", "KEY00001", under, true, &named},
      {"a number equal to our port without underscores", "KEY00001", plain, false, &named},
      {"no name of that key: the blank target's application", "KEY00002", "NOSUCH  ", false, &blank},
      {"a short target and an application named by a number", "KEY00003", std::string("\0\0\0\0\0\0\0\0", 8) , true, nullptr},
      {"an application that takes nothing", "KEY00004", "SLEEPER ", false, nullptr},
      {"no application of the key", "KEY00009", "PAYROLL ", false, nullptr},
  };
  for (const Case &c : cases) {
    // A raw target is copied as text and reaches the link uncoded; the others go through
    // encode_target, which turns the port into a number. The two ways test different rules of the
    // match with the same text.
    uint8_t target[8];
    if (c.raw)
      memcpy(target, c.target.data(), 8);
    else
      encode_target(c.target.c_str(), target);
    MessageInfo m{};
    uint32_t words[4] = {3, 4, 0, 0};
    send_all(fd, request(kRlinkStart, c.key, target, words, m, "", 0));
    if (c.matched) {
      EXPECT_TRUE(wait_queued(c.matched->starts, 1)) << c.what;
      // The start is taken off the queue and its block given back, so the wait of the next case
      // for the same application cannot be met by this one, and the free blocks do not run down.
      TaskQueueElement *e = nullptr;
      ASSERT_EQ(0, wtqrem(&c.matched->starts, &e)) << c.what;
      if (e) free_ccb(amcb.get(), block_of(e));
    } else {
      std::string rest;
      const LinkHeader h = answer(fd, &rest);
      EXPECT_EQ(kRlinkStartReject, h.type) << c.what;
      EXPECT_EQ(static_cast<uint32_t>(RC_RLINK_NO_APPLICATION), retcode_of(rest)) << c.what;
      // The reject is addressed to whoever sent the start, so its receiver is the sender of the
      // request, 3 and 4.
      EXPECT_EQ(3u, h.receiver_index) << c.what;
      EXPECT_EQ(4u, h.receiver_sequence) << c.what;
    }
  }
  // The number in bytes 24 to 27 names an application "__<number>" when
  // the target text is at most two characters long.
  uint8_t target[8] = {};
  // The number fills the first four bytes and the other four stay zero, so there is no text in the
  // target that could match a name.
  put_be32(target, 4242);
  App numbered("__4242  ", "KEY00008");
  add(numbered);
  MessageInfo m{};
  uint32_t words[4] = {3, 4, 0, 0};
  send_all(fd, request(kRlinkStart, "KEY00008", target, words, m, "", 0));
  EXPECT_TRUE(wait_queued(numbered.starts, 1));
  expect_ping_echoed(fd, "after the matches");
  close(fd);
}

// The first frame asks with param1 6 where the limit is 5; the second keeps param1 at 1 but brings
// one element where none is allowed. So each is refused for one reason alone.
TEST_F(Framing, StartsAskingMoreThanTheApplicationTakesAreRejected) {
  App small("SMALL   ", "KEY00001");
  small.param1_limit = 5;
  small.count_limit = 0;
  add(small);
  QLNK *link = nullptr;
  const int fd = greeted(serve(), &link);
  for (const auto &[what, frame_bytes] : {std::pair{"param1 above the limit", start("KEY00001", "SMALL   ", "", 6)},
                                          std::pair{"an element beyond the count limit", start("KEY00001", "SMALL   ", "data", 1)}}) {
    send_all(fd, frame_bytes);
    std::string rest;
    const LinkHeader h = answer(fd, &rest);
    EXPECT_EQ(kRlinkStartReject, h.type) << what;
    EXPECT_EQ(static_cast<uint32_t>(RC_RLINK_START_REFUSED), retcode_of(rest)) << what;
    // The data that came with the start is not sent back: the reject consists of a header and a
    // description.
    EXPECT_EQ(0u, h.data_length) << what;
  }
  EXPECT_EQ(0, queued_count(small.starts));
  close(fd);
}

TEST_F(Framing, BlocksAreHandedOutLastFirstAndTheSequenceSkipsZero) {
  App keeper("KEEPER  ", "KEY00001");
  add(keeper);
  QLNK *link = nullptr;
  const int fd = greeted(serve(), &link);
  // The next sequence is 0xFFFFFFFF, and the one after it would be 0 by overflow. That value is
  // passed over, so the second conversation gets 1.
  amcb->ccb_sequence = 0xFFFFFFFEu;
  // Eight starts are two more than the first six blocks, so the table has to grow while they
  // arrive.
  for (uint32_t i = 0; i < 8; i++) send_all(fd, start("KEY00001", "KEEPER  ", "", 0, i));
  ASSERT_TRUE(wait_queued(keeper.starts, 8));
  std::vector<uint32_t> indexes, sequences;
  TaskQueueElement *cursor = nullptr;
  while (wtqfwd(&keeper.starts, &cursor) == 0 && cursor) {
    indexes.push_back(block_of(cursor)->index);
    sequences.push_back(block_of(cursor)->conversation_sequence);
  }
  // The first six blocks go out from the highest index down, 5 to 0. The growth adds indexes 6 to
  // 11, and these again start from the top with 11 and 10, which makes the table 12 long.
  EXPECT_EQ((std::vector<uint32_t>{5, 4, 3, 2, 1, 0, 11, 10}), indexes);
  EXPECT_EQ((std::vector<uint32_t>{0xFFFFFFFFu, 1, 2, 3, 4, 5, 6, 7}), sequences);
  EXPECT_EQ(12u, amcb->ccb_count);
  EXPECT_EQ(8, keeper.sequence);
  close(fd);
}

TEST_F(Framing, AStartNoBlockCanTakeIsRejectedToThePartner) {
  App keeper("KEEPER  ", "KEY00001");
  add(keeper);
  QLNK *link = nullptr;
  const int fd = greeted(serve(), &link);
  // Six starts use up the first blocks, so the next one can be served just by growing the table.
  for (uint32_t i = 0; i < 6; i++) send_all(fd, start("KEY00001", "KEEPER  ", "", 0, i));
  ASSERT_TRUE(wait_queued(keeper.starts, 6));
  // The table cannot grow any more.
  const uint32_t count = amcb->ccb_count;
  // With the count this close to the largest 32-bit number, adding blocks would overflow it, so
  // the growth has to be refused. The true count goes back as soon as the reject has been read,
  // before anything else uses the table.
  amcb->ccb_count = UINT32_MAX - 1;
  // The start carries data although no block can take it. These bytes must still be read off the
  // link, or the next header would be looked for in the middle of them.
  send_all(fd, start("KEY00001", "KEEPER  ", "some data", 0, 40));
  std::string rest;
  const LinkHeader h = answer(fd, &rest);
  amcb->ccb_count = count;
  EXPECT_EQ(kRlinkStartReject, h.type);
  EXPECT_EQ(40u, h.receiver_index);
  EXPECT_EQ(140u, h.receiver_sequence);
  EXPECT_EQ(static_cast<uint32_t>(RC_NOMEM), retcode_of(rest));
  expect_ping_echoed(fd, "the start's data was dropped and the link goes on");
  close(fd);
}

// Three replies reach the same conversation: one longer than the room, one under a wrong sequence
// and one with more elements than were offered. After each a ping shows that the frame was read to
// its end.
TEST_F(Framing, AReplyFillsTheAnswerBufferAndDropsWhatDoesNotFit) {
  QLNK *link = nullptr;
  const int fd = greeted(serve(), &link);
  link->alignment_mask = 7;
  char answer_room[10];
  QCCB *ccb = awaiting_reply(link, answer_room, sizeof answer_room);
  // The partner's reply of 40 bytes (and no padding: 40 is aligned) for
  // index and sequence of ours.
  MessageInfo m{};
  m.count = 1;
  // In a reply the answer length states how many bytes arrive for the element; the message length
  // is carried along and has no data behind it.
  m.element[0].answer_length = 40;
  m.element[0].message_length = 3;
  uint32_t words[4] = {8, 9, ccb->index, ccb->conversation_sequence};
  const std::string data = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  send_all(fd, request(kRlinkReply, "KEY00001", reinterpret_cast<const uint8_t *>("        "), words, m, data, 1));
  EXPECT_TRUE(wait_at_task_level([&] { return ccb->posted != 0; }, 20000));
  EXPECT_EQ(0, memcmp(answer_room, "0123456789", 10));
  // The length now tells what was stored, the smaller of the 10 bytes of room and the 40 that
  // came.
  EXPECT_EQ(10, ccb->minfo.element[0].answer_length);
  EXPECT_EQ(3, ccb->minfo.element[0].message_length) << "the partner's message length";
  EXPECT_EQ(1, ccb->gate.posted);
  EXPECT_EQ(8u, ccb->partner_index);
  expect_ping_echoed(fd, "the other 30 bytes were read");
  // A message for the same index under another sequence is not delivered.
  ccb->posted = 0;
  // The index is still right, so the sequence alone tells that this reply is meant for another use
  // of the block. Without the check a late reply could land in the buffer of a newer conversation.
  words[3] = ccb->conversation_sequence + 1;
  send_all(fd, request(kRlinkReply, "KEY00001", reinterpret_cast<const uint8_t *>("        "), words, m, data, 1));
  // Frames of a link are handled in order, so once the ping has come back the stale reply has been
  // dealt with and the check below is not made too early.
  expect_ping_echoed(fd, "the stale reply was dropped");
  EXPECT_EQ(0, ccb->posted);
  // A reply of more elements than the request offered fills only those offered.
  char guard[4] = {'g', 'g', 'g', 'g'};
  // The second element gets an address and a length, but the number of elements offered stays at
  // 1. The guard would be overwritten if the reply's own count, or the mere presence of a buffer,
  // decided where data goes.
  ccb->minfo.element[1].answer = guard;
  ccb->minfo.element[1].answer_length = 4;
  m.count = 3;
  m.element[0].answer_length = 2;
  m.element[1].answer_length = 4;
  m.element[2].answer_length = 4;
  words[3] = ccb->conversation_sequence;
  // Under mask 7 the three elements begin at bytes 0, 8 and 16: 2 bytes and 6 of padding, 4 bytes
  // and 4 of padding, then the last 4.
  send_all(fd, request(kRlinkReply, "KEY00001", reinterpret_cast<const uint8_t *>("        "), words, m, "xy" + std::string(6, '\0') + "zzzz" + std::string(4, '\0') + "wwww", 3));
  EXPECT_TRUE(wait_at_task_level([&] { return ccb->posted != 0; }, 20000));
  EXPECT_EQ(0, memcmp(answer_room, "xy", 2));
  EXPECT_EQ(0, memcmp(guard, "gggg", 4)) << "no answer buffer was offered there";
  expect_ping_echoed(fd, "the elements not offered were read and dropped");
  free_ccb(amcb.get(), ccb);
  close(fd);
}

// A conversation ended, or its block given back, while its frame's data is
// still arriving: the rest of that frame is read and dropped, nothing of it
// lands in the conversation, and the link goes on with the next frame.
TEST_F(Framing, AConversationEndedWhileItsDataArrivesLeavesTheLinkGoing) {
  const struct Case {
    const char *what;
    bool by_convterm;
  } cases[] = {{"ended by its requester", true}, {"its block given back", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QLNK *link = nullptr;
    const int fd = greeted(serve(), &link);
    ASSERT_NE(nullptr, link);
    // The socket's element is kept aside, because the test looks at its conversation both before
    // the end and after it.
    SocketElement *e = link->element;
    char answer_room[40];
    QCCB *ccb = awaiting_reply(link, answer_room, sizeof answer_room);
    MessageInfo m{};
    m.count = 1;
    m.element[0].answer_length = 40;
    uint32_t words[4] = {8, 9, ccb->index, ccb->conversation_sequence};
    const std::string reply = request(kRlinkReply, "KEY00001", reinterpret_cast<const uint8_t *>("        "), words,
                                      m, "0123456789abcdefghijklmnopqrstuvwxyzABCD", 1);
    // The first part holds the header, the description and 10 of the 40 data bytes, so the frame
    // is cut in the middle of its data.
    const size_t first = reply.size() - 30;  // all but the last 30 bytes of the data
    send_all(fd, reply.substr(0, first));
    // The end must come after those 10 bytes were taken in and before the others are sent. Waiting
    // for exactly 30 remaining bytes makes that order certain; without it the conversation might
    // end before its frame was even joined to it.
    ASSERT_TRUE(wait_at_task_level(
        [&] { return e->conversation == ccb && ccb->data_remaining == 30; }, 20000));
    if (c.by_convterm) {
      ccb->request_code = kRlinkEnd;
      EXPECT_EQ(0, convterm(ccb));
      EXPECT_EQ(kRlinkEnd, answer(fd).type) << "the end goes to the partner";
    } else {
      free_ccb(amcb.get(), ccb);
    }
    // Once the socket no longer points to the conversation, the bytes that follow have no buffer
    // to go to. A pointer left here would let them be written into memory the requester may have
    // reused.
    EXPECT_EQ(nullptr, e->conversation);
    send_all(fd, reply.substr(first));
    expect_ping_echoed(fd, "after the rest of the frame");
    EXPECT_EQ(0, ccb->posted) << "nothing was delivered";
    EXPECT_EQ("0123456789" + std::string(30, '.'), std::string(answer_room, sizeof answer_room))
        << "only what came before the end";
    EXPECT_EQ(0, link->flag_word & kLinkSevered) << "the link goes on";
    // In the other case the block went back to the free queue inside the loop's first half, and
    // returning it twice would put the same block on that queue twice.
    if (c.by_convterm) free_ccb(amcb.get(), ccb);
    close(fd);
  }
}

// Follows one conversation through the application's three queues, a start, a message and an end.
// The test plays the application: it takes the block off a queue and clears its queued mark before
// the next request arrives.
TEST_F(Framing, AMessageIsQueuedForItsConversationsApplication) {
  App echo("ECHO    ", "KEY00001");
  add(echo);
  QLNK *link = nullptr;
  const int fd = greeted(serve(), &link);
  send_all(fd, start("KEY00001", "ECHO    ", "hi", 0, 2));
  ASSERT_TRUE(wait_queued(echo.starts, 1));
  QCCB *ccb = first_of(echo.starts);
  // Naming the element makes wtqrem take that very block; with a null it would take whatever comes
  // next.
  TaskQueueElement *e = &ccb->element;
  ASSERT_EQ(0, wtqrem(&echo.starts, &e));
  ccb->queued = 0;
  MessageInfo m{};
  m.count = 2;
  m.element[0].message_length = 4;
  m.element[1].message_length = 2;
  // The partner gives its own index and sequence, 2 and 102 as in its start, and names our block
  // by the index and sequence it was given here.
  uint32_t words[4] = {2, 102, ccb->index, ccb->conversation_sequence};
  send_all(fd, request(kRlinkSend, "KEY00001", reinterpret_cast<const uint8_t *>("        "), words, m, "abcdef", 2));
  ASSERT_TRUE(wait_queued(echo.messages, 1));
  EXPECT_EQ(ccb, first_of(echo.messages));
  // The start had number 1 from this application, and the message has the next one.
  EXPECT_EQ(2, ccb->sequence);
  // The second element's two bytes follow the first's four directly, as the data was sent without
  // padding.
  EXPECT_EQ(0, memcmp(ccb->minfo.element[1].message, "ef", 2));
  // The partner ends it: the end goes to the application's queue once the
  // message was taken.
  e = &ccb->element;
  ASSERT_EQ(0, wtqrem(&echo.messages, &e));
  ccb->queued = 0;
  m = MessageInfo{};
  send_all(fd, request(kRlinkEnd, "KEY00001", reinterpret_cast<const uint8_t *>("        "), words, m, "", 0));
  ASSERT_TRUE(wait_queued(echo.ends, 1));
  EXPECT_EQ(ccb, first_of(echo.ends));
  EXPECT_NE(0, ccb->flags & kCcbEnded);
  expect_ping_echoed(fd, "after the end");
  close(fd);
}

// ---- A link lost with its conversations ----------------------------------------

// A partner that floods starts and hangs up, round after round: every
// conversation of the lost link is ended with its application (accepted
// ones through the queue of ends, or marked where they still wait as
// starts; ours by waking the requester), every block comes back once the
// application lets it go, and the table of blocks stops growing after the
// first round.
TEST_F(Framing, ALostLinkEndsItsConversationsAndTheirBlocksComeBack) {
  App echo("ECHO    ", "KEY00001");
  add(echo);
  const int port = serve();
  constexpr uint32_t kStarts = 20;     // past the first six blocks
  constexpr uint32_t kAccepted = 12;   // taken by the application; the rest still wait
  uint32_t table_after_first = 0;
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    QLNK *link = nullptr;
    const int fd = greeted(port, &link);
    ASSERT_NE(nullptr, link);
    for (uint32_t i = 0; i < kStarts; i++) send_all(fd, start("KEY00001", "ECHO    ", "flood", 0, i + 1));
    ASSERT_TRUE(wait_queued(echo.starts, static_cast<int>(kStarts)));
    std::vector<QCCB *> accepted;
    // Takes the oldest waiting starts, so 12 conversations count as accepted and the other 8 stay
    // queued as starts when the link is lost.
    for (uint32_t i = 0; i < kAccepted; i++) {
      TaskQueueElement *e = nullptr;
      ASSERT_EQ(0, wtqrem(&echo.starts, &e));
      accepted.push_back(block_of(e));
      accepted.back()->queued = 0;
    }
    // One of ours, started on the same link, that the partner never answers.
    QCCB *ours = own_block(link);
    ours->request_code = kRlinkStart;
    ours->minfo = MessageInfo{};
    ours->flags = 0;
    memcpy(ours->application_key, "KEY00001", 8);
    memcpy(ours->target, "ECHO    ", 8);
    // convinit sends the start and puts the conversation on its link's list. That list is how the
    // loss of the link finds it later, as no application's queue holds it.
    ASSERT_EQ(0, convinit(ours));
    EXPECT_EQ(&link->conversations, ours->link_element.owner) << "findable from its link";
    for (QCCB *ccb : accepted) EXPECT_EQ(&link->conversations, ccb->link_element.owner);

    close(fd);
    ASSERT_TRUE(wait_at_task_level([&] { return (link->flag_word & kLinkSevered) != 0; }, 20000));
    ASSERT_TRUE(wait_queued(echo.ends, static_cast<int>(kAccepted)));
    EXPECT_EQ(static_cast<int>(kAccepted), queued_count(echo.ends));
    EXPECT_EQ(1, ours->gate.posted) << "the requester is woken";
    EXPECT_EQ(kRlinkEnd, ours->request_code);
    EXPECT_NE(0, ours->flags & kCcbEnded);
    TaskQueueElement *cursor = nullptr;
    while (wtqfwd(&echo.starts, &cursor) == 0 && cursor) {
      EXPECT_EQ(kRlinkEnd, block_of(cursor)->request_code) << "a start still waiting is marked ended";
      EXPECT_NE(0, block_of(cursor)->flags & kCcbEnded);
    }
    // The link must not be reused yet: the blocks still point to it, and a new partner's link in
    // the same place would be taken for the old one.
    EXPECT_NE(&amcb->free_links, link->queue.owner) << "its conversations still hold it";

    // The application lets every one go: the ended ones, then those that
    // still waited as starts, then ours.
    for (TaskQueue *q : {&echo.ends, &echo.starts}) {
      // The element has to be null again before each call, since a pointer left from the last
      // round would ask for that element, which is no longer queued. For these accepted
      // conversations convterm also gives the block back.
      TaskQueueElement *e = nullptr;
      while (wtqrem(q, &e) == 0 && e) {
        QCCB *ccb = block_of(e);
        e = nullptr;
        EXPECT_EQ(0, convterm(ccb));
        EXPECT_EQ(&amcb->free_ccbs, ccb->element.owner) << "its block is free again";
        EXPECT_EQ(nullptr, ccb->link_element.owner);
      }
    }
    // Ours goes last, so the link stays held until this call and is freed by it. The block of a
    // requester is not returned by convterm, and free_ccb does it below.
    EXPECT_EQ(0, convterm(ours));
    EXPECT_EQ(&amcb->free_links, link->queue.owner) << "its last conversation ended";
    free_ccb(amcb.get(), ours);
    // A block lost on one of the ways above would make the free queue shorter than the table, even
    // if the table itself did not grow in this round.
    EXPECT_EQ(static_cast<int>(amcb->ccb_count), queued_count(amcb->free_ccbs)) << "every block is free";
    if (round == 0) table_after_first = amcb->ccb_count;
    EXPECT_EQ(table_after_first, amcb->ccb_count) << "the table stops growing";
  }
  // 21 blocks are needed at once, 20 for the starts and one of ours. The bound of 27 allows one
  // further growth of six beyond that.
  EXPECT_LE(table_after_first, kStarts + 1 + 6);
}

// A start whose data was still arriving when the partner hung up reached
// no application: its block is free again at once, and so is the link.
TEST_F(Framing, AStartCutOffByAHangUpGivesItsBlockBack) {
  App echo("ECHO    ", "KEY00001");
  add(echo);
  QLNK *link = nullptr;
  const int fd = greeted(serve(), &link);
  ASSERT_NE(nullptr, link);
  // The frame ends in 64 bytes of data and the last 40 are held back, so 24 of them arrive before
  // the hang-up.
  const std::string whole = start("KEY00001", "ECHO    ", std::string(64, 's'), 0, 3);
  send_all(fd, whole.substr(0, whole.size() - 40));
  // Waits until the block is both the socket's current conversation and on the link's list, for
  // then the hang-up has something to clean up in both places.
  ASSERT_TRUE(wait_at_task_level(
      [&] { return link->element && link->element->conversation && link->element->conversation->link_element.owner; },
      20000));
  // The pointer is taken before the close, because the link may no longer lead to the block once
  // it has been severed.
  QCCB *cut = link->element->conversation;
  close(fd);
  // No application knows of this conversation, so nobody would ever call convterm for it; the link
  // has to release the block and then itself without help.
  ASSERT_TRUE(wait_at_task_level([&] { return link->queue.owner == &amcb->free_links; }, 20000));
  EXPECT_EQ(&amcb->free_ccbs, cut->element.owner);
  EXPECT_EQ(nullptr, cut->link_element.owner);
  EXPECT_EQ(static_cast<int>(amcb->ccb_count), queued_count(amcb->free_ccbs));
  EXPECT_EQ(0, queued_count(echo.starts));
}

// ---- A hostile partner ---------------------------------------------------------

TEST_F(Framing, HostileRequestsAreRefusedWhileAnotherLinkGoesOn) {
  App echo("ECHO    ", "KEY00001");
  add(echo);
  const int port = serve();
  const int good = greeted(port);
  // The header's own element count, at bytes 14 and 15, is set to 0, so a refusal must come from
  // the count inside the description and not from a check of the header.
  auto with_count = [](uint16_t count, uint32_t minfo_length, uint32_t data_length) {
    std::string f = frame(kRlinkSend, minfo_length, data_length);
    std::string minfo(minfo_length, '\0');
    minfo[0] = static_cast<char>(count >> 8);
    minfo[1] = static_cast<char>(count);
    f.replace(14, 2, std::string("\0\0", 2));
    return f + minfo + std::string(data_length, 'd');
  };
  // Makes a start that would be accepted with a fitting length: one element, the key and the name
  // of the waiting application. The element's length is the word at offset 16 of the description,
  // so the case can set it apart from the number of data bytes that follow.
  auto with_length = [](uint32_t length, uint32_t data_length, uint16_t type = kRlinkStart) {
    std::string f = frame(type, 56, data_length);
    f.replace(14, 2, std::string("\0\x01", 2));
    f.replace(16, 8, "KEY00001");
    f.replace(24, 8, "ECHO    ");
    std::string minfo(56, '\0');
    minfo[1] = 1;
    uint8_t word[4];
    put_be32(word, length);
    minfo.replace(16, 4, reinterpret_cast<char *>(word), 4);
    return f + minfo + std::string(data_length, 'd');
  };
  const struct Case {
    const char *what;
    std::string bytes;
    bool severed;  // else the request is dropped and the link answers a ping
  } cases[] = {
      {"a count of 4", with_count(4, 80, 0), true},
      {"a count of 32,767 in 72 bytes", with_count(0x7FFF, 72, 0), true},
      {"a count of -1", with_count(0xFFFF, 72, 0), true},
      {"a description shorter than its count", with_count(3, 64, 0), true},
      {"a negative element length", with_length(0xFFFFFFF0u, 16), true},
      {"an element longer than the data", with_length(17, 16), true},
      {"a data length above the agreed maximum", with_length(10, kDefaultMessageLength + 1u), true},
      {"four elements in the header", with_length(10, 16).replace(14, 2, std::string("\0\x04", 2)), true},
      {"request code 13", with_length(10, 16, kRlinkUnused), false},
      {"an unknown request code", with_length(10, 16, 99), false},
      {"an end carrying data", with_length(10, 16, kRlinkEnd), false},
      {"a message for no conversation", with_length(10, 16, kRlinkSend), false},
  };
  // Each case has a link of its own, while one greeted link stays open through all of them and
  // answers a ping after each. Cases that break the framing end their link; those with a
  // well-formed frame and an unusable request lose just that frame.
  for (const Case &c : cases) {
    QLNK *link = nullptr;
    const int fd = greeted(port, &link);
    ASSERT_NE(nullptr, link) << c.what;
    send_all(fd, c.bytes);
    if (c.severed) {
      bool closed = false;
      // Reads until the partner's side sees the close. What came before it must be exactly one
      // frame of 48 bytes, so no reply to the bad request was sent first.
      const std::string back = task_read(fd, 4096, &closed);
      EXPECT_TRUE(closed) << c.what;
      EXPECT_EQ(48u, back.size()) << c.what << ": the sever frame";
      // The close seen by the partner does not yet mean that our side is done, so the test also
      // waits for the link to be back on the free queue.
      EXPECT_TRUE(wait_at_task_level([&] { return link->queue.owner == &amcb->free_links; }, 20000)) << c.what;
    } else {
      expect_ping_echoed(fd, c.what);
    }
    close(fd);
    expect_ping_echoed(good, c.what);
  }
  EXPECT_EQ(0, queued_count(echo.starts)) << "nothing was delivered";
  close(good);
}

std::vector<void *> g_fcode_owners;

void record_fcode_owner(void *owner, const char *format, ...) {
  // Stands in the log's slot of the message vector, so it must have the same arguments as the
  // routine it replaces: the owner, a format and its values. The owner is noted here and the
  // formatted line goes to the shared list, so the two lists run in step.
  g_fcode_owners.push_back(owner);
  va_list args;
  va_start(args, format);
  zyntest::record_formatted_line(format, args);
  va_end(args);
}

// A request code the link cannot carry is told to the link's owner: the REB
// that allocated the link or, for a link the partner started, the REB that
// started the target role; the link goes on. Each kind is told once, the
// kinds past the first four together, and the link's end counts them.
TEST_F(Framing, AnUnknownRequestCodeIsToldToTheLinksOwnerOncePerKind) {
  const int port = serve();
  // These two serve just as addresses that can be told apart; nothing is read from them as a
  // block.
  int allocator = 0, target = 0;
  amcb->target_reb = &target;
  zyntest::SlotLineCapture capture(&v_global_gcb_anchor->message_vector->slot[kMvRebLog],
                                   reinterpret_cast<void *>(&record_fcode_owner));
  // The frame is well formed, with one element of length 10 (byte 19 is the low byte of that word)
  // and 16 bytes of data. So the request code is the one thing wrong with it.
  auto unknown = [](uint16_t code) {
    std::string f = frame(code, 56, 16);
    f.replace(14, 2, std::string("\0\x01", 2));
    f.replace(16, 8, "KEY00001");
    std::string minfo(56, '\0');
    minfo[1] = 1;
    minfo[19] = 10;
    return f + minfo + std::string(16, 'd');
  };
  for (void *link_owner : {static_cast<void *>(nullptr), static_cast<void *>(&allocator)}) {
    g_fcode_owners.clear();
    zyntest::log_lines().clear();
    QLNK *link = nullptr;
    const int fd = greeted(port, &link);
    ASSERT_NE(nullptr, link);
    link->owner_reb = link_owner;
    std::string flood;
    // The flood holds 50 frames of code 99 and then one more at the end of the list, which makes
    // 51. Code 13 comes twice, 20 and 21 once each, and these four kinds are counted by name; 22
    // and the two of 23 fall together as 3 others.
    for (int i = 0; i < 50; i++) flood += unknown(99);
    for (uint16_t code : {13, 13, 20, 21, 22, 23, 23, 99}) flood += unknown(code);
    send_all(fd, flood);
    expect_ping_echoed(fd, "after the unknown codes");
    void *owner = link_owner ? link_owner : &target;
    // Five lines for 58 frames: one for each of the first four kinds and one for all the kinds
    // after them.
    EXPECT_EQ(std::vector<void *>(5, owner), g_fcode_owners);
    EXPECT_EQ(std::vector<std::string>(5, "vqtcp: sendrcv: fcode??"), zyntest::log_lines());
    // Clearing the list here leaves just the counts that are logged when the link ends. These are
    // complete once the link is back on the free queue, which is why the test waits for that
    // before comparing.
    zyntest::log_lines().clear();
    close(fd);
    EXPECT_TRUE(wait_at_task_level([&] { return link->queue.owner == &amcb->free_links; }, 20000));
    EXPECT_EQ((std::vector<std::string>{"vqtcp: the link carried 51 frames of the unknown request code 99.",
                                        "vqtcp: the link carried 2 frames of the unknown request code 13.",
                                        "vqtcp: the link carried 1 frames of the unknown request code 20.",
                                        "vqtcp: the link carried 1 frames of the unknown request code 21.",
                                        "vqtcp: the link carried 3 frames of other unknown request codes."}),
              zyntest::log_lines());
  }
  // The address is that of a local variable, so it must not stay in the control block after the
  // test's body has ended.
  amcb->target_reb = nullptr;
}

// A header with a wrong magic is told to the link's owner in the same way,
// and severs the link.
TEST_F(Framing, AWrongMagicIsToldToTheLinksOwner) {
  const int port = serve();
  int allocator = 0, target = 0;
  amcb->target_reb = &target;
  zyntest::SlotLineCapture capture(&v_global_gcb_anchor->message_vector->slot[kMvRebLog],
                                   reinterpret_cast<void *>(&record_fcode_owner));
  for (void *link_owner : {static_cast<void *>(nullptr), static_cast<void *>(&allocator)}) {
    g_fcode_owners.clear();
    zyntest::log_lines().clear();
    QLNK *link = nullptr;
    const int fd = greeted(port, &link);
    ASSERT_NE(nullptr, link);
    link->owner_reb = link_owner;
    // A ping with nothing else wrong in it, so the changed magic is the sole cause of the refusal.
    send_all(fd, frame(kFramePing, 0, 0, kFrameMagic + 1));
    bool closed = false;
    task_read(fd, 4096, &closed);
    EXPECT_TRUE(closed) << "the link is severed";
    EXPECT_EQ(std::vector<void *>{link_owner ? link_owner : &target}, g_fcode_owners);
    EXPECT_EQ(std::vector<std::string>{"vqtcp: inb msg hdr invalid."}, zyntest::log_lines());
    close(fd);
  }
  amcb->target_reb = nullptr;
}

// ---- Secure buffers and numbering ----------------------------------------------

TEST_F(Framing, SecureBuffersComeBackLastInFirstOutAndGrow) {
  // Buffers are lent with their capacity: the length passed in is what the caller needs, and the
  // length that comes back is what the buffer holds. That second number must be handed to
  // putencrbuf, or the buffer's true size is lost.
  AMCB *a = amcb.get();
  void *first = nullptr, *second = nullptr;
  int64_t n1 = 100, n2 = 300;
  ASSERT_EQ(0, getencrbuf(a, &first, &n1));
  ASSERT_EQ(0, getencrbuf(a, &second, &n2));
  EXPECT_EQ(100, n1);
  putencrbuf(a, first, n1);
  putencrbuf(a, second, n2);
  void *again = nullptr;
  int64_t n = 50;
  // A request for 50 bytes gets the buffer of 300, since the last one returned is taken when it is
  // large enough, not the one that fits best.
  ASSERT_EQ(0, getencrbuf(a, &again, &n));
  EXPECT_EQ(second, again) << "the last returned first";
  EXPECT_EQ(300, n) << "the length becomes the capacity";
  void *grown = nullptr;
  int64_t big = 5000;
  ASSERT_EQ(0, getencrbuf(a, &grown, &big));
  EXPECT_EQ(5000, big);
  // Writing all 5000 bytes shows that the room is really there and not just reported.
  memset(grown, 1, 5000);
  putencrbuf(a, grown, big);
  putencrbuf(a, again, n);
  int64_t negative = -1;
  void *none = nullptr;
  EXPECT_EQ(RC_NOMEM, getencrbuf(a, &none, &negative));
  // The test takes the two returned buffers out again and frees them to the pool. Asking for 1
  // byte brings back the capacity in len, and that is the size the pool is given.
  for (int i = 0; i < 2; i++) {
    void *b = nullptr;
    int64_t len = 1;
    ASSERT_EQ(0, getencrbuf(a, &b, &len));
    vmfree_handler(static_cast<MemoryPool *>(a->pool), b, static_cast<uint64_t>(len), 0);
  }
}

// After the largest 64-bit number the sequence goes on with 1 and not with 0 or a negative number,
// and a flag on the application records that this happened.
TEST(FramingNumbers, TheSequenceRestartsAtOneAfterTheLargestValue) {
  ASSERT_TRUE(zyntest::in_supervisor());
  RlinkApplicationRecord app{};
  QCCB ccb{};
  const struct {
    int64_t before, after;
    bool wrapped;
  } cases[] = {{0, 1, false}, {41, 42, false}, {INT64_MAX - 1, INT64_MAX, false}, {INT64_MAX, 1, true}};
  for (const auto &c : cases) {
    app.sequence = c.before;
    // The flags are set afresh for each row, as a wrapped mark left from an earlier one would
    // otherwise be taken for this row's result.
    app.flags = kRlinkAppStarts;
    bump_isnum(&app, &ccb);
    EXPECT_EQ(c.after, app.sequence);
    EXPECT_EQ(c.after, ccb.sequence);
    EXPECT_EQ(c.wrapped, (app.flags & kRlinkAppWrapped) != 0) << c.before;
  }
  // bump_isnum must leave the task's hold as it found it on all four passes; one release missed
  // would show here as a count above 0.
  EXPECT_EQ(0, wtselfo()->poll_hold) << "the hold is released";
}

// ---- The driver's applications -------------------------------------------------

class DriverApplications : public rlinktest::InstalledMethod {
 protected:
  static int32_t ask(int16_t code, RlinkApplicationRecord *app, int32_t remove, RlinkDriverApplicationRequest *out) {
    *out = RlinkDriverApplicationRequest{};
    // The request is cleared by the line above before it is filled, so one request block can be
    // used for call after call without the counts or the remove mark of the last one showing
    // through.
    out->code = code;
    out->application = app;
    out->remove = remove;
    return vqrqst(out);
  }
};

TEST_F(DriverApplications, ApplicationsJoinTheConnectionBlockInOrderAndLeaveIt) {
  ASSERT_EQ(0, install());
  // Here the connection block is the one that install made, not one built by the test, so the
  // order of the list is the work of the driver's own request.
  auto *connection = static_cast<RlinkConnectionBlock *>(amcb_->connection);
  ASSERT_NE(nullptr, connection);
  App first("FIRST   ", "KEY00001"), second("SECOND  ", "KEY00001");
  first.kind = kRlinkServeEcho;
  RlinkDriverApplicationRequest r;
  ASSERT_EQ(0, ask(kRlinkDriverApplication, &first, 0, &r));
  ASSERT_EQ(0, ask(kRlinkDriverApplication, &second, 0, &r));
  std::vector<RlinkApplicationRecord *> order;
  TaskQueueElement *cursor = nullptr;
  // The cast from element to record holds because the queue element is the first member of the
  // record. If another member were put before it, this walk and the list's users would read the
  // wrong place.
  while (wtqfwd(&connection->applications, &cursor) == 0 && cursor)
    order.push_back(reinterpret_cast<RlinkApplicationRecord *>(cursor));
  EXPECT_EQ((std::vector<RlinkApplicationRecord *>{&first, &second}), order);
  // A queue that has been made names itself as its owner, so this tells a made queue from one that
  // is still all zeros.
  for (TaskQueue *q : {&first.starts, &first.messages, &first.ends}) EXPECT_EQ(q, q->owner) << "its queues are made";
  // Nothing queued: serving takes nothing.
  ASSERT_EQ(0, ask(kRlinkDriverServe, &first, 0, &r));
  EXPECT_EQ(0, r.starts + r.messages + r.ends);
  EXPECT_NE(0, ask(kRlinkDriverServe, nullptr, 0, &r)) << "no application";
  ASSERT_EQ(0, ask(kRlinkDriverApplication, &first, 1, &r));
  ASSERT_EQ(0, ask(kRlinkDriverApplication, &second, 1, &r));
  // With the owner null again, the destructor of App finds nothing to remove at the end of the
  // body.
  EXPECT_EQ(nullptr, first.queue.owner);
  // Removing an application that is not listed is answered with 0, so a caller may remove it again
  // without keeping track.
  EXPECT_EQ(0, ask(kRlinkDriverApplication, &first, 1, &r)) << "removing one not queued";
}

}  // namespace
