// A randomised sequence of message-queue operations from several tasks,
// checked step by step against a small reference model: creates, opens,
// sends of every kind, receives (at once, truncated, reserved, as copies and
// as waits with an ECB), selects, synchronous completions, closes and
// destroys. The model keeps each reader's position in each list as the
// number of the last message it passed, which is all the queues promise.
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "msgq_fixture.h"
#include "rc_common.h"
#include "rc_msgq.h"

namespace tasktest {
namespace {

using MessageQueueModel = QueueTest;

// Actor 0 runs its operations directly in the calling task, so workers[0] is never started.
constexpr int kActors = 4;  // MAIN and three worker tasks
// Outstanding ECB waits allowed per actor. With ten pending, the model expects the next receive
// that would have to wait to fail with RC_NOMEM, so this must agree with the service's own limit.
constexpr int kMaxWaits = 10;

// A message can outlive its delivery: once taken it is no longer available, but it stays listed
// while synchronous receivers still have to complete it.
struct MMsg {
  int64_t seq;
  std::string text;
  int32_t flags;
  bool available = true;
  int sync_receivers = 0;
  int ecb = -1;
  int32_t sender = 0;
  // Handle that was refused this message for a short buffer. Other handles skip the message until
  // that one receives it or closes; 0 means nobody.
  int32_t reserved = 0;
};
struct MHandle {
  int32_t id;
  int32_t queue;
  int32_t access;
  // One position for each list, 0 for priority and 1 for ordinary messages. After opening, it
  // moves only when a broadcast is left for other readers; a message that is used up is marked
  // unavailable instead.
  int64_t cursor[2];
  // Kept apart from access so that close() can stop counting the handle as a reader while it is
  // still in the map.
  bool reading;
};
struct MWaiter {
  int32_t handle;
  int ecb;
  int slot;
  int actor;
};
struct MQueue {
  int32_t id;
  int32_t name;
  int32_t depth;
  bool single;
  std::deque<MMsg> lists[2];
  // Highest sequence number queued in each list. A handle opened without the start bit begins here
  // and sees only later messages.
  int64_t last[2] = {0, 0};
  std::vector<MWaiter> waiters;
  // Available messages in both lists together. A message taken but awaiting synchronous completion
  // no longer counts towards the depth.
  int count = 0;
};
struct MSync {
  int32_t handle;
  int64_t number;
  int32_t queue;
  int list;
  int64_t seq;
};
// The service fills the descriptor after whrecv has returned, so a slot must not move while its
// wait is pending.
struct Slot {  // a waiter's descriptor and buffer
  WhDescriptor d{};
  char buffer[64]{};
  std::string expected;
  bool served = false;
};

// Each operation changes the state and returns the status the service should give. Mostly
// run_sequence asks the model first, then issues the real call and compares; creates and opens go
// the other way, because the service chooses the identifier. ECBs are known here only by index,
// the same index the real ECBs have in run_sequence.
class Model {
 public:
  std::map<int32_t, MQueue> queues;
  std::map<int32_t, MHandle> handles;
  std::vector<MSync> syncs;
  std::vector<int32_t> expected_code;
  std::vector<bool> expected_posted;
  std::vector<Slot> slots;
  int pending[kActors] = {};
  int64_t seq = 0;
  int64_t sync_counter = 0;

  int new_ecb() {
    expected_code.push_back(0);
    expected_posted.push_back(false);
    return static_cast<int>(expected_code.size()) - 1;
  }
  void post(int ecb, int32_t code) {
    if (ecb < 0) return;
    expected_posted[ecb] = true;
    expected_code[ecb] = code;
  }
  bool alive(int32_t h) const { return handles.count(h) != 0; }
  bool reader(int32_t h) const { return alive(h) && handles.at(h).reading; }

  // The sender hears of its message only while its sending handle is open; otherwise the ECB stays
  // unposted. Clearing both fields keeps a message from being reported twice.
  void tell(MMsg &m, int32_t code) {
    if (m.ecb >= 0 && m.sender && alive(m.sender)) post(m.ecb, code);
    m.ecb = -1;
    m.sender = 0;
  }
  int readers_of(int32_t q) const {
    int n = 0;
    for (auto &[id, h] : handles) n += h.queue == q && h.reading;
    return n;
  }
  int writers_of(int32_t q) const {
    int n = 0;
    for (auto &[id, h] : handles) n += h.queue == q && (h.access & WH_ACCESS_WRITE);
    return n;
  }
  // Readers other than `except` that have not passed message `seq`.
  int before(int32_t q, int list, int64_t seq_no, int32_t except) const {
    int n = 0;
    for (auto &[id, h] : handles) n += h.queue == q && h.reading && id != except && h.cursor[list] < seq_no;
    return n;
  }
  // The message must be in the list, since erasing the end iterator is undefined.
  static void erase(std::deque<MMsg> &l, int64_t seq_no) {
    l.erase(std::find_if(l.begin(), l.end(), [&](const MMsg &m) { return m.seq == seq_no; }));
  }
  MMsg *find(MQueue &q, int list, int64_t seq_no) {
    for (MMsg &m : q.lists[list])
      if (m.seq == seq_no) return &m;
    return nullptr;
  }
  // Lists grow in rising sequence order, so the first match is the oldest message this handle may
  // take.
  MMsg *next_for(const MHandle &h, int list) {
    for (MMsg &m : queues.at(h.queue).lists[list])
      if (m.available && m.seq > h.cursor[list] && (m.reserved == 0 || m.reserved == h.id)) return &m;
    return nullptr;
  }
  bool has_message(const MHandle &h) { return next_for(h, 0) || next_for(h, 1); }

  // A receive: the status; `text` what arrives. size < 0: no buffer (a copy).
  int32_t receive(int32_t hid, int64_t size, int32_t flags, std::string *text, int64_t *sync_number) {
    if (!reader(hid)) return RC_MSGQ_BAD_HANDLE;
    MHandle &h = handles.at(hid);
    MQueue &q = queues.at(h.queue);
    // List 0 is searched first, so a priority message overtakes older ordinary ones.
    for (int list = 0; list < 2; ++list) {
      MMsg *m = next_for(h, list);
      if (!m) continue;
      const bool broadcast = m->flags & WH_MSG_BROADCAST;
      const int64_t length = static_cast<int64_t>(m->text.size());
      // Neither a message by reference nor a copy (size -1) can be too long. For a 6-character
      // text and a buffer of 4, the status is RC_MSGQ_TRUNCATED and text carries the needed length
      // as "6".
      if (!(m->flags & WH_MSG_BY_REFERENCE) && size >= 0 && size < length && !(flags & WH_RECV_TRUNCATE)) {
        // The message stays queued, reserved so that a retry with a larger buffer finds it again.
        // A broadcast needs no reservation, because other readers do not use it up.
        if (!broadcast) m->reserved = hid;
        *text = std::to_string(length);
        return RC_MSGQ_TRUNCATED;
      }
      if (m->reserved == hid) m->reserved = 0;
      *text = (m->flags & WH_MSG_BY_REFERENCE) || size < 0 ? m->text : m->text.substr(0, static_cast<size_t>(size));
      *sync_number = 0;
      // Every delivery of a synchronous message gets its own number, so a broadcast to three
      // readers needs three completions.
      if (m->flags & WH_MSG_SYNC) {
        *sync_number = ++sync_counter;
        ++m->sync_receivers;
        syncs.push_back({hid, *sync_number, q.id, list, m->seq});
      }
      // While another reader still has this broadcast ahead of it, only this handle's cursor
      // moves. With three readers, the first two leave here and the third falls through and uses
      // the message up.
      if (broadcast && before(q.id, list, m->seq, hid) > 0) {
        h.cursor[list] = m->seq;
        return 0;
      }
      m->flags &= ~WH_MSG_BROADCAST;
      m->available = false;
      m->reserved = 0;
      --q.count;
      // Without outstanding completions the sender is told at once. Otherwise the message remains
      // listed and complete_sync reports it.
      if (m->sync_receivers == 0) {
        tell(*m, 0);
        erase(q.lists[list], m->seq);
      }
      return 0;
    }
    return RC_MSGQ_NO_MESSAGE;
  }

  // The caller must already have taken the waiter off the queue. The wait ends whatever receive
  // returns: if one handle has two waits, a single broadcast satisfies the first and the second is
  // posted with RC_MSGQ_NO_MESSAGE.
  void serve_waiter(MQueue &q, const MWaiter &w) {
    std::string text;
    int64_t number = 0;
    int32_t rc = receive(w.handle, sizeof slots[w.slot].buffer, 0, &text, &number);
    post(w.ecb, rc);
    --pending[w.actor];
    if (rc == 0) slots[w.slot].expected = text;
    slots[w.slot].served = true;
    (void)q;
  }

  // The order of the checks decides which status wins when several apply. A refusal is posted to
  // the ECB as well as returned, except for a synchronous send without an ECB, which has nothing
  // to post.
  int32_t send(int32_t hid, const std::string &text, int32_t flags, int ecb) {
    if (!alive(hid) || !(handles.at(hid).access & WH_ACCESS_WRITE)) return post(ecb, RC_MSGQ_BAD_HANDLE), RC_MSGQ_BAD_HANDLE;
    MQueue &q = queues.at(handles.at(hid).queue);
    if (readers_of(q.id) == 0) return post(ecb, RC_MSGQ_NO_READER), RC_MSGQ_NO_READER;
    // A depth of 0 means no limit.
    if (q.depth && q.count >= q.depth) return post(ecb, RC_MSGQ_FULL), RC_MSGQ_FULL;
    if ((flags & WH_MSG_SYNC) && ecb < 0) return RC_MSGQ_SYNC_NO_WAIT;
    int list = (flags & WH_MSG_PRIORITY) ? 0 : 1;
    MMsg m{++seq, text, flags};
    m.ecb = ecb;
    m.sender = ecb >= 0 ? hid : 0;
    // The message is queued before any waiter is served, because serve_waiter finds it through an
    // ordinary receive.
    q.lists[list].push_back(m);
    q.last[list] = m.seq;
    ++q.count;
    // A broadcast wakes every waiter; any other message wakes only the one that has waited
    // longest.
    if (flags & WH_MSG_BROADCAST) {
      std::vector<MWaiter> all;
      all.swap(q.waiters);
      for (const MWaiter &w : all) serve_waiter(q, w);
    } else if (!q.waiters.empty()) {
      MWaiter w = q.waiters.front();
      q.waiters.erase(q.waiters.begin());
      serve_waiter(q, w);
    }
    return 0;
  }

  // Only the last completion reaches the sender, so earlier statuses are dropped. A broadcast that
  // others have yet to read stays even at zero receivers: if reader A receives and completes
  // before B receives, the sender hears only when B completes.
  void complete_sync(size_t i, int32_t status) {
    MSync s = syncs[i];
    syncs.erase(syncs.begin() + static_cast<long>(i));
    MQueue &q = queues.at(s.queue);
    MMsg *m = find(q, s.list, s.seq);
    if (--m->sync_receivers == 0 && !m->available) {
      tell(*m, status);
      erase(q.lists[s.list], s.seq);
    }
  }

  int32_t close(int32_t hid) {
    if (!alive(hid)) return RC_MSGQ_BAD_HANDLE;
    MHandle &h = handles.at(hid);
    MQueue &q = queues.at(h.queue);
    if (h.reading) {
      // complete_sync removes entry i, so the index advances only past entries of other handles.
      for (size_t i = 0; i < syncs.size();)
        if (syncs[i].handle == hid)
          complete_sync(i, RC_MSGQ_CLOSED);
        else
          ++i;
      // Must come before the calls to before(), or the closing handle would keep its own unread
      // messages alive.
      h.reading = false;
      for (int list = 0; list < 2; ++list) {
        for (MMsg &m : q.lists[list])
          if (m.reserved == hid) m.reserved = 0;
        for (auto it = q.lists[list].begin(); it != q.lists[list].end();) {
          // Drops messages that no remaining reader still has ahead of it. The closing handle is
          // still in the map here, so a sender that also reads is told of its own dropped
          // messages; erasing it earlier would silence those posts.
          if (it->available && before(q.id, list, it->seq, 0) == 0) {
            tell(*it, RC_MSGQ_CLOSED);
            --q.count;
            it = q.lists[list].erase(it);
          } else {
            ++it;
          }
        }
      }
    }
    handles.erase(hid);
    for (auto it = q.waiters.begin(); it != q.waiters.end();) {
      if (it->handle != hid) {
        ++it;
        continue;
      }
      post(it->ecb, RC_MSGQ_CLOSED);
      --pending[it->actor];
      it = q.waiters.erase(it);
    }
    return 0;
  }

  // Senders must be told before the handles go, because tell() posts only for a live sending
  // handle. Synchronous entries are then dropped without a further post.
  int32_t destroy(int32_t qid) {
    if (!queues.count(qid)) return RC_MSGQ_BAD_HANDLE;
    MQueue &q = queues.at(qid);
    for (const MWaiter &w : q.waiters) {
      post(w.ecb, RC_MSGQ_NO_QUEUE);
      --pending[w.actor];
    }
    for (auto &l : q.lists)
      for (MMsg &m : l) tell(m, RC_MSGQ_NO_QUEUE);
    for (auto it = handles.begin(); it != handles.end();) it = it->second.queue == qid ? handles.erase(it) : std::next(it);
    syncs.erase(std::remove_if(syncs.begin(), syncs.end(), [&](const MSync &s) { return s.queue == qid; }), syncs.end());
    queues.erase(qid);
    return 0;
  }

  // Rewrites ids in place, as the service does with its array.
  int32_t select(std::vector<int32_t> &ids, bool all) {
    bool invalid = false;
    int have = 0;
    for (int32_t id : ids) {
      if (!reader(id))
        invalid = true;
      else
        have += has_message(handles.at(id));
    }
    // One bad handle decides the result: bad entries become 0, and good ones stay whether or not
    // they have a message.
    if (invalid) {
      for (int32_t &id : ids)
        if (!reader(id)) id = 0;
      return RC_MSGQ_BAD_HANDLE;
    }
    int needed = all ? static_cast<int>(ids.size()) : 1;
    if (have == 0 && needed > 0) {
      std::fill(ids.begin(), ids.end(), 0);
      return RC_MSGQ_NO_MESSAGE;
    }
    // Entries without a message are cleared even on success. With two of three handles ready, the
    // third becomes 0 either way; the status is 0 normally and RC_MSGQ_SOME_CLEARED when all were
    // asked for.
    for (int32_t &id : ids)
      if (!has_message(handles.at(id))) id = 0;
    return have >= needed ? 0 : RC_MSGQ_SOME_CLEARED;
  }
};

// Worker tasks run the operations handed to them, one at a time.
struct Worker {
  ECB command{}, done{};
  std::function<void()> work;
  bool stop = false;
};
Worker workers[kActors];

int32_t worker_body(int32_t index, void **) {
  Worker &w = workers[index];
  for (;;) {
    ECB *v[] = {&w.command};
    if (wtgwait(nullptr, 1, 1, v) != 0) return 1;
    // Cleared before the work runs: once done is posted the caller may post the next command, and
    // a later clear would lose it.
    wtgclr(&w.command);
    if (w.stop) return 0;
    w.work();
    wtgpost(&w.done, 0);
  }
}

// Returns only when the work is finished, so the callers' lambdas can capture locals by reference.
void run_as(int actor, const std::function<void()> &work) {
  if (actor == 0) {
    work();
    return;
  }
  Worker &w = workers[actor];
  w.work = work;
  // Cleared before the command is posted, or the previous completion would satisfy the wait below.
  wtgclr(&w.done);
  wtgpost(&w.command, 0);
  ECB *v[] = {&w.done};
  ASSERT_EQ(0, wtgwait(nullptr, 1, 1, v));
}

void run_sequence(WhControlBlock *control, uint32_t seed, int steps) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  // The standard fixes this generator's output, and pick uses a plain remainder, so a seed gives
  // the same numbers with any library.
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  Model model;
  model.sync_counter = control->sync_counter;  // numbers go on from the last sequence's
  std::deque<ECB> ecbs;  // stable addresses, one per model ECB
  // A step adds at most one slot, so the vector never reallocates and the descriptors held by
  // pending waits stay put.
  model.slots.reserve(static_cast<size_t>(steps) + 1);
  // Owns every text sent, since a message by reference may be read long after its step. Adding to
  // the end of a deque does not move the earlier strings.
  std::deque<std::string> by_reference;
  auto ecb_for = [&](int index) { return index < 0 ? nullptr : &ecbs[static_cast<size_t>(index)]; };
  auto new_ecb = [&] {
    ecbs.emplace_back();
    return model.new_ecb();
  };
  auto any_queue = [&]() -> int32_t {
    if (model.queues.empty() || pick(10) == 0) return kWhQueueTag + pick(2048);  // often stale or forged
    auto it = model.queues.begin();
    std::advance(it, pick(static_cast<int>(model.queues.size())));
    return it->first;
  };
  auto any_handle = [&]() -> int32_t {
    if (model.handles.empty() || pick(12) == 0) return kWhHandleTag + pick(2048);
    auto it = model.handles.begin();
    std::advance(it, pick(static_cast<int>(model.handles.size())));
    return it->first;
  };

  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int actor = pick(kActors);
    const int op = pick(100);
    // With eight queues open, a create falls through to the next branch and becomes an open.
    if (op < 6 && model.queues.size() < 8) {  // create
      // Only six names besides 0 are drawn, so clashes are frequent; name 0 never clashes.
      int32_t name = pick(3) == 0 ? 0 : 1 + pick(6);
      int32_t depth = pick(3) == 0 ? 1 + pick(4) : 0;
      bool single = pick(5) == 0;
      bool taken = false;
      for (auto &[id, q] : model.queues) taken = taken || (name != 0 && q.name == name);
      int32_t id = 0, rc = 0;
      run_as(actor, [&] { rc = whcreat(name, &id, 0, depth, kRunning, single ? WH_QUEUE_SINGLE_READER : 0); });
      ASSERT_EQ(taken ? RC_MSGQ_NAME_TAKEN : 0, rc);
      if (rc == 0) model.queues[id] = MQueue{id, name, depth, single};
    } else if (op < 20) {  // open
      int32_t q = any_queue();
      // Bit 1 reads, bit 2 writes and bit 4 starts at the oldest message instead of the newest.
      // Starting at the oldest without reading, 6, is refused.
      const int32_t accesses[] = {1, 2, 3, 5, 7, 6};
      int32_t access = accesses[pick(6)];
      int32_t expected = 0;
      if (!model.queues.count(q))
        expected = RC_MSGQ_NO_QUEUE;
      else if (access == 6)
        expected = RC_MSGQ_BAD_ACCESS;
      else if ((access & 1) && model.queues.at(q).single && model.readers_of(q) > 0)
        expected = RC_MSGQ_SECOND_READER;
      int32_t id = 0, rc = 0;
      run_as(actor, [&] { rc = whopen(q, &id, access, kRunning); });
      ASSERT_EQ(expected, rc) << "open " << std::hex << q << " " << access;
      if (rc == 0) {
        MQueue &mq = model.queues.at(q);
        bool start = access & 4;
        // The start bit only picks the initial cursors and is not kept in the access.
        model.handles[id] = MHandle{id, q, access & 3, {start ? 0 : mq.last[0], start ? 0 : mq.last[1]}, (access & 1) != 0};
      }
    } else if (op < 45) {  // send
      int32_t h = any_handle();
      int32_t flags = 0;
      if (pick(4) == 0) flags |= WH_MSG_BROADCAST;
      if (pick(3) == 0) flags |= WH_MSG_PRIORITY;
      if (pick(5) == 0) flags |= WH_MSG_SYNC;
      if (pick(6) == 0) flags |= WH_MSG_BY_REFERENCE;
      std::string text = "m" + std::to_string(step) + std::string(static_cast<size_t>(pick(12)), 'x');
      // One synchronous send in eight has no ECB, to provoke RC_MSGQ_SYNC_NO_WAIT.
      int ecb = (flags & WH_MSG_SYNC) ? (pick(8) ? new_ecb() : -1) : (pick(2) ? new_ecb() : -1);
      by_reference.push_back(text);
      WhDescriptor d{};
      d.type = step;
      d.address = by_reference.back().data();
      d.length = static_cast<int64_t>(text.size());
      d.flags = flags;
      int32_t expected = model.send(h, text, flags, ecb);
      int32_t rc = 0;
      run_as(actor, [&] { rc = whsend(h, &d, 0, ecb_for(ecb)); });
      ASSERT_EQ(expected, rc) << "send " << std::hex << h;
    } else if (op < 70) {  // receive
      int32_t h = any_handle();
      const int mode = pick(5);  // 0 big, 1 small, 2 small truncating, 3 copy, 4 wait with an ECB
      if (mode == 4) {
        int ecb = new_ecb();
        model.slots.emplace_back();
        const int slot = static_cast<int>(model.slots.size()) - 1;
        Slot &s = model.slots[static_cast<size_t>(slot)];
        s.d.address = s.buffer;
        s.d.length = sizeof s.buffer;
        std::string text;
        int64_t number = 0;
        int32_t now = model.receive(h, sizeof s.buffer, 0, &text, &number);
        int32_t expected = now;
        // Only an empty queue makes the call wait. It then returns 0 with nothing delivered, and
        // the outcome comes later through the ECB and the slot. Any other result is both returned
        // and posted at once.
        if (now == RC_MSGQ_NO_MESSAGE) {
          if (model.pending[actor] >= kMaxWaits) {
            expected = RC_NOMEM;
            model.post(ecb, RC_NOMEM);
          } else {
            expected = 0;
            ++model.pending[actor];
            model.queues.at(model.handles.at(h).queue).waiters.push_back({h, ecb, slot, actor});
          }
        } else {
          model.post(ecb, now);
          if (now == 0) {
            s.expected = text;
            s.served = true;
          }
        }
        int32_t rc = 0;
        run_as(actor, [&] { rc = whrecv(h, &s.d, 0, ecb_for(ecb)); });
        ASSERT_EQ(expected, rc) << "receive with an ECB " << std::hex << h;
        if (now == 0) {
          ASSERT_EQ(s.expected, std::string(static_cast<char *>(s.d.address), static_cast<size_t>(s.d.length)));
          if (number) {
            ASSERT_EQ(number, s.d.sync_number);
          }
        }
      } else {
        // The shortest text, such as "m0", fits into 4 bytes, so the small modes meet both fitting
        // and oversized messages.
        const int64_t size = mode == 0 ? 64 : mode == 3 ? -1 : 4;
        const int32_t flags = mode == 2 ? WH_RECV_TRUNCATE : 0;
        std::string text;
        int64_t number = 0;
        int32_t expected = model.receive(h, size, flags, &text, &number);
        char buffer[64];
        WhDescriptor d{};
        d.address = size < 0 ? nullptr : buffer;
        d.length = size < 0 ? 0 : size;
        int32_t rc = 0;
        run_as(actor, [&] { rc = whrecv(h, &d, flags, nullptr); });
        ASSERT_EQ(expected, rc) << "receive " << std::hex << h << " mode " << mode;
        // On truncation the service reports the needed length in the descriptor, which the model
        // passes back as digits.
        if (rc == RC_MSGQ_TRUNCATED) {
          ASSERT_EQ(text, std::to_string(d.length));
        }
        if (rc == 0) {
          ASSERT_EQ(text, std::string(static_cast<char *>(d.address), static_cast<size_t>(d.length)));
          ASSERT_EQ(number, d.sync_number);
          // A copy is storage from the service and has to be returned through the same handle. A
          // message by reference still points at the sender's text and must not be freed.
          if (size < 0 && d.length > 0 && !(d.flags & WH_MSG_BY_REFERENCE)) {
            run_as(actor, [&] { rc = whfree(h, d.address, d.length); });
            ASSERT_EQ(0, rc);
          }
        }
      }
    } else if (op < 78) {  // synchronous completion
      int32_t status = pick(4);
      if (model.syncs.empty() || pick(8) == 0) {
        int32_t h = any_handle(), rc = 0;
        // No delivery here reaches this number, so the status depends only on whether the handle
        // is open.
        run_as(actor, [&] { rc = whsync(h, 999999, status); });
        ASSERT_EQ(model.alive(h) ? RC_MSGQ_NO_SYNC : RC_MSGQ_BAD_HANDLE, rc);
      } else {
        size_t i = static_cast<size_t>(pick(static_cast<int>(model.syncs.size())));
        // Copied because complete_sync erases the entry, while the real call still needs its
        // handle and number.
        MSync s = model.syncs[i];
        model.complete_sync(i, status);
        int32_t rc = 0;
        run_as(actor, [&] { rc = whsync(s.handle, s.number, status); });
        ASSERT_EQ(0, rc);
      }
    } else if (op < 86) {  // select without waiting
      std::vector<int32_t> ids(static_cast<size_t>(1 + pick(3)));
      for (int32_t &id : ids) {
        id = any_handle();
        // Redraws half of the write-only handles, so that bad handles do not dominate the selects.
        if (model.alive(id) && !model.handles.at(id).reading && pick(2)) id = any_handle();
      }
      bool all = pick(2);
      // Model and service each rewrite their own copy of the same list, and the copies must end up
      // equal.
      std::vector<int32_t> real = ids;
      int32_t expected = model.select(ids, all);
      int32_t rc = 0;
      run_as(actor, [&] { rc = whslct(static_cast<int32_t>(real.size()), real.data(), all ? WH_SELECT_ALL : 0, nullptr); });
      ASSERT_EQ(expected, rc) << "select";
      ASSERT_EQ(ids, real);
    } else if (op < 96) {  // close
      int32_t h = any_handle(), rc = 0;
      int32_t expected = model.close(h);
      run_as(actor, [&] { rc = whclose(h); });
      ASSERT_EQ(expected, rc) << "close " << std::hex << h;
    } else {  // destroy
      int32_t q = any_queue(), rc = 0;
      int32_t expected = model.destroy(q);
      run_as(actor, [&] { rc = whdstry(q); });
      ASSERT_EQ(expected, rc) << "destroy " << std::hex << q;
    }

    // Every ECB as the model says, every waiter's descriptor, every queue's counts.
    for (size_t i = 0; i < ecbs.size(); ++i) {
      ASSERT_EQ(model.expected_posted[i] ? 1 : 0, ecbs[i].posted) << "ECB " << i;
      if (model.expected_posted[i]) {
        ASSERT_EQ(model.expected_code[i], ecbs[i].code) << "ECB " << i;
      }
    }
    for (Slot &s : model.slots)
      if (s.served && !s.expected.empty()) {
        ASSERT_EQ(s.expected, std::string(static_cast<char *>(s.d.address), static_cast<size_t>(s.d.length)));
        s.expected.clear();
      }
    for (auto &[id, q] : model.queues) {
      WhQueueInfo info{};
      ASSERT_EQ(0, whqinfo(id, &info));
      ASSERT_EQ(q.count, info.message_count) << std::hex << id;
      ASSERT_EQ(model.readers_of(id), info.readers);
      ASSERT_EQ(model.writers_of(id), info.writers);
    }
  }
  // Every queue goes while the ECBs and descriptors it still names exist:
  // the senders and waiters are told as the model says.
  while (!model.queues.empty()) {
    int32_t id = model.queues.begin()->first;
    model.destroy(id);
    ASSERT_EQ(0, whdstry(id));
  }
  for (size_t i = 0; i < ecbs.size(); ++i) {
    ASSERT_EQ(model.expected_posted[i] ? 1 : 0, ecbs[i].posted) << "ECB " << i;
    if (model.expected_posted[i]) {
      ASSERT_EQ(model.expected_code[i], ecbs[i].code) << "ECB " << i;
    }
  }
  // Destroying the queues must also have released every handle opened on them.
  for (int i = 0; i < kWhIdSlots; ++i) ASSERT_EQ(nullptr, control->handle_table[i]);
}

TEST_P(MessageQueueModel, RandomSequencesFromSeveralTasksMatchTheModel) {
  for (int i = 1; i < kActors; ++i) {
    // The workers are global and the test runs once per mode, so stop flags and ECBs from the
    // previous run must be reset.
    workers[i] = Worker{};
    ASSERT_NE(nullptr, spawn(("W" + std::to_string(i)).c_str(), worker_body, 5, i));
  }
  vtdoit();
  const int steps = emulated() ? 600 : 2500;
  for (uint32_t seed : {11u, 12u, 13u}) {
    run_sequence(control(), seed, steps);
    // A failed sequence returns early and can leave queues behind, which the next sequence's empty
    // model would not know.
    if (HasFatalFailure()) break;
  }
  // The workers end: whatever they still own goes with them.
  for (int i = 1; i < kActors; ++i) {
    // Set before the post, because the worker looks at it as soon as it wakes.
    workers[i].stop = true;
    wtgpost(&workers[i].command, 0);
  }
  drain();
  for (int i = 0; i < kWhIdSlots; ++i) EXPECT_EQ(nullptr, control()->handle_table[i]);
}

INSTANTIATE_TEST_SUITE_P(Modes, MessageQueueModel, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest
