// Message queues: names and ids, opening and closing, sends and receives,
// selects, synchronous messages, destruction and the end of owner tasks,
// in both task modes.
#include <string>
#include <vector>

#include "msgq_fixture.h"
#include "rc_common.h"
#include "rc_msgq.h"
#include "rc_tasks.h"

namespace tasktest {
namespace {

using MessageQueues = QueueTest;

// Waits for one event: the list has one entry and one post is enough. The null first argument
// means the index of the posted entry is not wanted. A failed ASSERT_EQ returns from this helper
// alone, so the calling test or task function goes on after it.
void wait_for_event(ECB *e) {
  ECB *v[] = {e};
  ASSERT_EQ(0, wtgwait(nullptr, 1, 1, v));
}

// Name 0 makes a queue anonymous, so two such queues live side by side and whfind(0) finds
// neither. The two failing calls treat their output differently: a refused whcreat leaves it as it
// was, while a whfind that finds nothing sets it to -1.
TEST_P(MessageQueues, NamesAreUniqueAndAnonymousQueuesAreNeverFound) {
  int32_t q = make_queue(77);
  int32_t other = 0;
  EXPECT_EQ(RC_MSGQ_NAME_TAKEN, whcreat(77, &other, 0, 0, kRunning, 0));
  EXPECT_EQ(0, other);
  int32_t found = 0;
  EXPECT_EQ(0, whfind(77, &found));
  EXPECT_EQ(q, found);
  EXPECT_EQ(RC_MSGQ_NOT_FOUND, whfind(78, &found));
  EXPECT_EQ(-1, found);
  int32_t a = make_queue(0), b = make_queue(0);
  EXPECT_NE(a, b);
  EXPECT_EQ(RC_MSGQ_NOT_FOUND, whfind(0, &found));
  // After the named queue goes, its name is free again.
  EXPECT_EQ(0, whdstry(q));
  EXPECT_EQ(RC_MSGQ_NOT_FOUND, whfind(77, &found));
  // The name comes back but the id does not: the new queue gets an id of its own, and the old id q
  // stays unknown to whqinfo even while the name 77 is in use again.
  int32_t again = make_queue(77);
  EXPECT_EQ(0, whfind(77, &found));
  EXPECT_EQ(again, found);
  WhQueueInfo info{};
  ASSERT_EQ(0, whqinfo(again, &info));
  EXPECT_EQ(main(), info.owner);
  EXPECT_EQ(RC_MSGQ_NOT_FOUND, whqinfo(q, &info));
}

// Looks up 250 names while all 250 queues exist, then tries a duplicate of a late one. Names start
// at 1 and the vector at 0, so the queue named 240 has its id in ids[239].
TEST_P(MessageQueues, EveryQueueBeyondTheFirstHundredIsFoundAndItsNameStaysUnique) {
  std::vector<int32_t> ids;
  for (int32_t name = 1; name <= 250; ++name) ids.push_back(make_queue(name));
  for (int32_t name = 1; name <= 250; ++name) {
    int32_t found = 0;
    ASSERT_EQ(0, whfind(name, &found)) << name;
    EXPECT_EQ(ids[name - 1], found);
  }
  // Name 240 lies far behind the first hundred queues. A uniqueness check that looked at just the
  // first hundred would miss it and let a second queue take the name.
  int32_t dup = 0;
  EXPECT_EQ(RC_MSGQ_NAME_TAKEN, whcreat(240, &dup, 0, 0, kRunning, 0));
  for (int32_t id : ids) ASSERT_EQ(0, whdstry(id));
  EXPECT_EQ(RC_MSGQ_NOT_FOUND, whfind(240, &dup));
}

// An id is a tag plus a running number, and the low bits of that number pick the table slot. The
// test walks the running number once round the table while slot 0 stays taken, then fills the
// queue table and after it the handle table.
TEST_P(MessageQueues, IdsGrowPastSlotsThatAreStillTakenAndRunOutAtTheTableSize) {
  int32_t first = make_queue();
  EXPECT_EQ(kWhQueueTag, first);
  // Each round destroys its queue before the next create, yet the id still grows by one. A freed
  // slot is not taken again at once, so an old id does not soon come to mean a new queue.
  for (int i = 1; i < kWhIdSlots; ++i) {
    int32_t id = make_queue();
    ASSERT_EQ(kWhQueueTag + i, id);
    ASSERT_EQ(0, whdstry(id));
  }
  // 0x10000400 would take the slot of the first queue.
  EXPECT_EQ(kWhQueueTag + kWhIdSlots + 1, make_queue());
  // Fill every slot: the next create finds none.
  std::vector<int32_t> ids;
  // Slot 0 belongs to the first queue and slot 1 to the one just made, so the count starts at 2
  // and exactly the remaining slots are filled. One create too many would trip over the full table
  // inside make_queue.
  for (int i = 2; i < kWhIdSlots; ++i) ids.push_back(make_queue());
  int32_t none = 0;
  EXPECT_EQ(RC_NOMEM, whcreat(0, &none, 0, 0, kRunning, 0));
  // ids[0] sits in slot 2, so ids[5] sits in slot 7. With that one slot free the next create must
  // land there: the low bits of both ids agree, while the running number above them differs and
  // keeps the old id stale.
  EXPECT_EQ(0, whdstry(ids[5]));
  EXPECT_EQ(0, whcreat(0, &none, 0, 0, kRunning, 0));
  EXPECT_EQ(ids[5] & (kWhIdSlots - 1), none & (kWhIdSlots - 1));
  EXPECT_NE(ids[5], none);
  // Handles likewise.
  std::vector<int32_t> handles;
  // Handles have a table of their own, so kWhIdSlots of them fit although the queue table is full
  // at this point. All are opened on the first queue, which is why its writer count must equal the
  // table size below.
  for (int i = 0; i < kWhIdSlots; ++i) handles.push_back(open_handle(first, WH_ACCESS_WRITE));
  int32_t h = 0;
  EXPECT_EQ(RC_NOMEM, whopen(first, &h, WH_ACCESS_WRITE, kRunning));
  WhQueueInfo info{};
  ASSERT_EQ(0, whqinfo(first, &info));
  EXPECT_EQ(kWhIdSlots, info.writers);
  // Destroying the queue releases every handle, however many there were.
  ASSERT_EQ(0, whdstry(first));
  for (int32_t id : handles) ASSERT_EQ(RC_MSGQ_BAD_HANDLE, whclose(id));
  // The handle table was full before the queue was destroyed, so this open on another queue can
  // succeed only because the destroyed queue's handles gave their slots back.
  EXPECT_EQ(0, whopen(none, &h, WH_ACCESS_WRITE, kRunning));
}

// Tries ids that are wrong in one respect each: zero and negative values, a closed handle, the
// right slot with a later running number, the tag of the other kind, and a bare slot number
// without a tag. Every call must refuse them with its own return code.
TEST_P(MessageQueues, StaleAndForgedIdsAreRefused) {
  int32_t q = make_queue();
  int32_t r = open_handle(q, WH_ACCESS_READ), w = open_handle(q, WH_ACCESS_WRITE);
  int32_t closed = open_handle(q, WH_ACCESS_READ | WH_ACCESS_WRITE);
  ASSERT_EQ(0, whclose(closed));
  // Same slot, another running number; the other kind's tag; no tag.
  const int32_t forged_handles[] = {0, -1, closed, r + kWhIdSlots, q, r & (kWhIdSlots - 1), r | kWhQueueTag};
  for (int32_t id : forged_handles) {
    // The descriptor and its 8-byte buffer are valid, and so is the whfree address, so the id is
    // the one thing left that a call can object to.
    WhDescriptor d{};
    char buffer[8];
    d.address = buffer;
    d.length = 8;
    EXPECT_EQ(RC_MSGQ_BAD_HANDLE, whclose(id)) << std::hex << id;
    EXPECT_EQ(RC_MSGQ_BAD_HANDLE, whsend(id, &d, 0, nullptr)) << std::hex << id;
    EXPECT_EQ(RC_MSGQ_BAD_HANDLE, whrecv(id, &d, 0, nullptr)) << std::hex << id;
    EXPECT_EQ(RC_MSGQ_BAD_HANDLE, whsync(id, 1, 0)) << std::hex << id;
    EXPECT_EQ(RC_MSGQ_BAD_HANDLE, whfree(id, buffer, 8)) << std::hex << id;
    ECB e{};
    EXPECT_EQ(RC_MSGQ_BAD_HANDLE, whsend(id, &d, 0, &e));
    EXPECT_EQ(1, e.posted);  // an error that ends the call at once is posted too
    EXPECT_EQ(RC_MSGQ_BAD_HANDLE, e.code);
  }
  // The same kinds of wrong id for queues, with the handle r standing for the other tag. The three
  // calls word the refusal differently: whopen says no queue, whdstry says bad handle and whqinfo
  // says not found, so the codes are not interchangeable.
  const int32_t forged_queues[] = {0, -1, q + kWhIdSlots, r, q & (kWhIdSlots - 1)};
  for (int32_t id : forged_queues) {
    int32_t h = 0;
    WhQueueInfo info{};
    EXPECT_EQ(RC_MSGQ_NO_QUEUE, whopen(id, &h, WH_ACCESS_READ, kRunning)) << std::hex << id;
    EXPECT_EQ(RC_MSGQ_BAD_HANDLE, whdstry(id)) << std::hex << id;
    EXPECT_EQ(RC_MSGQ_NOT_FOUND, whqinfo(id, &info)) << std::hex << id;
  }
  // A writer cannot receive, a reader cannot send.
  EXPECT_EQ(RC_MSGQ_BAD_HANDLE, receive_text(w).rc);
  EXPECT_EQ(RC_MSGQ_BAD_HANDLE, send_text(r, "x"));
  EXPECT_EQ(RC_NOT_AVAILABLE, whhook());
  EXPECT_EQ(RC_NOT_AVAILABLE, whpeek());
  EXPECT_EQ(RC_NOT_AVAILABLE, whuhook());
}

// Tries raw access values, then the single-reader rule. Bit 4 is accepted only beside bit 1: 5 and
// 7 pass, 4 and 6 fail. An access of 0 is refused, and so is bit 8, even together with bit 1.
TEST_P(MessageQueues, AccessModesAndTheSingleReader) {
  struct Case {
    int32_t access;
    int32_t rc;
  };
  const Case cases[] = {{0, RC_MSGQ_BAD_ACCESS},   {4, RC_MSGQ_BAD_ACCESS}, {8, RC_MSGQ_BAD_ACCESS},
                        {1 | 8, RC_MSGQ_BAD_ACCESS}, {2 | 4, RC_MSGQ_BAD_ACCESS}, {1, 0},
                        {2, 0},                     {3, 0},                   {1 | 4, 0},
                        {7, 0}};
  int32_t q = make_queue();
  for (const Case &c : cases) {
    int32_t h = 0;
    EXPECT_EQ(c.rc, whopen(q, &h, c.access, kRunning)) << c.access;
    if (c.rc == 0) {
      EXPECT_EQ(0, whclose(h));
    }
  }
  int32_t single = make_queue(0, 0, 0, WH_QUEUE_SINGLE_READER);
  int32_t reader = open_handle(single, WH_ACCESS_READ);
  int32_t h = 0;
  // Asking for read and write counts as a second reader too, so the whole open is refused. The
  // next open, for writing alone, does not touch the limit.
  EXPECT_EQ(RC_MSGQ_SECOND_READER, whopen(single, &h, WH_ACCESS_READ | WH_ACCESS_WRITE, kRunning));
  EXPECT_EQ(0, whopen(single, &h, WH_ACCESS_WRITE, kRunning));
  // The limit counts read handles that are open now. Once the first reader is closed the place is
  // free and another handle may read.
  EXPECT_EQ(0, whclose(reader));
  EXPECT_EQ(0, whopen(single, &h, WH_ACCESS_READ, kRunning));
}

// Shows which check wins when several would fail. "four" has 4 bytes where the queue demands 5,
// and there is no reader either, but the length is reported first. "five!" has the right length
// and so gets as far as the missing reader.
TEST_P(MessageQueues, SendChecksAndTheirOrder) {
  int32_t fixed = make_queue(0, 5, 2);
  int32_t w = open_handle(fixed, WH_ACCESS_WRITE);
  EXPECT_EQ(RC_MSGQ_WRONG_LENGTH, send_text(w, "four"));
  EXPECT_EQ(RC_MSGQ_NO_READER, send_text(w, "five!"));
  WhQueueInfo info{};
  ASSERT_EQ(0, whqinfo(fixed, &info));
  EXPECT_EQ(0, info.message_count);  // not kept
  // With a reader open the sends are accepted until the queue's limit of 2 messages is reached, so
  // the third is refused as full. The receive further down brings the count to 1 and makes room
  // for it.
  int32_t r = open_handle(fixed, WH_ACCESS_READ);
  EXPECT_EQ(0, send_text(w, "one.."));
  EXPECT_EQ(0, send_text(w, "two.."));
  EXPECT_EQ(RC_MSGQ_FULL, send_text(w, "three"));
  ASSERT_EQ(0, whqinfo(fixed, &info));
  EXPECT_EQ((WhQueueInfo{main(), 5, 2, 2, 1, 1}.message_count), info.message_count);
  EXPECT_EQ(5, info.message_length);
  EXPECT_EQ(1, info.writers);
  EXPECT_EQ(1, info.readers);
  EXPECT_EQ("one..", receive_text(r).text);
  EXPECT_EQ(0, send_text(w, "three"));
  EXPECT_EQ("two..", receive_text(r).text);
  // A synchronous message brings a result back to its sender. Sent with neither WH_SEND_WAIT nor
  // an ECB there is no place for that result, so the send is refused although the queue has room.
  EXPECT_EQ(RC_MSGQ_SYNC_NO_WAIT, send_text(w, "sync!", WH_MSG_SYNC));
  // Bad descriptors: negative lengths, data missing.
  WhDescriptor d{};
  d.length = -1;
  EXPECT_EQ(RC_TASK_REFUSED, whsend(w, &d, 0, nullptr));
  // Length 5 now matches the queue's fixed length, so the missing data address is the one fault
  // left in the descriptor.
  d.length = 5;
  EXPECT_EQ(RC_TASK_REFUSED, whsend(w, &d, 0, nullptr));
  EXPECT_EQ(RC_TASK_REFUSED, whsend(w, nullptr, 0, nullptr));
  EXPECT_EQ(RC_TASK_REFUSED, whrecv(r, nullptr, 0, nullptr));
  int32_t none = 0;
  EXPECT_EQ(RC_TASK_REFUSED, whcreat(0, &none, -1, 0, kRunning, 0));
  EXPECT_EQ(RC_TASK_REFUSED, whcreat(0, &none, 0, -1, kRunning, 0));
}

// Priority messages form a list of their own that is emptied first, and each list is first in,
// first out. Sent as N1 P1 N2 P2, the messages arrive as P1 P2 N1 N2.
TEST_P(MessageQueues, PriorityMessagesComeFirstAndEachListKeepsItsOrder) {
  int32_t q = make_queue();
  int32_t r = open_handle(q, WH_ACCESS_READ), w = open_handle(q, WH_ACCESS_WRITE);
  ASSERT_EQ(0, send_text(w, "N1"));
  ASSERT_EQ(0, send_text(w, "P1", WH_MSG_PRIORITY));
  ASSERT_EQ(0, send_text(w, "N2"));
  ASSERT_EQ(0, send_text(w, "P2", WH_MSG_PRIORITY));
  std::string order;
  for (int i = 0; i < 4; ++i) order += receive_text(r).text + " ";
  EXPECT_EQ("P1 P2 N1 N2 ", order);
  Received none = receive_text(r);
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, none.rc);
}

// Where a reader starts depends on when and how it is opened: normally behind the messages already
// queued, with WH_ACCESS_FROM_START before them.
TEST_P(MessageQueues, ReadersOpenedLaterSeeOnlyNewMessagesUnlessTheyReadFromTheStart) {
  int32_t q = make_queue();
  int32_t first = open_handle(q, WH_ACCESS_READ), w = open_handle(q, WH_ACCESS_WRITE);
  // These are broadcasts so that first and from_start can both read them. A normal message would
  // be gone after one receive, and the second reader would have nothing to show.
  for (const char *t : {"a", "b", "c"}) ASSERT_EQ(0, send_text(w, t, WH_MSG_BROADCAST));
  int32_t late = open_handle(q, WH_ACCESS_READ);
  int32_t from_start = open_handle(q, WH_ACCESS_READ | WH_ACCESS_FROM_START);
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, receive_text(late).rc);
  std::string got;
  for (int i = 0; i < 3; ++i) got += receive_text(from_start).text;
  EXPECT_EQ("abc", got);
  got.clear();
  for (int i = 0; i < 3; ++i) got += receive_text(first).text;
  EXPECT_EQ("abc", got);
  WhQueueInfo info{};
  ASSERT_EQ(0, whqinfo(q, &info));
  // The count is 0 although late never read the three messages. A reader opened after them is not
  // waited for, so they are consumed once first and from_start have both had them.
  EXPECT_EQ(0, info.message_count);
  ASSERT_EQ(0, send_text(w, "d"));
  EXPECT_EQ("d", receive_text(late).text);
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, receive_text(first).rc);  // a normal message goes to one reader
}

