// The link, conversation and message routines of the operation vector on
// links and conversations built in place: refusals before anything is
// sent, the conversation sequence, ending a conversation, link deletion,
// more conversation blocks, and the moves of received data into the
// application's buffers with and without conversion, against partner
// lengths that lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access_method.h"
#include "conversation_end.h"
#include "conversation_ops.h"
#include "framing.h"
#include "libio_datarep.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "rc_tasks.h"
#include "scoped_env.h"
#include "send_receive_fixture.h"
#include "two_sessions.h"

namespace rlinkconvopstest {
namespace {

using namespace zyn::rlink;

// A descriptor that moves `bytes` bytes unchanged between two ends of this
// host's representation.
struct CleanCopy {
  explicit CleanCopy(uint32_t bytes) : map{kFieldMapStart, (uint32_t{kFieldBytes} << 24) | bytes, kFieldMapEnd} {
    block.map = map;
    block.mode = kConvertMode;
  }
  uint32_t map[3];
  WzxConvertBlock block{};
};

class ConversationOps : public rlinksendrcvtest::SendReceiveFixture {
 protected:
  void SetUp() override {
    SendReceiveFixture::SetUp();
    ASSERT_EQ(0, wtqcret(&amcb->free_ccbs, "FCCB", 1));
  }
  void TearDown() override {
    set_conversion_routine(nullptr);
    SendReceiveFixture::TearDown();
  }
  QLNK *link() { return rlinksendrcvtest::link_with_conversations(amcb.get()); }
  QCCB *conversation(QLNK *l, bool queued_on_link = true) {
    ccbs.push_back(std::make_unique<QCCB>());
    QCCB *c = ccbs.back().get();
    memcpy(c->eye, "QCCB", 4);
    c->link = l;
    c->owner = amcb.get();
    c->index = 7;
    if (l && queued_on_link) {
      EXPECT_EQ(0, wtqadd(&l->conversations, &c->link_element));
    }
    return c;
  }
  // Received data in a buffer of the access method's pool, as the framing
  // layer leaves it.
  void receive(QCCB *c, const std::string &data) {
    c->message_buffer = vmalloc_handler(static_cast<MemoryPool *>(amcb->pool), data.size(), WM_NOWAIT);
    ASSERT_NE(nullptr, c->message_buffer);
    memcpy(c->message_buffer, data.data(), data.size());
    c->message_size = static_cast<int64_t>(data.size());
    c->message_data = static_cast<uint8_t *>(c->message_buffer);
    c->received_length = c->message_size;
    buffers.push_back(c);
  }
  void TearDownBuffers() {
    for (QCCB *c : buffers)
      if (c->message_buffer)
        vmfree_handler(static_cast<MemoryPool *>(amcb->pool), c->message_buffer, static_cast<uint64_t>(c->message_size),
                       0);
    buffers.clear();
  }
  ~ConversationOps() override { TearDownBuffers(); }
  bool on_free_links(QLNK *l) { return l->queue.owner == &amcb->free_links; }
  std::vector<std::unique_ptr<QCCB>> ccbs;
  std::vector<QCCB *> buffers;
};

// 16 bytes "A..", then "B.." for the second segment, padded to 8.
std::string segments(std::initializer_list<std::pair<char, int>> parts, int align = 8) {
  std::string s;
  for (auto [c, n] : parts) {
    while (align > 1 && s.size() % static_cast<size_t>(align)) s += '\0';
    s += std::string(static_cast<size_t>(n), c);
  }
  return s;
}

TEST_F(ConversationOps, ANewConversationIsRefusedBeforeAnythingIsSent) {
  SocketElement element{};
  const struct Case {
    const char *what;
    bool has_link, has_element;
    uint64_t link_flags;
  } cases[] = {
      {"no link", false, false, 0},
      {"a link without a connection", true, false, 0},
      {"a link closed to new conversations", true, true, kLinkFlagKept},
      {"a sign-on link closed to new conversations", true, true, kLinkFlagSignOn | kLinkFlagKept},
  };
  for (const Case &c : cases) {
    QLNK *l = c.has_link ? link() : nullptr;
    if (l) {
      l->element = c.has_element ? &element : nullptr;
      l->link_flags = c.link_flags;
    }
    QCCB *ccb = conversation(l);
    ccb->owner = amcb.get();
    ccb->minfo_length = 77;
    amcb->ccb_sequence = 5;
    EXPECT_EQ(RC_RLINK_LINK_CLOSING, convinit(ccb)) << c.what;
    EXPECT_EQ(5u, amcb->ccb_sequence) << c.what << ": no sequence is used";
    EXPECT_EQ(77u, ccb->minfo_length) << c.what << ": the conversation is left as it was";
    if (l) l->element = nullptr;
  }
}

// The last conversation of a sign-on link ends: the link takes no new one.
TEST_F(ConversationOps, ASignOnLinkTakesNoConversationAfterItsLastEnded) {
  SocketElement element{};  // not open: nothing goes out
  const struct Case {
    const char *what;
    uint64_t link_flags;
    bool terminal, another_on_link;
    uint64_t flags_after;
    int32_t terminal_state;
  } cases[] = {
      {"a sign-on link", kLinkFlagSignOn, false, false, kLinkFlagSignOn | kLinkFlagKept, 0},
      {"another link", 0, false, false, 0, 0},
      {"a sign-on link with its terminal", kLinkFlagSignOn, true, false, kLinkFlagSignOn | kLinkFlagKept,
       kReceiveTerminalIdle},
      {"a terminal that still has a conversation", kLinkFlagSignOn, true, true, kLinkFlagSignOn, kReceiveBetween},
  };
  for (const Case &c : cases) {
    QLNK *l = link();
    ASSERT_NE(nullptr, l);
    l->element = &element;
    l->link_flags = c.link_flags;
    SocketElement terminal{};
    terminal.state = kReceiveBetween;
    if (c.terminal) l->script_element = &terminal;
    // The conversation being ended is on its link too, and leaves it first.
    QCCB *ccb = conversation(l);
    if (c.another_on_link) conversation(l);
    ccb->socket = &element;
    EXPECT_EQ(0, convterm(ccb)) << c.what;
    EXPECT_EQ(c.flags_after, l->link_flags) << c.what;
    EXPECT_EQ(c.terminal_state, terminal.state) << c.what;
    EXPECT_EQ(1, ccb->ended) << c.what;
    if (c.flags_after & kLinkFlagKept) {
      QCCB *next = conversation(l, false);
      EXPECT_EQ(RC_RLINK_LINK_CLOSING, convinit(next)) << c.what;
    }
    l->element = nullptr;
    l->script_element = nullptr;
  }
}

TEST_F(ConversationOps, TheConversationSequenceSkipsZeroWhenItWraps) {
  SocketElement element{};
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  l->element = &element;
  const struct Case {
    uint32_t before, given;
  } cases[] = {{0, 1}, {41, 42}, {0xFFFFFFFEu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1}};
  for (const Case &c : cases) {
    QCCB *ccb = conversation(l);
    uint8_t buffer[4];
    ccb->message_buffer = buffer;
    ccb->message_size = 4;
    ccb->minfo_length = 99;
    ccb->ended = 1;
    amcb->ccb_sequence = c.before;
    amcb->trace_flags = 0x30;
    convinit(ccb);
    EXPECT_EQ(c.given, ccb->conversation_sequence) << c.before;
    EXPECT_EQ(c.given, amcb->ccb_sequence) << c.before;
    EXPECT_EQ(&element, ccb->socket) << "the link's connection";
    EXPECT_EQ(uint64_t{0x30}, ccb->trace_flags) << "the access method's trace";
    EXPECT_EQ(amcb->trace_record, ccb->trace_record);
    EXPECT_EQ(7u, ccb->index) << "kept";
    EXPECT_EQ(buffer, ccb->message_buffer) << "kept";
    EXPECT_EQ(4, ccb->message_size);
    EXPECT_EQ(0u, ccb->minfo_length) << "the per-request area is cleared";
    EXPECT_EQ(0, ccb->ended);
    ccb->message_buffer = nullptr;
  }
  amcb->trace_flags = 0;
  l->element = nullptr;
}

TEST_F(ConversationOps, EndingAConversationByItsState) {
  SocketElement closed{};
  const struct Case {
    const char *what;
    uint8_t flags;
    uint8_t flag_byte;
    uint32_t partner_sequence;
    bool buffer_freed;
  } cases[] = {
      {"already ended", kCcbEnded, 0, 9, false},
      {"never answered on a link that is to go", 0, kLinkByteExpectedToGo, 0, false},
      {"answered on a link that is to go", 0, kLinkByteExpectedToGo, 9, true},
      {"a connection no longer open", 0, 0, 0, true},
  };
  for (const Case &c : cases) {
    QLNK *l = link();
    ASSERT_NE(nullptr, l);
    l->flag_byte = c.flag_byte;
    QCCB *ccb = conversation(l);
    ccb->socket = &closed;
    ccb->flags = c.flags;
    ccb->conversation_sequence = 12;
    ccb->partner_sequence = c.partner_sequence;
    receive(ccb, "sixteen bytes...");
    EXPECT_EQ(0, convterm(ccb)) << c.what;
    EXPECT_EQ(c.flags & kCcbEnded ? 0 : 1, ccb->ended) << c.what;
    EXPECT_EQ(c.buffer_freed ? 0u : 12u, ccb->conversation_sequence) << c.what;
    EXPECT_EQ(c.buffer_freed, ccb->message_buffer == nullptr) << c.what;
    EXPECT_EQ(c.buffer_freed ? 0 : 16, ccb->message_size) << c.what;
  }
}

// A severed link keeps its block while conversations still point at it;
// the last of them to end gives it back to the free queue.
TEST_F(ConversationOps, ASeveredLinkIsFreeAgainOnceItsConversationsEnded) {
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  QCCB *first = conversation(l);
  QCCB *second = conversation(l);
  QCCB *accepted = conversation(l);
  accepted->role = kCcbRoleAccepted;
  EXPECT_EQ(0, severlink(l, 0));
  ASSERT_TRUE(l->flag_word & kLinkSevered);
  EXPECT_FALSE(on_free_links(l));
  EXPECT_EQ(0, convterm(first));
  EXPECT_FALSE(on_free_links(l)) << "two conversations are left";
  EXPECT_EQ(nullptr, first->link_element.owner) << "off the link";
  free_ccb(amcb.get(), accepted);
  EXPECT_FALSE(on_free_links(l)) << "one conversation is left";
  EXPECT_EQ(&amcb->free_ccbs, accepted->element.owner);
  EXPECT_EQ(0, convterm(second));
  EXPECT_TRUE(on_free_links(l)) << "its last conversation ended";
  EXPECT_EQ(nullptr, second->link);
  EXPECT_EQ(0, memcmp(l->eye, "QLNK", 4));

  // A link whose conversations all end while it is severed is free at once.
  QLNK *other = link();
  ASSERT_NE(nullptr, other);
  QCCB *gone = conversation(other);
  gone->role = kCcbRoleAccepted;
  gone->flags = kCcbConnected | kCcbApplicationEnded;
  EXPECT_EQ(0, severlink(other, 0));
  EXPECT_TRUE(on_free_links(other));
  EXPECT_EQ(&amcb->free_ccbs, gone->element.owner);
}

TEST_F(ConversationOps, DeletingALinkSeversItAndASignOnLinkWithoutFarewell) {
  const struct Case {
    const char *what;
    uint64_t before, after;
    bool severed;
  } cases[] = {
      {"a sign-on link that was kept", kLinkFlagSignOn | kLinkFlagKept, kLinkFlagSignOn | kLinkFlagNoFarewell, true},
      {"a sign-on link", kLinkFlagSignOn, kLinkFlagSignOn | kLinkFlagNoFarewell, true},
      {"another link", 0, 0, true},
      {"another link that is kept", kLinkFlagKept, kLinkFlagKept, false},
  };
  for (const Case &c : cases) {
    QLNK *l = link();
    ASSERT_NE(nullptr, l);
    l->link_flags = c.before;
    conversation(l);  // keeps the link's block readable after severing
    EXPECT_EQ(0, linkdel(l)) << c.what;
    EXPECT_EQ(c.after, l->link_flags) << c.what;
    EXPECT_EQ(c.severed, (l->flag_word & kLinkSevered) != 0) << c.what;
  }
}

TEST_F(ConversationOps, MoreConversationBlocksCountOnlyWhatWasQueued) {
  ASSERT_EQ(0, convexp(amcb.get()));
  ASSERT_EQ(6u, amcb->ccb_count);
  // A free queue that is no queue: nothing is added and nothing counted.
  amcb->free_ccbs.owner = nullptr;
  EXPECT_EQ(RC_QUEUE_NOT_HEADER, convexp(amcb.get()));
  EXPECT_EQ(6u, amcb->ccb_count);
  amcb->free_ccbs.owner = &amcb->free_ccbs;
  ASSERT_EQ(0, convexp(amcb.get()));
  ASSERT_EQ(12u, amcb->ccb_count);
  for (uint32_t i = 0; i < 12; i++) {
    ASSERT_NE(nullptr, amcb->ccbs[i]);
    EXPECT_EQ(i, amcb->ccbs[i]->index);
  }
  // Handed out last first: 11 down to 6, then 5 down to 0.
  for (uint32_t want = 12; want-- > 0;) {
    TaskQueueElement *first = nullptr;
    ASSERT_EQ(0, wtqfwd(&amcb->free_ccbs, &first));
    EXPECT_EQ(&amcb->ccbs[want]->element, first) << want;
    TaskQueueElement *taken = nullptr;
    ASSERT_EQ(0, wtqrem(&amcb->free_ccbs, &taken));
  }
}

TEST_F(ConversationOps, ACompletedConversationWithAWarningOrAnswersToConvert) {
  QCCB *ccb = conversation(nullptr);
  ccb->pending_event = kEventWarning;
  ccb->event_flags = kCcbEventPending | 1;
  EXPECT_EQ(RC_RLINK_COMPLETED_WITH_WARNING, convdesc(ccb));
  EXPECT_EQ(kEventNone, ccb->pending_event);
  EXPECT_EQ(1, ccb->event_flags) << "only the pending bit goes";

  // Two answers: 40 bytes for a 10-byte answer buffer, copied cut; 8 bytes
  // converted into a room of 8.
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  l->alignment_mask = 7;
  QCCB *answered = conversation(l);
  receive(answered, segments({{'A', 40}, {'B', 8}}));
  char first[16], second[8];
  memset(first, '.', sizeof first);
  memset(second, '.', sizeof second);
  answered->segment_count = 2;
  CleanCopy copy(8);
  answered->minfo.element[0] = {nullptr, 0, nullptr, first, 10, nullptr};
  answered->minfo.element[1] = {nullptr, 0, nullptr, second, 8, &copy.block};
  answered->inbound.element[0].answer_length = 40;
  answered->inbound.element[1].answer_length = 8;
  answered->receive_sizes[0] = 10;
  answered->receive_sizes[1] = 8;
  answered->pending_event = kEventConvert;
  answered->event_flags = kCcbEventPending;
  EXPECT_EQ(0, convdesc(answered));
  EXPECT_EQ(std::string(10, 'A') + "......", std::string(first, 16));
  EXPECT_EQ(std::string(8, 'B'), std::string(second, 8));
  EXPECT_EQ(0, answered->event_flags);

  // A conversion error ends the moves at once.
  memset(second, '.', sizeof second);
  WzxConvertBlock unusable{};
  answered->minfo.element[0] = {nullptr, 0, nullptr, first, 10, &unusable};
  answered->minfo.element[1] = {nullptr, 0, nullptr, second, 8, nullptr};
  answered->pending_event = kEventConvert;
  EXPECT_LT(convdesc(answered), 0);
  EXPECT_EQ(std::string(8, '.'), std::string(second, 8));
  EXPECT_EQ(kEventNone, answered->pending_event);
}

// Without conversion each segment is copied up to its element's length;
// a longer segment is cut (0x8000586e) and the next one still read where
// the partner put it.
TEST_F(ConversationOps, ReceivedMessagesAreCopiedSegmentBySegment) {
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  l->alignment_mask = 7;
  const struct Case {
    const char *what;
    std::string data;
    uint32_t segments;
    int64_t partner[3];
    int64_t room[3];
    const char *want[3];
    int32_t result;
  } cases[] = {
      {"fits", segments({{'A', 13}, {'B', 3}}), 2, {13, 3, 0}, {13, 3, 0}, {"AAAAAAAAAAAAA", "BBB", ""}, 0},
      {"10 bytes for 16", segments({{'A', 16}, {'B', 8}}), 2, {16, 8, 0}, {10, 8, 0},
       {"AAAAAAAAAA", "BBBBBBBB", ""}, RC_RLINK_MESSAGE_CUT},
      {"an empty element still skips its segment", segments({{'A', 5}, {'B', 4}, {'C', 2}}), 3, {5, 4, 2}, {5, 0, 2},
       {"AAAAA", "", "CC"}, RC_RLINK_MESSAGE_CUT},
      {"an element longer than its segment takes only the segment", segments({{'A', 5}, {'B', 4}}), 2, {5, 4, 0},
       {12, 4, 0}, {"AAAAA", "BBBB", ""}, 0},
      {"lengths beyond the data received", segments({{'A', 6}}), 2, {6, 1000, 0}, {6, 1000, 0}, {"AAAAAA", "", ""}, 0},
      // A negative length moves nothing: the next segment is read from
      // the same place, within the buffer.
      {"negative lengths", segments({{'A', 6}, {'B', 2}}), 2, {-5, 2, 0}, {6, 2, 0}, {"", "AA", ""}, 0},
      {"more segments than a conversation holds", segments({{'A', 1}, {'B', 1}, {'C', 1}, {'D', 1}}), 7, {1, 1, 1},
       {1, 1, 1}, {"A", "B", "C"}, 0},
  };
  for (const Case &c : cases) {
    QCCB *ccb = conversation(l);
    receive(ccb, c.data);
    ccb->segment_count = c.segments;
    ccb->minfo.count = 3;
    ccb->request_code = 12;
    std::string room[3];
    for (int i = 0; i < 3; i++) {
      room[i] = std::string(static_cast<size_t>(c.room[i] > 0 ? c.room[i] : 0) + 4, '.');
      ccb->minfo.element[i].message = room[i].data();
      ccb->minfo.element[i].message_length = c.room[i];
      ccb->inbound.element[i].message_length = c.partner[i];
    }
    EXPECT_EQ(c.result, msgrecv(ccb)) << c.what;
    for (int i = 0; i < 3; i++) {
      const std::string want = c.want[i];
      EXPECT_EQ(want, room[i].substr(0, want.size())) << c.what << " " << i;
      EXPECT_EQ(std::string(room[i].size() - want.size(), '.'), room[i].substr(want.size()))
          << c.what << " " << i << ": nothing beyond the partner's bytes";
    }
  }
  QCCB *none = conversation(l);
  none->segment_count = 1;
  char byte = '.';
  none->minfo.element[0] = {&byte, 1, nullptr, nullptr, 0, nullptr};
  none->inbound.element[0].message_length = 1;
  EXPECT_EQ(0, msgrecv(none)) << "no data received: nothing to copy";
  EXPECT_EQ('.', byte);
}

// With conversion a segment copied without a descriptor and cut gives the
// warning 0x5808 (unless a later conversion warned); without, the cut is
// the error 0x8000586e. Which elements decide depends on the request.
TEST_F(ConversationOps, ReceivedMessagesAreConvertedWhereTheDescriptionAsks) {
  constexpr int32_t kAnyError = -1;  // whichever negative code the conversion gives
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  CleanCopy copy(4);
  WzxConvertBlock unusable{};
  const struct Case {
    const char *what;
    int16_t request_code;
    uint8_t role;
    bool descriptor_first;  // else the second element has the descriptor
    bool usable;
    int32_t result;
  } cases[] = {
      {"converted, then cut", 12, kCcbRoleAccepted, true, true, RC_RLINK_SEGMENT_CUT},
      {"a conversion error", 12, kCcbRoleAccepted, true, false, kAnyError},
      {"a single-element request looks at its first element only", 10, kCcbRoleAccepted, false, true,
       RC_RLINK_MESSAGE_CUT},
      {"a conversation started here looks at the answer halves", 12, 0, true, true, RC_RLINK_MESSAGE_CUT},
  };
  for (const Case &c : cases) {
    QCCB *ccb = conversation(l);
    receive(ccb, segments({{'A', 4}, {'B', 6}}, 1));
    ccb->segment_count = 2;
    ccb->minfo.count = 2;
    ccb->request_code = c.request_code;
    ccb->role = c.role;
    char a[4], b[4];
    memset(a, '.', sizeof a);
    memset(b, '.', sizeof b);
    void *descriptor = c.usable ? static_cast<void *>(&copy.block) : &unusable;
    ccb->minfo.element[0] = {a, 4, c.descriptor_first ? descriptor : nullptr, nullptr, 0, nullptr};
    ccb->minfo.element[1] = {b, 4, c.descriptor_first ? nullptr : descriptor, nullptr, 0, nullptr};
    ccb->inbound.element[0].message_length = 4;
    ccb->inbound.element[1].message_length = 6;
    const int32_t rc = msgrecv(ccb);
    if (c.result == kAnyError) {
      EXPECT_LT(rc, 0) << c.what;
      EXPECT_EQ("....", std::string(b, 4)) << c.what << ": nothing after the error";
      continue;
    }
    EXPECT_EQ(c.result, rc) << c.what;
    EXPECT_EQ("AAAA", std::string(a, 4)) << c.what;
    EXPECT_EQ("BBBB", std::string(b, 4)) << c.what << ": the 6 bytes cut to 4";
  }
  QCCB *empty = conversation(l);
  empty->minfo.count = 1;
  empty->role = kCcbRoleAccepted;
  empty->minfo.element[0] = {nullptr, 4, &unusable, nullptr, 0, nullptr};
  EXPECT_EQ(0, msgrecv(empty)) << "no segments: nothing is converted";
}

// A conversion that copies what fits and answers the next result of its
// script: warnings, which the data-representation routines never give.
struct ScriptedConversion {
  static inline std::vector<int32_t> results;
  static inline size_t calls = 0;
  static int32_t run(WzxConvertBlock *d) {
    const int64_t n = std::min(d->source_length, d->target_length);
    if (n > 0) memcpy(d->target, d->source, static_cast<size_t>(n));
    d->converted_length = std::max<int64_t>(n, 0);
    return calls < results.size() ? results[calls++] : 0;
  }
};

// The result is the last conversion's warning when it gave one, else the
// latest warning of the call: the two orders of a converted segment and a
// cut one.
TEST_F(ConversationOps, TheLastConversionsWarningComesBeforeACut) {
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  CleanCopy copy(4);
  set_conversion_routine(&ScriptedConversion::run);
  const struct Case {
    const char *what;
    bool converted_first;
    std::vector<int32_t> runs;
    int32_t result;
  } cases[] = {
      {"converted with a warning, then cut", true, {0x5901}, 0x5901},
      {"converted cleanly, then cut", true, {0}, RC_RLINK_SEGMENT_CUT},
      {"cut, then converted with a warning", false, {0x5902}, 0x5902},
      {"cut, then converted cleanly", false, {0}, RC_RLINK_SEGMENT_CUT},
  };
  for (const Case &c : cases) {
    QCCB *ccb = conversation(l);
    ccb->role = kCcbRoleAccepted;
    ccb->request_code = 12;
    ccb->segment_count = 2;
    ccb->minfo.count = 2;
    char a[4], b[4];
    // The converted segment is 4 bytes for 4, the cut one 6 for 4.
    receive(ccb, c.converted_first ? segments({{'A', 4}, {'B', 6}}, 1) : segments({{'A', 6}, {'B', 4}}, 1));
    ccb->minfo.element[0] = {a, 4, c.converted_first ? &copy.block : nullptr, nullptr, 0, nullptr};
    ccb->minfo.element[1] = {b, 4, c.converted_first ? nullptr : &copy.block, nullptr, 0, nullptr};
    ccb->inbound.element[0].message_length = c.converted_first ? 4 : 6;
    ccb->inbound.element[1].message_length = c.converted_first ? 6 : 4;
    ScriptedConversion::results = c.runs;
    ScriptedConversion::calls = 0;
    EXPECT_EQ(c.result, msgrecv(ccb)) << c.what;
    EXPECT_EQ(1u, ScriptedConversion::calls) << c.what;
    EXPECT_EQ("AAAA", std::string(a, 4)) << c.what;
    EXPECT_EQ("BBBB", std::string(b, 4)) << c.what;
  }
}

class TwoSessionServer : public rlinktest::InstalledMethod {};

// Run in a process of its own by the tests below: the server session.
TEST_F(TwoSessionServer, DISABLED_Serves) {
  ASSERT_EQ(0, install());
  ASSERT_EQ(0, call(kRlinkTargetStart));
  rlinktest::serve_two_applications(*this, amcb_);
}

class TwoSessions : public rlinktest::LinkedSessions {};

// A conversation between the applications of two sessions: started,
// accepted with the echo of its data, sent to and replied to, and ended;
// starts that no application takes or that ask more than it takes are
// rejected; an answer longer than its buffer is cut to it.
TEST_F(TwoSessions, AConversationIsStartedAnsweredAndEndedAcrossTheLink) {
  rlinktest::SessionChild partner("TwoSessionServer.DISABLED_Serves", {});
  ASSERT_TRUE(partner.started());
  int32_t code = 0;
  QLNK *link = link_to(partner, "", "", &code);
  ASSERT_NE(nullptr, link) << partner.seen();
  ASSERT_EQ(0, code) << partner.seen();

  QCCB *ccb = conversation(link, rlinktest::kEchoName);
  ASSERT_NE(nullptr, ccb);
  std::string hello = "hello, partner", answer(32, '.');
  one_element(ccb, hello, answer);
  bool answered = false;
  ASSERT_EQ(0, request(ccb, kRlinkConversationStart, kRlinkStart, &answered)) << partner.seen();
  ASSERT_TRUE(answered) << partner.seen();
  EXPECT_EQ(kRlinkAccept, ccb->request_code);
  EXPECT_EQ(hello, answer.substr(0, hello.size()));

  std::string message = "a message", reply(16, '.');
  one_element(ccb, message, reply);
  ASSERT_EQ(0, request(ccb, kRlinkMessageSend, kRlinkSend, &answered)) << partner.seen();
  ASSERT_TRUE(answered) << partner.seen();
  EXPECT_EQ(kRlinkReply, ccb->request_code);
  EXPECT_EQ(message + ".......", reply);

  // 40 bytes back into a 10-byte answer buffer.
  std::string forty(40, 'f'), ten(10, '.');
  one_element(ccb, forty, ten);
  ASSERT_EQ(0, request(ccb, kRlinkMessageSend, kRlinkSend, &answered)) << partner.seen();
  ASSERT_TRUE(answered) << partner.seen();
  EXPECT_EQ(std::string(10, 'f'), ten);

  ccb->request_code = kRlinkEnd;
  EXPECT_EQ(0, amcb_->vector[kRlinkConversationEnd](ccb));
  EXPECT_EQ(1, ccb->ended);
  free_ccb(amcb_, ccb);

  const struct Refusal {
    const char *what;
    const char *target;
    int16_t param1;
    int32_t code;
  } refusals[] = {
      {"no application of that name", "NOSUCH", 0, RC_RLINK_NO_APPLICATION},
      {"more than the application takes", rlinktest::kEchoName, rlinktest::kServedParam1Limit + 1,
       RC_RLINK_START_REFUSED},
  };
  for (const Refusal &r : refusals) {
    QCCB *refused = conversation(link, r.target);
    ASSERT_NE(nullptr, refused);
    std::string data = "start", room(8, '.');
    one_element(refused, data, room);
    refused->minfo.param1 = r.param1;
    ASSERT_EQ(0, request(refused, kRlinkConversationStart, kRlinkStart, &answered)) << r.what;
    ASSERT_TRUE(answered) << r.what << partner.seen();
    EXPECT_EQ(kRlinkStartReject, refused->request_code) << r.what;
    EXPECT_EQ(static_cast<uint32_t>(r.code), refused->return_code) << r.what;
    free_ccb(amcb_, refused);
  }

  // The link still carries conversations after the refusals.
  QCCB *again = conversation(link, rlinktest::kRecordName);
  ASSERT_NE(nullptr, again);
  std::string more = "recorded", none(4, '.');
  one_element(again, more, none);
  ASSERT_EQ(0, request(again, kRlinkConversationStart, kRlinkStart, &answered));
  ASSERT_TRUE(answered) << partner.seen();
  EXPECT_EQ(kRlinkAccept, again->request_code);
  // An answer whose first element is empty counts no elements: the
  // message information is set again for the next send.
  EXPECT_EQ(0, again->minfo.count);
  one_element(again, more, none);
  ASSERT_EQ(0, request(again, kRlinkMessageSend, kRlinkSend, &answered));
  ASSERT_TRUE(answered) << partner.seen();
  EXPECT_EQ("RECORDED 8", partner.line_starting("RECORDED")) << partner.seen();

  // The recorded conversation is still open when the link goes: losing
  // the link ends it on both sides.
  EXPECT_EQ(0, severlink(link, kSeverSendFrame));
  EXPECT_EQ(kRlinkEnd, again->request_code);
  EXPECT_TRUE(rlinktest::ended_at_least(partner, 2)) << partner.seen();
  EXPECT_EQ(0, partner.exit_code()) << partner.seen();
  EXPECT_NE(std::string::npos, partner.seen().find("SERVED starts=2 messages=3 ends=2")) << partner.seen();
}

// Data past 64 KB: the echo answers it whole, in every element; the
// recorder, which keeps at most 64 KB, refuses it with the reason instead
// of leaving the sender waiting; the conversation goes on after both.
TEST_F(TwoSessions, LongDataIsEchoedWholeOrRefusedWithItsReason) {
  const std::map<std::string, std::optional<std::string>> length = {{"TCPMSGLEN", "1048576"}};
  zyntest::ScopedEnv env(length);
  rlinktest::SessionChild partner("TwoSessionServer.DISABLED_Serves", length);
  ASSERT_TRUE(partner.started());
  int32_t code = 0;
  QLNK *link = link_to(partner, "", "", &code);
  ASSERT_NE(nullptr, link) << partner.seen();
  ASSERT_EQ(0, code) << partner.seen();

  std::string hello = "hello", room(8, '.');
  QCCB *echo = accepted(link, rlinktest::kEchoName, hello, room);
  ASSERT_NE(nullptr, echo) << partner.seen();
  // Three elements of 200,000, 65,537 and 3 bytes, each with its own text.
  std::string a(200000, 'a'), b(65537, 'b'), c = "ccc";
  for (size_t i = 0; i < a.size(); i += 997) a[i] = static_cast<char>('A' + i % 26);
  std::string ra(a.size(), '.'), rb(b.size(), '.'), rc(c.size(), '.');
  echo->minfo.count = 3;
  echo->minfo.length = kRlinkMinfoFixed;
  echo->minfo.element[0] = {a.data(), static_cast<int64_t>(a.size()), nullptr, ra.data(), static_cast<int64_t>(ra.size()), nullptr};
  echo->minfo.element[1] = {b.data(), static_cast<int64_t>(b.size()), nullptr, rb.data(), static_cast<int64_t>(rb.size()), nullptr};
  echo->minfo.element[2] = {c.data(), static_cast<int64_t>(c.size()), nullptr, rc.data(), static_cast<int64_t>(rc.size()), nullptr};
  bool answered = false;
  ASSERT_EQ(0, request(echo, kRlinkMessageSend, kRlinkSend, &answered)) << partner.seen();
  ASSERT_TRUE(answered) << partner.seen();
  EXPECT_EQ(kRlinkReply, echo->request_code);
  EXPECT_TRUE(ra == a);
  EXPECT_TRUE(rb == b);
  EXPECT_EQ(c, rc);

  std::string kept = "kept", none(4, '.');
  QCCB *recorder = accepted(link, rlinktest::kRecordName, kept, none);
  ASSERT_NE(nullptr, recorder) << partner.seen();
  std::string too_long(kRlinkRecordRoom + 1, 'r'), back(8, '.');
  one_element(recorder, too_long, back);
  ASSERT_EQ(0, request(recorder, kRlinkMessageSend, kRlinkSend, &answered)) << partner.seen();
  ASSERT_TRUE(answered) << "the recorder must answer a message it cannot keep " << partner.seen();
  EXPECT_EQ(kRlinkMessageReject, recorder->request_code);
  EXPECT_EQ(static_cast<uint32_t>(RC_RLINK_MESSAGE_CUT), recorder->return_code);
  EXPECT_EQ("RECORDED 0", partner.line_starting("RECORDED")) << "nothing kept of it " << partner.seen();
  // What fits is still kept, on the same conversation.
  std::string fits(kRlinkRecordRoom, 'f');
  one_element(recorder, fits, back);
  ASSERT_EQ(0, request(recorder, kRlinkMessageSend, kRlinkSend, &answered)) << partner.seen();
  ASSERT_TRUE(answered) << partner.seen();
  EXPECT_EQ(kRlinkReply, recorder->request_code);
  EXPECT_EQ("RECORDED 65536", partner.line_starting("RECORDED")) << partner.seen();

  EXPECT_EQ(0, severlink(link, kSeverSendFrame));
  EXPECT_EQ(0, partner.exit_code()) << partner.seen();
}

TEST_F(ConversationOps, LinkCompletionIsNotSupported) { EXPECT_EQ(RC_RLINK_NO_NAME, linkcomp(nullptr)); }

}  // namespace
}  // namespace rlinkconvopstest
