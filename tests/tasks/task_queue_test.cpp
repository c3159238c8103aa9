// Task queues (caller-owned headers and elements) and task messages between
// hand-made tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fake_tasks.h"
#include "memory_services.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "tasks_queues.h"

namespace {

using tasktest::TaskWorld;

struct Item {
  // The link must stay the first member. Queue calls deal in element pointers, and drain casts
  // them straight back to Item, which works just because both have the same address.
  TaskQueueElement link;
  // Four raw bytes with no closing zero, so the key must be compared by length and not as a C
  // string.
  char key[4];
  int value;
};

// Keys are up to four characters; shorter ones are zero-filled (reading four
// bytes of "A" would run past the literal).
Item make_item(const char *key, int value) {
  Item it{};
  // At most four bytes are copied into the zeroed key: "A" becomes 'A' and three zero bytes, and a
  // longer key is cut.
  memcpy(it.key, key, std::min<size_t>(strlen(key), 4));
  it.value = value;
  return it;
}

TaskQueueElement *el(Item &it) { return &it.link; }

std::vector<int> drain(TaskQueue *q) {
  std::vector<int> v;
  TaskQueueElement *e = nullptr;
  while (wtqrem(q, &e) == 0) {
    v.push_back(reinterpret_cast<Item *>(e)->value);
    // The removal stores the element it took in e. A null e asks for the next element and a set
    // one names a certain element, so without this reset the second call would ask for one that is
    // already gone.
    e = nullptr;
  }
  return v;
}

class TaskQueues : public TaskWorld {};

TEST_F(TaskQueues, ARecordThatIsNoHeaderIsRefusedByEveryOperation) {
  TaskQueue zero{};
  TaskQueue copy{};
  TaskQueue real{};
  // The real header is made before it is copied, so the copy holds everything a good one does
  // except its own address.
  wtqcret(&real, "REAL", 0);
  memcpy(&copy, &real, sizeof copy);  // owner names the original, not itself
  Item a = make_item("AAAA", 1);
  TaskQueueElement *cursor = nullptr;
  // The cast gives the null entry the same type as the other two, which the braced list needs to
  // have one element type.
  for (TaskQueue *q : {static_cast<TaskQueue *>(nullptr), &zero, &copy}) {
    EXPECT_EQ(RC_QUEUE_NOT_HEADER, wtqadd(q, el(a)));
    EXPECT_EQ(RC_QUEUE_NOT_HEADER, wtqrem(q, &cursor));
    EXPECT_EQ(RC_QUEUE_NOT_HEADER, wtqany(q));
    EXPECT_EQ(RC_QUEUE_NOT_HEADER, wtqfwd(q, &cursor));
    EXPECT_EQ(RC_QUEUE_NOT_HEADER, wtqsrch(q, &cursor, WTQ_EQUAL, 24, "AAAA", 4));
  }
  // A refused call leaves its arguments alone: the cursor is still null and the element still has
  // no owner.
  EXPECT_EQ(nullptr, cursor);
  EXPECT_EQ(nullptr, a.link.owner);
  EXPECT_EQ(RC_QUEUE_EMPTY, wtqany(&real));
}

TEST_F(TaskQueues, FifoAndLifoOrder) {
  for (int32_t lifo : {0, 1}) {
    TaskQueue q;
    ASSERT_EQ(0, wtqcret(&q, "QUEUEXYZ", lifo));
    // The name field holds four characters, so "QUEUEXYZ" is kept as "QUEU".
    EXPECT_EQ(0, memcmp(q.name, "QUEU", 4));
    EXPECT_EQ(RC_QUEUE_EMPTY, wtqany(&q));
    TaskQueueElement *e = nullptr;
    EXPECT_EQ(RC_QUEUE_EMPTY, wtqrem(&q, &e));
    EXPECT_EQ(nullptr, e);
    std::vector<Item> items;
    items.reserve(40);
    // The items are all built before the first is added. The queue links them where they lie, so a
    // vector that grew later would move them and leave the links dangling.
    for (int i = 0; i < 40; ++i) items.push_back(make_item("KKKK", i));
    for (auto &it : items) ASSERT_EQ(0, wtqadd(&q, el(it)));
    EXPECT_TRUE(vt_queue_sane(&q));
    EXPECT_EQ(0, wtqany(&q));
    std::vector<int> want;
    // For a LIFO queue the value 39, added last, comes out first; a FIFO queue gives them back as
    // added.
    for (int i = 0; i < 40; ++i) want.push_back(lifo ? 39 - i : i);
    EXPECT_EQ(want, drain(&q));
    // Removal clears the owner, which leaves the element free to go on a queue again.
    for (auto &it : items) EXPECT_EQ(nullptr, it.link.owner);
    EXPECT_TRUE(vt_queue_sane(&q));
  }
}

TEST_F(TaskQueues, NamedRemovalChecksTheElementsQueue) {
  TaskQueue q, other, lifo;
  wtqcret(&q, "Q", 0);
  wtqcret(&other, "O", 0);
  wtqcret(&lifo, "L", 1);
  Item a = make_item("A", 1), b = make_item("B", 2), c = make_item("C", 3), stray = make_item("S", 9),
       l = make_item("L", 4);
  wtqadd(&q, el(a));
  wtqadd(&q, el(b));
  wtqadd(&other, el(c));
  wtqadd(&lifo, el(l));
  // Passing a set pointer asks for that very element, and its owner has to be the queue named in
  // the call.
  TaskQueueElement *e = el(c);
  EXPECT_EQ(RC_QUEUE_NOT_ON, wtqrem(&q, &e));  // on another queue
  e = el(stray);
  EXPECT_EQ(RC_QUEUE_NOT_ON, wtqrem(&q, &e));  // on none
  e = reinterpret_cast<TaskQueueElement *>(&q);
  EXPECT_EQ(RC_QUEUE_NOT_ON, wtqrem(&q, &e));  // the header itself
  e = el(l);
  // A LIFO queue refuses removal by name even for an element that is on it. The element stays, as
  // its owner shows.
  EXPECT_EQ(RC_QUEUE_LIFO_REMOVE, wtqrem(&lifo, &e));
  EXPECT_EQ(&lifo, l.link.owner);
  e = el(b);
  EXPECT_EQ(0, wtqrem(&q, &e));
  EXPECT_EQ(nullptr, b.link.owner);
  EXPECT_TRUE(vt_queue_sane(&q) && vt_queue_sane(&other) && vt_queue_sane(&lifo));
  EXPECT_EQ((std::vector<int>{1}), drain(&q));
  EXPECT_EQ((std::vector<int>{3}), drain(&other));
}

TEST_F(TaskQueues, WalkingWithACursor) {
  TaskQueue q, other;
  wtqcret(&q, "Q", 0);
  wtqcret(&other, "O", 0);
  Item a = make_item("A", 1), b = make_item("B", 2), c = make_item("C", 3);
  wtqadd(&q, el(a));
  wtqadd(&q, el(b));
  wtqadd(&other, el(c));
  // A null cursor means "before the first element", so the first step lands on the first one
  // added.
  TaskQueueElement *cursor = nullptr;
  EXPECT_EQ(0, wtqfwd(&q, &cursor));
  EXPECT_EQ(el(a), cursor);
  EXPECT_EQ(0, wtqfwd(&q, &cursor));
  EXPECT_EQ(el(b), cursor);
  EXPECT_EQ(RC_QUEUE_END, wtqfwd(&q, &cursor));
  // At the end the cursor holds the header's own address, not null. A loop has to stop on the
  // return code, because this pointer is no Item.
  EXPECT_EQ(reinterpret_cast<TaskQueueElement *>(&q), cursor);
  TaskQueueElement *foreign = el(c);
  EXPECT_EQ(RC_QUEUE_NOT_ON, wtqfwd(&q, &foreign));
  EXPECT_EQ(el(c), foreign);
  TaskQueue empty;
  wtqcret(&empty, "E", 0);
  cursor = nullptr;
  EXPECT_EQ(RC_QUEUE_END, wtqfwd(&empty, &cursor));
}

TEST_F(TaskQueues, SearchByKeyTable) {
  TaskQueue q;
  wtqcret(&q, "Q", 0);
  // The first byte of the last key is a literal of its own. C is a hex digit, so written in one
  // piece the escape would swallow the letters after it.
  Item items[] = {make_item("BBBB", 0), make_item("AAAA", 1), make_item("BBBB", 2), make_item("\xF0" "CCC", 3)};
  for (auto &it : items) wtqadd(&q, el(it));
  constexpr int64_t kKey = offsetof(Item, key);
  // The flags say which results of comparing an element's key with the given key count as a match.
  // Below and above together mean "differs": starting after item 1, the search passes the equal
  // BBBB at 2 and lands on 3. With no flag set nothing matches.
  struct Case {
    const char *key;
    int32_t flags;
    int start;  // -1: from before the first element
    int32_t rc;
    int found;  // index of the element the cursor lands on
  } cases[] = {
      {"BBBB", WTQ_EQUAL, -1, 0, 0},
      {"BBBB", WTQ_EQUAL, 0, 0, 2},                         // starts after the cursor
      {"BBBB", WTQ_EQUAL, 2, RC_QUEUE_NOT_FOUND, 2},        // not found: cursor unchanged
      {"BBBB", WTQ_BELOW, -1, 0, 1},                        // AAAA < BBBB
      {"BBBB", WTQ_ABOVE, -1, 0, 3},                        // bytes compare unsigned: 0xF0 above 'B'
      {"BBBB", WTQ_BELOW | WTQ_ABOVE, -1, 0, 1},            // the first that differs
      {"BBBB", WTQ_BELOW | WTQ_ABOVE, 1, 0, 3},
      {"ZZZZ", WTQ_EQUAL | WTQ_ABOVE, -1, 0, 3},            // 0xF0 is above 'Z' too
      {"ZZZZ", WTQ_EQUAL, -1, RC_QUEUE_NOT_FOUND, -1},
      {"ZZZZ", 0, -1, RC_QUEUE_NOT_FOUND, -1},
  };
  for (const Case &c : cases) {
    TaskQueueElement *cursor = c.start < 0 ? nullptr : el(items[c.start]);
    TaskQueueElement *before = cursor;
    EXPECT_EQ(c.rc, wtqsrch(&q, &cursor, c.flags, kKey, c.key, 4)) << c.key << " " << c.flags;
    // A failed search must leave the cursor where it was, so the expected pointer is then the one
    // saved before the call.
    TaskQueueElement *want = c.rc == 0 ? el(items[c.found]) : before;
    EXPECT_EQ(want, cursor) << c.key << " " << c.flags;
  }
}

class TaskMessages : public TaskWorld {
 protected:
  void SetUp() override {
    TaskWorld::SetUp();
    receiver_ = make_task("RECV");
    sender_ = make_task("SEND");
    // Messages are stored in the receiver's pool, not the sender's, so just this task is given
    // one.
    ASSERT_EQ(0, wmtpc(&receiver_->task_pool, 0, 1024, 0, receiver_));
  }
  void TearDown() override {
    // The pool goes first, while the receiver that points to it still exists; the base class then
    // clears up its tasks.
    wmpoold(receiver_->task_pool);
    TaskWorld::TearDown();
  }
  uint64_t pool_in_use() const { return receiver_->task_pool->in_use; }
  TCB *receiver_ = nullptr;
  TCB *sender_ = nullptr;
};

TEST_F(TaskMessages, MessagesArriveOldestFirstWithSenderAndLength) {
  // The use before the first send is the baseline. Coming back to it at the end shows that each
  // message's storage was returned.
  uint64_t before = pool_in_use();
  run_as(sender_);
  EXPECT_EQ(0, wtsend(receiver_, "first", 5));
  EXPECT_EQ(0, wtsend(receiver_, nullptr, 0));
  // This message is larger than the 1024 given when the pool was made, so a long text must get
  // through in one piece too.
  std::vector<char> big(5000, 'x');
  EXPECT_EQ(0, wtsend(receiver_, big.data(), static_cast<int32_t>(big.size())));
  run_as(receiver_);
  EXPECT_EQ(0, wtsend(reinterpret_cast<void *>(1), "self", 4));  // 1 = the running task
  struct Want {
    TCB *sender;
    std::string data;
  } wants[] = {{sender_, "first"}, {sender_, ""}, {sender_, std::string(big.begin(), big.end())}, {receiver_, "self"}};
  for (const Want &w : wants) {
    void *from = nullptr, *data = nullptr;
    // The length starts at -1, so the empty message has to store a real 0. Its data pointer must
    // not be null either.
    int32_t length = -1;
    ASSERT_EQ(0, wtrecv(&from, &data, &length));
    EXPECT_EQ(w.sender, from);
    ASSERT_EQ(static_cast<int32_t>(w.data.size()), length);
    EXPECT_NE(nullptr, data);
    EXPECT_EQ(w.data, std::string(static_cast<char *>(data), static_cast<size_t>(length)));
    // Looking does not remove.
    void *again = nullptr;
    ASSERT_EQ(0, wtrecv(nullptr, &again, nullptr));
    EXPECT_EQ(data, again);
    EXPECT_EQ(0, wtrecvr());
  }
  EXPECT_EQ(RC_NO_MESSAGE, wtrecv(nullptr, nullptr, nullptr));
  EXPECT_EQ(RC_NO_MESSAGE, wtrecvr());
  // The tail has to be cleared with the last message. The send after this would otherwise link
  // onto a freed one.
  EXPECT_EQ(nullptr, receiver_->message_tail);
  EXPECT_EQ(before, pool_in_use());
  // The queue works again after it was emptied.
  EXPECT_EQ(0, wtsend(receiver_, "again", 5));
  EXPECT_EQ(0, wtrecvr());
  EXPECT_EQ(before, pool_in_use());
}

TEST_F(TaskMessages, RefusedSendsChangeNothing) {
  TCB *no_pool = make_task("NOPOOL");
  run_as(sender_);
  // A null text is refused here with a length of 10, although the test above sends one with length
  // 0. INT32_MIN is tried beside -1 because it has no positive counterpart. The last row shows
  // that a receiver without a pool cannot be sent to.
  struct Case {
    void *task;
    const void *data;
    int32_t length;
    int32_t rc;
  } cases[] = {
      {nullptr, "x", 1, RC_TASK_GONE},
      {receiver_, "x", -1, RC_NOMEM},
      {receiver_, "x", INT32_MIN, RC_NOMEM},
      {receiver_, nullptr, 10, RC_NOMEM},
      {no_pool, "x", 1, RC_NOMEM},
  };
  for (const Case &c : cases) EXPECT_EQ(c.rc, wtsend(c.task, c.data, c.length)) << c.length;
  EXPECT_EQ(nullptr, receiver_->message_head);
  EXPECT_EQ(nullptr, no_pool->message_head);
  // With no running task there is no message queue to look at, and the call answers "no message".
  run_as(nullptr);
  EXPECT_EQ(RC_NO_MESSAGE, wtrecvr());
}

}  // namespace