TEST_P(MessageQueues, ABroadcastReachesEveryReaderAndTheLastOneConsumesIt) {
  int32_t q = make_queue();
  int32_t r1 = open_handle(q, WH_ACCESS_READ), r2 = open_handle(q, WH_ACCESS_READ);
  int32_t w = open_handle(q, WH_ACCESS_WRITE);
  ECB done{};
  ASSERT_EQ(0, send_text(w, "all", WH_MSG_BROADCAST, 0, &done));
  WhQueueInfo info{};
  // The later opened reader goes first on purpose. The message must then stay queued for r1, and
  // the sender's ECB must stay unposted until r1 has read it as well.
  Received a = receive_text(r2);
  EXPECT_EQ("all", a.text);
  EXPECT_EQ(WH_MSG_BROADCAST, a.d.flags);
  EXPECT_EQ(7, a.d.type);
  ASSERT_EQ(0, whqinfo(q, &info));
  EXPECT_EQ(1, info.message_count);
  EXPECT_EQ(0, done.posted);
  EXPECT_EQ("all", receive_text(r1).text);
  ASSERT_EQ(0, whqinfo(q, &info));
  EXPECT_EQ(0, info.message_count);
  EXPECT_EQ(1, done.posted);
  EXPECT_EQ(0, done.code);
  // Two broadcasts that the readers take in different orders are both
  // consumed: none is left for a reader that has passed it.
  ASSERT_EQ(0, send_text(w, "x", WH_MSG_BROADCAST));
  // Each reader has its own position. r2 is through with x before y is even sent, while r1 takes
  // both afterwards and still gets them in the order they were sent.
  EXPECT_EQ("x", receive_text(r2).text);
  ASSERT_EQ(0, send_text(w, "y", WH_MSG_BROADCAST));
  EXPECT_EQ("y", receive_text(r2).text);
  EXPECT_EQ("x", receive_text(r1).text);
  EXPECT_EQ("y", receive_text(r1).text);
  ASSERT_EQ(0, whqinfo(q, &info));
  EXPECT_EQ(0, info.message_count);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(0, send_text(w, "z", WH_MSG_BROADCAST)) << i;  // nothing piles up
  // The readers take turns, r2 on even i and r1 on odd i. Each gets 25 messages from its own
  // position, so a receive by one does not use up a message for the other.
  for (int i = 0; i < 50; ++i) ASSERT_EQ("z", receive_text(i % 2 ? r1 : r2).text);
}

// A receive with too small a buffer fails without losing the message: it stays queued, kept for
// the handle that tried, which can come back with a larger buffer or accept the cut.
TEST_P(MessageQueues, TooSmallABufferReservesTheMessageUnlessTruncationIsAccepted) {
  int32_t q = make_queue();
  int32_t r1 = open_handle(q, WH_ACCESS_READ), r2 = open_handle(q, WH_ACCESS_READ);
  int32_t w = open_handle(q, WH_ACCESS_WRITE);
  const std::string twenty = "01234567890123456789";
  ASSERT_EQ(0, send_text(w, twenty));
  Received small = receive_text(r1, 10);
  EXPECT_EQ(RC_MSGQ_TRUNCATED, small.rc);
  // The length returned is that of the whole message, 20, not the 10 bytes offered, so the caller
  // learns how large a buffer it needs.
  EXPECT_EQ(20, small.d.length);
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, receive_text(r2).rc);  // reserved for r1
  // With WH_RECV_TRUNCATE the first 10 bytes are a success and the message counts as consumed. The
  // other 10 bytes are gone, as the message count of 0 shows.
  Received cut = receive_text(r1, 10, WH_RECV_TRUNCATE);
  EXPECT_EQ(0, cut.rc);
  EXPECT_EQ("0123456789", cut.text);
  WhQueueInfo info{};
  ASSERT_EQ(0, whqinfo(q, &info));
  EXPECT_EQ(0, info.message_count);
  // A reservation goes with its reader: another reader then takes it.
  ASSERT_EQ(0, send_text(w, twenty));
  EXPECT_EQ(RC_MSGQ_TRUNCATED, receive_text(r2, 4).rc);
  EXPECT_EQ(0, whclose(r2));
  EXPECT_EQ(twenty, receive_text(r1).text);
}

// Follows who owns the data in each way of passing it: the sender's own address by reference, a
// block the reader must give back, the reader's buffer, and a message without data.
TEST_P(MessageQueues, CopiesAndReferences) {
  int32_t q = make_queue();
  int32_t r = open_handle(q, WH_ACCESS_READ), w = open_handle(q, WH_ACCESS_WRITE);
  static char data[] = "by reference";
  // The length 12 is the text without its closing zero byte. The array is static because the
  // reader is handed this very address, so the data must live until the reader is done with it.
  WhDescriptor d{3, 0, data, 12, WH_MSG_BY_REFERENCE, 0, 0};
  ASSERT_EQ(0, whsend(w, &d, 0, nullptr));
  WhDescriptor in{};
  ASSERT_EQ(0, whrecv(r, &in, 0, nullptr));
  EXPECT_EQ(data, in.address);
  EXPECT_EQ(12, in.length);
  // Without a buffer: a copy from the reader's task pool, given back with whfree.
  std::string big(5000, 'q');
  ASSERT_EQ(0, send_text(w, big));
  in = WhDescriptor{};
  // The descriptor was emptied first. It still held the address of the static text, which the
  // receive would otherwise have been given as its buffer instead of getting a new block.
  ASSERT_EQ(0, whrecv(r, &in, 0, nullptr));
  ASSERT_NE(nullptr, in.address);
  EXPECT_EQ(big, std::string(static_cast<char *>(in.address), 5000));
  EXPECT_EQ(0, whfree(r, in.address, in.length));
  // The sender's data was copied when it was sent.
  std::string text = "original";
  ASSERT_EQ(0, send_text(w, text));
  // Changing the string after the send must not show at the receiver, which gets "original" and
  // not "Xriginal".
  text[0] = 'X';
  EXPECT_EQ("original", receive_text(r).text);
  // An empty message.
  ASSERT_EQ(0, send_text(w, ""));
  // An empty message is still a message: the receive returns 0 with length 0, where an empty queue
  // would give RC_MSGQ_NO_MESSAGE.
  Received e = receive_text(r);
  EXPECT_EQ(0, e.rc);
  EXPECT_EQ(0, e.d.length);
}

// A receive on an empty queue fails at once when it is given neither a wait option nor an ECB.
// With an ECB it returns 0 and stays pending, and the next send completes it.
TEST_P(MessageQueues, AReceiveWithAnEcbIsFilledByTheNextSend) {
  int32_t q = make_queue();
  int32_t r = open_handle(q, WH_ACCESS_READ), w = open_handle(q, WH_ACCESS_WRITE);
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, receive_text(r).rc);
  char buffer[16] = {};
  WhDescriptor d{};
  d.address = buffer;
  d.length = sizeof buffer;
  ECB e{};
  // The buffer, the descriptor and the ECB must all stay in place until the post, because the
  // later send fills them in after this call has returned. The descriptor's length goes from 16 to
  // the 5 bytes of "later".
  ASSERT_EQ(0, whrecv(r, &d, 0, &e));
  EXPECT_EQ(0, e.posted);
  ASSERT_EQ(0, send_text(w, "later"));
  EXPECT_EQ(1, e.posted);
  EXPECT_EQ(0, e.code);
  EXPECT_EQ("later", std::string(buffer, static_cast<size_t>(d.length)));
  WhQueueInfo info{};
  ASSERT_EQ(0, whqinfo(q, &info));
  EXPECT_EQ(0, info.message_count);
  // With a message there, the ECB is posted at once.
  ASSERT_EQ(0, send_text(w, "now"));
  ECB f{};
  // The descriptor is used again as the last receive left it, so the buffer is now offered with
  // length 5. That is enough for the 3 bytes of "now".
  ASSERT_EQ(0, whrecv(r, &d, 0, &f));
  EXPECT_EQ(1, f.posted);
}

// The tests hand these to their task functions and the tasks write results back. They keep their
// values from one test to the next, so a test must set what its task reads before that task runs.
int32_t g_queue, g_reader, g_writer;
int32_t g_status;

// Runs as a task: receives with a wait on g_reader and writes the return code and text to the
// journal. As long as the journal is empty the receive has not returned, which the tests use as
// proof that the task still waits.
int32_t waiting_receiver(int32_t, void **) {
  Received got = receive_text(g_reader, 64, WH_RECV_WAIT);
  g_status = got.rc;
  note("got " + std::to_string(got.rc) + " " + got.text);
  return 0;
}

// Runs the waiting receiver twice: once woken by a message, once by whdstry. The waiter gets
// RC_MSGQ_NO_QUEUE, while calls made after the destruction find their handles gone and get
// RC_MSGQ_BAD_HANDLE.
TEST_P(MessageQueues, AWaitingReceiverWakesWithTheMessageOrWithTheQueuesEnd) {
  g_queue = make_queue();
  g_reader = open_handle(g_queue, WH_ACCESS_READ);
  g_writer = open_handle(g_queue, WH_ACCESS_WRITE);
  ECB end{};
  ASSERT_NE(nullptr, spawn("RECV", waiting_receiver, 5, 0, nullptr, &end));
  // Lets the new task run until it waits. Without this the message could be queued before the
  // receive starts, and no wake-up would be tested.
  vtdoit();
  EXPECT_EQ("", joined());
  ASSERT_EQ(0, send_text(g_writer, "hello"));
  wait_for_event(&end);
  EXPECT_EQ("got 0 hello", joined());
  journal().clear();
  ECB end2{};
  ASSERT_NE(nullptr, spawn("RECV", waiting_receiver, 5, 0, nullptr, &end2));
  vtdoit();
  ASSERT_EQ(0, whdstry(g_queue));
  wait_for_event(&end2);
  EXPECT_EQ("got " + std::to_string(RC_MSGQ_NO_QUEUE) + " ", joined());
  EXPECT_EQ(RC_MSGQ_BAD_HANDLE, send_text(g_writer, "x"));
  EXPECT_EQ(RC_MSGQ_BAD_HANDLE, receive_text(g_reader).rc);
  EXPECT_EQ(RC_MSGQ_BAD_HANDLE, whclose(g_reader));
}

// Makes a named queue and a reader, then waits on an event that nobody posts. The task therefore
// stays alive as the owner until the test deletes it, and the return is not reached.
int32_t owns_a_queue(int32_t, void **) {
  g_queue = make_queue(4242);
  g_reader = open_handle(g_queue, WH_ACCESS_READ);
  ECB never{};
  wait_for_event(&never);  // ends by deletion
  return 0;
}

TEST_P(MessageQueues, TheEndOfTheOwnerTaskDestroysItsQueuesAndWakesTheirWaiters) {
  ECB owner_end{}, recv_end{};
  TCB *owner = spawn("OWNER", owns_a_queue, 5, 0, nullptr, &owner_end);
  ASSERT_NE(nullptr, owner);
  vtdoit();
  // Runs after the owner has had its turn, since the owner sets g_queue. The owner also set
  // g_reader to its own handle, which is replaced below before the receiver starts, so that the
  // waiter uses a handle of MAIN.
  int32_t my_reader = open_handle(g_queue, WH_ACCESS_READ);
  int32_t my_writer = open_handle(g_queue, WH_ACCESS_WRITE);
  // Another task waits on a handle that MAIN owns.
  g_reader = my_reader;
  ASSERT_NE(nullptr, spawn("RECV", waiting_receiver, 5, 0, nullptr, &recv_end));
  vtdoit();
  ASSERT_EQ(0, wtdelet(owner, 0, 1));
  wait_for_event(&recv_end);
  EXPECT_EQ("got " + std::to_string(RC_MSGQ_NO_QUEUE) + " ", joined());
  int32_t found = 0;
  EXPECT_EQ(RC_MSGQ_NOT_FOUND, whfind(4242, &found));
  // MAIN opened this handle and MAIN still runs, but a handle does not outlive its queue, whoever
  // owns it.
  EXPECT_EQ(RC_MSGQ_BAD_HANDLE, whclose(my_writer));
  EXPECT_EQ(nullptr, owner->service_blocks[kTaskBlockMessageQueues]);
}

// Ends with 30 open handles and 15 queues and closes none of them, so the clean-up at the end of
// the task has to do it all.
int32_t many_handles_then_end(int32_t, void **) {
  for (int i = 0; i < 30; ++i) open_handle(g_queue, WH_ACCESS_READ | WH_ACCESS_WRITE);
  for (int i = 0; i < 15; ++i) make_queue();
  return 0;
}

TEST_P(MessageQueues, ATaskThatEndsClosesEveryHandleAndQueueItHad) {
  g_queue = make_queue();
  ECB end{};
  ASSERT_NE(nullptr, spawn("MANY", many_handles_then_end, 5, 0, nullptr, &end));
  wait_for_event(&end);
  WhQueueInfo info{};
  ASSERT_EQ(0, whqinfo(g_queue, &info));
  EXPECT_EQ(0, info.readers);
  EXPECT_EQ(0, info.writers);
  int live = 0;
  // There were 16 queues: 15 of the ended task and one of MAIN. One live slot is left because a
  // queue goes with its owner. MAIN opened no handle, so the handle table must be empty
  // throughout.
  for (int i = 0; i < kWhIdSlots; ++i) live += control()->queue_table[i] != nullptr;
  EXPECT_EQ(1, live);
  for (int i = 0; i < kWhIdSlots; ++i) EXPECT_EQ(nullptr, control()->handle_table[i]);
}

// Runs as a task: its send returns only when the message is completed, and the return code is the
// value the receiver passes to whsync or the code for a closed reader.
int32_t synchronous_sender(int32_t, void **) {
  g_status = send_text(g_writer, "sync", WH_MSG_SYNC, WH_SEND_WAIT);
  note("sent " + std::to_string(g_status));
  return 0;
}

TEST_P(MessageQueues, ASynchronousSendReturnsWhatTheReceiverGivesOrTheClose) {
  g_queue = make_queue();
  g_writer = open_handle(g_queue, WH_ACCESS_WRITE);
  int32_t r = open_handle(g_queue, WH_ACCESS_READ);
  ECB end{};
  ASSERT_NE(nullptr, spawn("SEND", synchronous_sender, 5, 0, nullptr, &end));
  vtdoit();
  EXPECT_EQ("", joined());
  Received got = receive_text(r);
  ASSERT_EQ(0, got.rc);
  EXPECT_EQ(WH_MSG_SYNC, got.d.flags);
  EXPECT_NE(0, got.d.sync_number);
  // Gives the sender a chance to run. Receiving alone must not wake it, or it would go on before
  // it has the receiver's result.
  vtdoit();
  EXPECT_EQ("", joined());  // consumed, not completed
  // A wrong number is refused and wakes nobody. The right one hands 77 to the sender and is used
  // up by it, so the same call made again finds no such message.
  EXPECT_EQ(RC_MSGQ_NO_SYNC, whsync(r, got.d.sync_number + 1, 0));
  ASSERT_EQ(0, whsync(r, got.d.sync_number, 77));
  wait_for_event(&end);
  EXPECT_EQ("sent 77", joined());
  EXPECT_EQ(RC_MSGQ_NO_SYNC, whsync(r, got.d.sync_number, 0));

  journal().clear();
  ECB end2{};
  ASSERT_NE(nullptr, spawn("SEND", synchronous_sender, 5, 0, nullptr, &end2));
  vtdoit();
  ASSERT_EQ(0, receive_text(r).rc);
  // The message was received but whsync was not called. Closing the reader removes the last chance
  // of a result, so the sender is released with RC_MSGQ_CLOSED instead of waiting on.
  ASSERT_EQ(0, whclose(r));
  wait_for_event(&end2);
  EXPECT_EQ("sent " + std::to_string(RC_MSGQ_CLOSED), joined());
}

TEST_P(MessageQueues, ClosingTheLastReaderDiscardsWhatNobodyCanReadAndTellsTheSenders) {
  int32_t q = make_queue();
  int32_t r1 = open_handle(q, WH_ACCESS_READ), w = open_handle(q, WH_ACCESS_WRITE);
  ECB first{}, second{};
  // The send returns 0 at once; its ECB is posted later, when the message has been received or is
  // thrown away. The ECB's code tells the two apart: 0 or RC_MSGQ_CLOSED.
  ASSERT_EQ(0, send_text(w, "one", 0, 0, &first));
  int32_t r2 = open_handle(q, WH_ACCESS_READ);  // after "one"
  ASSERT_EQ(0, send_text(w, "two", 0, 0, &second));
  ASSERT_EQ(0, whclose(r1));  // "one" is out of r2's reach now
  EXPECT_EQ(1, first.posted);
  EXPECT_EQ(RC_MSGQ_CLOSED, first.code);
  EXPECT_EQ(0, second.posted);
  WhQueueInfo info{};
  ASSERT_EQ(0, whqinfo(q, &info));
  EXPECT_EQ(1, info.message_count);
  EXPECT_EQ("two", receive_text(r2).text);
  EXPECT_EQ(1, second.posted);
  EXPECT_EQ(0, second.code);
  // The sender is told only while its handle exists.
  ECB third{};
  ASSERT_EQ(0, send_text(w, "three", 0, 0, &third));
  // Closing the writer first cuts the link to the sender's ECB. The reader's close then throws
  // "three" away as before, but third stays unposted.
  ASSERT_EQ(0, whclose(w));
  ASSERT_EQ(0, whclose(r2));
  EXPECT_EQ(0, third.posted);
  ASSERT_EQ(0, whqinfo(q, &info));
  EXPECT_EQ(0, info.message_count);
}

// A select reports which handles have a message by clearing the ids of the others to 0. It does
// not take the messages, so a receive must follow.
TEST_P(MessageQueues, SelectsWithoutWaiting) {
  int32_t q1 = make_queue(), q2 = make_queue(), q3 = make_queue();
  int32_t r1 = open_handle(q1, WH_ACCESS_READ), r2 = open_handle(q2, WH_ACCESS_READ), r3 = open_handle(q3, WH_ACCESS_READ);
  int32_t w2 = open_handle(q2, WH_ACCESS_WRITE), w3 = open_handle(q3, WH_ACCESS_WRITE);
  struct Case {
    const char *what;
    int32_t flags;
    bool second, third;  // a message waits on q2, q3
    int32_t rc;
    std::vector<int32_t> ids;  // afterwards; -1 = unchanged
  };
  const Case cases[] = {
      {"any, none", 0, false, false, RC_MSGQ_NO_MESSAGE, {0, 0, 0}},
      {"any, one", 0, true, false, 0, {0, r2, 0}},
      {"any, two", 0, true, true, 0, {0, r2, r3}},
      {"all, none", WH_SELECT_ALL, false, false, RC_MSGQ_NO_MESSAGE, {0, 0, 0}},
      {"all, two of three", WH_SELECT_ALL, true, true, RC_MSGQ_SOME_CLEARED, {0, r2, r3}},
  };
  // Each case starts from empty queues: its messages are sent here and drained at the end of the
  // round. The id array is built anew as well, because whslct overwrites it.
  for (const Case &c : cases) {
    if (c.second) {
      ASSERT_EQ(0, send_text(w2, "m"));
    }
    if (c.third) {
      ASSERT_EQ(0, send_text(w3, "m"));
    }
    int32_t ids[] = {r1, r2, r3};
    EXPECT_EQ(c.rc, whslct(3, ids, c.flags, nullptr)) << c.what;
    EXPECT_EQ(c.ids, std::vector<int32_t>(ids, ids + 3)) << c.what;
    while (receive_text(r2).rc == 0) {
    }
    while (receive_text(r3).rc == 0) {
    }
  }
  // All three have one: complete; an ECB given is posted at once.
  ASSERT_EQ(0, send_text(open_handle(q1, WH_ACCESS_WRITE), "m"));
  ASSERT_EQ(0, send_text(w2, "m"));
  ASSERT_EQ(0, send_text(w3, "m"));
  int32_t ids[] = {r1, r2, r3};
  ECB e{};
  EXPECT_EQ(0, whslct(3, ids, WH_SELECT_ALL, &e));
  EXPECT_EQ(1, e.posted);
  EXPECT_EQ(0, e.code);
  EXPECT_EQ((std::vector<int32_t>{r1, r2, r3}), std::vector<int32_t>(ids, ids + 3));
  // An invalid id: only it is cleared.
  int32_t bad[] = {r1, 12345, w2};
  // The write handle w2 is no use for a select and is cleared like the unknown 12345. r1 keeps its
  // place, which shows the caller which entries were at fault.
  EXPECT_EQ(RC_MSGQ_BAD_HANDLE, whslct(3, bad, 0, nullptr));
  EXPECT_EQ((std::vector<int32_t>{r1, 0, 0}), std::vector<int32_t>(bad, bad + 3));
  // No handles: all-mode is complete, any-mode can never be.
  ECB none{};
  EXPECT_EQ(0, whslct(0, nullptr, WH_SELECT_ALL, &none));
  EXPECT_EQ(1, none.posted);
  // Even with WH_SELECT_WAIT the call returns at once. With no handle there is no message that
  // could end the wait.
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, whslct(0, nullptr, WH_SELECT_WAIT, nullptr));
  ECB any{};
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, whslct(0, nullptr, 0, &any));
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, any.code);
}

int32_t g_ids[3];

// Runs as a task: selects over g_ids with a wait, adding the mode passed as the task's argument.
// The array is global so that the test can read what the select left in it.
int32_t waiting_selector(int32_t flags, void **) {
  g_status = whslct(3, g_ids, WH_SELECT_WAIT | flags, nullptr);
  note("select " + std::to_string(g_status));
  return 0;
}

TEST_P(MessageQueues, AWaitingSelectWakesOnTheFirstMessageOrAfterOneOnEachHandle) {
  int32_t q[3], r[3], w[3];
  for (int i = 0; i < 3; ++i) {
    q[i] = make_queue();
    r[i] = open_handle(q[i], WH_ACCESS_READ);
    w[i] = open_handle(q[i], WH_ACCESS_WRITE);
  }
  for (int i = 0; i < 3; ++i) g_ids[i] = r[i];
  ECB end{};
  ASSERT_NE(nullptr, spawn("SEL", waiting_selector, 5, 0, nullptr, &end));
  vtdoit();
  EXPECT_EQ("", joined());
  ASSERT_EQ(0, send_text(w[2], "m"));
  wait_for_event(&end);
  EXPECT_EQ("select 0", joined());
  EXPECT_EQ((std::vector<int32_t>{0, 0, r[2]}), std::vector<int32_t>(g_ids, g_ids + 3));
  // The select's other waiter nodes are dropped by later messages.
  ASSERT_EQ(0, send_text(w[0], "m"));
  ASSERT_EQ(0, send_text(w[1], "m"));
  // The low bits of a queue id are its table index. The first select had put a waiter on all three
  // queues; once it is over, none of them may still hold one, or a later message would reach a
  // finished wait.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, control()->queue_table[q[i] & (kWhIdSlots - 1)]->select_first) << i;

  journal().clear();
  for (int i = 0; i < 3; ++i) g_ids[i] = r[i];  // r0, r1, r2 all hold one now
  // Selects do not consume, so the messages on all three queues are still there. Taking two leaves
  // one on r[2], and the all-mode select then lacks r[0] and r[1]: after the first send it must go
  // on waiting.
  ASSERT_EQ(0, receive_text(r[0]).rc);
  ASSERT_EQ(0, receive_text(r[1]).rc);
  ECB end2{};
  ASSERT_NE(nullptr, spawn("SEL", waiting_selector, 5, WH_SELECT_ALL, nullptr, &end2));
  vtdoit();
  ASSERT_EQ(0, send_text(w[0], "m"));
  vtdoit();
  EXPECT_EQ("", joined());
  ASSERT_EQ(0, send_text(w[1], "m"));
  wait_for_event(&end2);
  EXPECT_EQ("select 0", joined());
  EXPECT_EQ((std::vector<int32_t>{r[0], r[1], r[2]}), std::vector<int32_t>(g_ids, g_ids + 3));

  // A handle closed under a waiting select ends it with 0x8000500B.
  journal().clear();
  for (int i = 0; i < 3; ++i) {
    // Any message left over from above would satisfy the select at once, and the close would then
    // find nobody waiting.
    while (receive_text(r[i]).rc == 0) {
    }
    g_ids[i] = r[i];
  }
  ECB end3{};
  ASSERT_NE(nullptr, spawn("SEL", waiting_selector, 5, 0, nullptr, &end3));
  vtdoit();
  ASSERT_EQ(0, whclose(r[1]));
  wait_for_event(&end3);
  EXPECT_EQ("select " + std::to_string(RC_MSGQ_CLOSED), joined());
  EXPECT_EQ((std::vector<int32_t>{r[0], 0, r[2]}), std::vector<int32_t>(g_ids, g_ids + 3));
}

TEST_P(MessageQueues, ASelectWithAnEcbIsPostedLater) {
  int32_t q = make_queue();
  int32_t r = open_handle(q, WH_ACCESS_READ), w = open_handle(q, WH_ACCESS_WRITE);
  int32_t ids[] = {r};
  ECB e{};
  // With an ECB and no message the call returns 0 and the select stays pending. The 0 means
  // accepted; the result comes later in the ECB and the id array.
  EXPECT_EQ(0, whslct(1, ids, 0, &e));
  EXPECT_EQ(0, e.posted);
  ASSERT_EQ(0, send_text(w, "m"));
  EXPECT_EQ(1, e.posted);
  EXPECT_EQ(0, e.code);
  EXPECT_EQ(r, ids[0]);
  // Select waits of one task beyond its ten records: the eleventh fails
  // cleanly, and records come back once their waits are done.
  ASSERT_EQ(0, receive_text(r).rc);
  // Each pending select needs an ECB and an id array of its own, since both are written when it
  // ends. The vectors get their full size up front so that the addresses handed out do not move.
  std::vector<ECB> ecbs(11);
  std::vector<int32_t> arrays(11, r);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(0, whslct(1, &arrays[i], 0, &ecbs[i])) << i;
  EXPECT_EQ(RC_NOMEM, whslct(1, &arrays[10], 0, &ecbs[10]));
  EXPECT_EQ(RC_NOMEM, ecbs[10].code);
  // One message ends all ten selects, because a select looks at a message without taking it. That
  // frees the ten records for the retry below.
  ASSERT_EQ(0, send_text(w, "m"));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(1, ecbs[i].posted) << i;
  // The failed call has posted this ECB with RC_NOMEM, so it must be cleared before it can be used
  // for a new wait.
  ecbs[10] = ECB{};
  EXPECT_EQ(0, whslct(1, &arrays[10], 0, &ecbs[10]));
  EXPECT_EQ(1, ecbs[10].posted);  // the message is still there
}

// Bool() runs each test above twice, with the parameter false and true, once for each task mode.
INSTANTIATE_TEST_SUITE_P(Modes, MessageQueues, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest
