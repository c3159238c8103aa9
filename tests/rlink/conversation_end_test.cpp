// Ending conversations: a conversation started here wakes its requester and
// drops later frames, a sign-on terminal no conversation needs any more is
// no longer read, one the partner started is marked or given back to the
// free queue, and severing a link ends or tells each of its conversations
// even when an ending frees one off the queue being walked.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "conversation_end.h"
#include "rlink_conversations.h"
#include "send_receive_fixture.h"
#include "socket_layer.h"
#include "trace_file.h"

namespace rlinkctermtest {
namespace {

using namespace zyn::rlink;

// Conversations are built by hand and passed straight to do_cterm or severlink, so a test picks
// the exact role and flags an ending starts from. Role 0 is a conversation started here, role 2
// one the partner started.
class ConversationEnd : public rlinksendrcvtest::SendReceiveFixture {
 protected:
  void SetUp() override {
    SendReceiveFixture::SetUp();
    // Freed conversation blocks go to this queue, and the tests recognise them by its address as
    // their element's owner, so it must exist before the first ending.
    ASSERT_EQ(0, wtqcret(&amcb->free_ccbs, "FCCB", 0));
  }
  QLNK *link() { return rlinksendrcvtest::link_with_conversations(amcb.get()); }
  // The block is filled with recognisable values, so that a check after an ending can tell a
  // cleared field from a kept one: minfo_length goes from 99 to 0 when the block is freed, while
  // index stays 5. With a null link the block is put on no conversation queue.
  QCCB *conversation(QLNK *l, uint8_t role, uint8_t flags) {
    ccbs.push_back(std::make_unique<QCCB>());
    QCCB *c = ccbs.back().get();
    memcpy(c->eye, "QCCB", 4);
    c->link = l;
    c->owner = amcb.get();
    c->role = role;
    c->flags = flags;
    c->sequence = 41;
    c->index = 5;
    // Only an address to compare later; the fixture object is not meant to be read or written as
    // message data.
    c->message_buffer = this;
    c->message_size = 64;
    c->request_code = 12;
    c->minfo_length = 99;
    if (l) {
      EXPECT_EQ(0, wtqadd(&l->conversations, &c->link_element));
    }
    return c;
  }
  // Held through pointers because the queues link elements inside the blocks: the vector may grow,
  // but the blocks must not move.
  std::vector<std::unique_ptr<QCCB>> ccbs;
};

TEST_F(ConversationEnd, AConversationStartedHereWakesItsRequester) {
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  QCCB *c = conversation(l, 0, 0);
  do_cterm(amcb.get(), c, nullptr);
  EXPECT_EQ(11, c->request_code);
  EXPECT_EQ(1, c->posted);
  EXPECT_TRUE(c->flags & kCcbEnded);
  EXPECT_EQ(1, c->gate.posted) << "the requester's ECB";
  EXPECT_EQ(0, c->sequence) << "later frames for it are dropped";
  EXPECT_EQ(&l->conversations, c->link_element.owner) << "still on its link";
}

TEST_F(ConversationEnd, TheSignOnTerminalIsLeftUnreadWhenItsLastConversationEnds) {
  const int port = serve();
  QLNK *terminal_link = nullptr;
  const int fd = greeted(port, &terminal_link);
  ASSERT_NE(nullptr, terminal_link);
  SocketElement *terminal = terminal_link->element;
  // Registered at the start, so a 0 after the loop's last case is the work of do_cterm.
  ASSERT_EQ(1, terminal->registered);
  // All cases share one terminal, so the one that leaves it idle and unregistered has to come
  // last; the two before it expect it still registered and between frames.
  const struct Case {
    const char *what;
    int conversations;
    bool same_socket;
    bool idle;
  } cases[] = {
      {"two conversations on the link", 2, false, false},
      {"the terminal is the link's own connection", 1, true, false},
      {"the last conversation", 1, false, true},
  };
  for (const Case &c : cases) {
    QLNK *l = link();
    ASSERT_NE(nullptr, l);
    SocketElement own{};
    // The second case gives the link the terminal's own socket number, the others one 1000 higher,
    // so that only there the terminal counts as the link's connection.
    own.socket = c.same_socket ? terminal->socket : terminal->socket + 1000;
    l->element = &own;
    l->script_element = terminal;
    QCCB *first = conversation(l, 0, 0);
    if (c.conversations > 1) conversation(l, 0, 0);
    do_cterm(amcb.get(), first, nullptr);
    EXPECT_EQ(c.idle ? kReceiveTerminalIdle : kReceiveBetween, terminal->state) << c.what;
    EXPECT_EQ(c.idle ? 0 : 1, terminal->registered) << c.what;
    EXPECT_EQ(1, first->gate.posted) << c.what;
    // The element is a local of this pass, but the link lives on after it.
    l->element = nullptr;
  }
  close(fd);
}

TEST_F(ConversationEnd, AConversationThePartnerStartedIsMarkedOrFreed) {
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  // Just the conversation its application has let go of is freed. The other three stay on the link
  // and end up alike, with queued and ended at 1 and request code 11, even where queued was 0
  // before the call.
  const struct Case {
    const char *what;
    uint8_t flags, queued;
    bool freed;
  } cases[] = {
      {"let go by its application", kCcbApplicationEnded, 0, true},
      {"queued for its application", 0, 1, false},
      {"already ended", kCcbEnded, 0, false},
      {"neither", 0, 0, false},
  };
  for (const Case &c : cases) {
    QCCB *ccb = conversation(l, 2, c.flags);
    ccb->queued = c.queued;
    do_cterm(amcb.get(), ccb, amcb->connection);
    EXPECT_EQ(0, ccb->gate.posted) << c.what << ": nobody waits on it here";
    if (c.freed) {
      EXPECT_EQ(&amcb->free_ccbs, ccb->element.owner) << c.what;
      EXPECT_EQ(nullptr, ccb->link) << c.what;
      EXPECT_EQ(0, ccb->flags) << c.what;
      EXPECT_EQ(0u, ccb->minfo_length) << c.what << ": the per-request area is cleared";
      EXPECT_EQ(5u, ccb->index) << c.what << ": the table index is kept";
      EXPECT_EQ(this, ccb->message_buffer) << c.what << ": the message buffer is kept";
      EXPECT_EQ(64, ccb->message_size) << c.what;
    } else {
      EXPECT_EQ(&l->conversations, ccb->link_element.owner) << c.what;
      EXPECT_EQ(1, ccb->queued) << c.what;
      EXPECT_EQ(1, ccb->ended) << c.what;
      EXPECT_EQ(11, ccb->request_code) << c.what;
      EXPECT_TRUE(ccb->flags & kCcbEnded) << c.what;
    }
  }
}

TEST_F(ConversationEnd, APartnersEndReachesItsApplicationsQueueAndTheTrace) {
  rlinktest::TraceFile trace;
  ASSERT_TRUE(trace.open());
  amcb->trace_record = trace.sink();
  amcb->trace_flags = trace.flags();
  RlinkConnectionBlock connection{};
  ASSERT_EQ(0, wtqcret(&connection.applications, "APPL", 0));
  RlinkApplicationRecord app{};
  memcpy(app.key, "KEY00001", 8);
  memcpy(app.name, "ECHO    ", 8);
  app.flags = kRlinkAppMessages;
  for (TaskQueue *q : {&app.starts, &app.messages, &app.ends}) ASSERT_EQ(0, wtqcret(q, "APPQ", 0));
  ASSERT_EQ(0, wtqadd(&connection.applications, &app.queue));
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  QCCB *c = conversation(l, 2, 0);
  // The same eight bytes as the application record's key, placed at offset 16 of the request
  // header.
  memcpy(c->request_header + 16, "KEY00001", 8);
  c->application = &app;
  do_cterm(amcb.get(), c, &connection);
  EXPECT_EQ(&app.ends, c->element.owner) << "queued for its application";
  EXPECT_EQ(1, app.gate.posted);
  // The trace file is a local and the access method block belongs to the fixture, so the sink is
  // taken out before the file goes away.
  amcb->trace_record = nullptr;
  amcb->trace_flags = 0;
  // The conversation block outlives the local application record and connection, so it is taken
  // off the ends queue first, then the record off the connection's queue.
  TaskQueueElement *e = &c->element;
  EXPECT_EQ(0, wtqrem(&app.ends, &e));
  e = &app.queue;
  EXPECT_EQ(0, wtqrem(&connection.applications, &e));
  const std::string text = trace.text();
  EXPECT_NE(std::string::npos, text.find("TCP-do_cterm() appl->agate posted.")) << text;
}

TEST_F(ConversationEnd, SeveringEndsOrTellsEveryConversationOfTheLink) {
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  // The first is freed off the queue while the walk stands on it.
  QCCB *freed = conversation(l, 2, kCcbConnected | kCcbApplicationEnded);
  // Not yet connected, so severing only sets its flags: no post, and kCcbEnded stays off. The two
  // connected ones after it are really ended, with request code 11.
  QCCB *told = conversation(l, 0, 0);
  QCCB *ended = conversation(l, 0, kCcbConnected);
  QCCB *accepted = conversation(l, 2, kCcbConnected);
  // With this set, severing adds kCcbSeverAll to the flags of the conversations left on the link.
  amcb->sever_all = 1;
  EXPECT_EQ(0, severlink(l, 0));
  amcb->sever_all = 0;
  EXPECT_EQ(&amcb->free_ccbs, freed->element.owner);
  EXPECT_EQ(kCcbSevered | kCcbSeverAll, told->flags) << "told, not ended";
  EXPECT_EQ(0, told->gate.posted);
  EXPECT_EQ(1, ended->gate.posted);
  EXPECT_EQ(11, ended->request_code);
  EXPECT_TRUE(ended->flags & kCcbSeverAll);
  EXPECT_EQ(11, accepted->request_code);
  EXPECT_TRUE(accepted->flags & kCcbEnded);
  EXPECT_NE(&amcb->free_links, l->queue.owner) << "a link that had conversations is not reused";
  EXPECT_TRUE(l->flag_word & 2) << "severed";
  // The told conversation is still on the link, so a second walk over the queue would reach it;
  // its gate staying at 0 shows that none took place.
  EXPECT_EQ(0, severlink(l, 0)) << "a severed link is left alone";
  EXPECT_EQ(0, told->gate.posted);
}

// A sign-on link its partner severed is left for its sign-off, but not
// holding the element it closed: that element may serve another connection
// by the time the link is severed again.
TEST_F(ConversationEnd, ASignOnLinkSeveredByItsPartnerLetsGoOfTheElementItClosed) {
  QLNK *l = link();
  ASSERT_NE(nullptr, l);
  SocketElement *closed = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &closed));
  // Link and element point at each other, as for an open connection; the first severing has to
  // undo the link's side.
  closed->link = l;
  l->element = closed;
  l->link_flags |= 2;  // a sign-on link
  EXPECT_EQ(0, severlink(l, kSeverByPartner));
  EXPECT_EQ(nullptr, l->element);
  EXPECT_FALSE(l->flag_word & 2) << "not severed yet: its sign-off is still to come";
  SocketElement *other = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &other));
  // The rest of the test depends on this reuse: with a different element, a stale pointer in the
  // link would go unnoticed.
  ASSERT_EQ(closed, other) << "the closed element is handed out again";
  // A mark on the new owner's element: if the second severing still closed the old element, the 7
  // would not be expected to survive.
  other->client_number = 7;
  EXPECT_EQ(0, severlink(l, 0));
  EXPECT_EQ(7, other->client_number) << "the other connection's element is left alone";
  EXPECT_EQ(&amcb->free_links, l->queue.owner) << "severed, and free again with no conversation";
  // The link no longer refers to this element, so the test closes it itself.
  vqtzclo(other);
}

}  // namespace
}  // namespace rlinkctermtest
