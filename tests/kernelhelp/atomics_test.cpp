// The 64-bit atomics and the lock-free stack: edge cases, and stress runs
// of 8 threads whose end state proves that no update and no node was lost.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kernelhelp.h"
#include "process.h"

namespace {

constexpr int kThreads = 8;

// Lets the threads of a stress run start together. (std::barrier aborts
// under the sparc64 emulator with this toolchain, so a plain condition
// variable does the job.)
class StartGate {
 public:
  explicit StartGate(int parties) : waiting_(parties) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      open_.notify_all();
      return;
    }
    open_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int waiting_;
};

// Iterations per thread: modest under emulation, where every atomic is a
// translated instruction sequence.
int iterations(int native) { return zyntest::emulated() ? native / 4 : native; }

TEST(Atomics, ReadModifyWriteAnswersTheNewValue) {
  uint64_t w = 0;
  EXPECT_EQ(0, tkAtomicInit(&w, 0xF0));
  EXPECT_EQ(0xF5u, tkAtomicAdd(&w, 5));
  EXPECT_EQ(0xF3u, tkAtomicSub(&w, 2));
  EXPECT_EQ(0x30u, tkAtomicAnd(&w, 0x3C));
  EXPECT_EQ(0x13Fu, tkAtomicOr(&w, 0x10F));
  EXPECT_EQ(0x13Fu, w);
  EXPECT_EQ(0, tkAtomicDestroy(&w));
  EXPECT_EQ(0u, w);
}

TEST(Atomics, ArithmeticWrapsAcrossTheFullWord) {
  uint64_t w = 0xFFFFFFFFu;
  EXPECT_EQ(0x100000000u, tkAtomicAdd(&w, 1));  // carry into the upper half
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFu, tkAtomicSub(&w, 0x100000001u));
  EXPECT_EQ(4u, tkAtomicAdd(&w, 5));
  EXPECT_EQ(1u, tkAtomicAdd(&w, static_cast<uint64_t>(-3)));  // a signed decrement
}

TEST(Atomics, SetComparesAll64Bits) {
  uint64_t w = 0x0000000100000005u;
  EXPECT_EQ(0, tkAtomicSet(&w, 0x0000000000000005u, 9));  // only the upper half differs
  EXPECT_EQ(0x0000000100000005u, w);
  EXPECT_EQ(0, tkAtomicSet(&w, 0x0000000100000004u, 9));  // only the lower half differs
  EXPECT_EQ(1, tkAtomicSet(&w, 0x0000000100000005u, 0xABCDEF0123456789u));
  EXPECT_EQ(0xABCDEF0123456789u, w);
}

TEST(Atomics, AddRetriesWhileAnotherThreadChangesOnlyTheUpperHalf) {
  // One thread adds small values to the lower half while another
  // repeatedly adds to the upper half: an add that compared only 32 bits
  // or stored a stale upper half would lose one side's updates.
  uint64_t w = 0;
  const int n = iterations(200000);
  std::thread upper([&] {
    for (int i = 0; i < n; ++i) tkAtomicAdd(&w, 1ull << 32);
  });
  for (int i = 0; i < n; ++i) tkAtomicAdd(&w, 1);
  upper.join();
  EXPECT_EQ(static_cast<uint64_t>(n), w >> 32);
  EXPECT_EQ(static_cast<uint64_t>(n), w & 0xFFFFFFFFu);
}

TEST(AtomicsStress, EightThreadsLoseNoUpdate) {
  uint64_t sum = 0, bits = 0, mask = ~0ull;
  const int n = iterations(100000);
  StartGate start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < n; ++i) {
        tkAtomicAdd(&sum, 3);
        tkAtomicSub(&sum, 1);
      }
      tkAtomicOr(&bits, 1ull << (t * 8));
      tkAtomicAnd(&mask, ~(1ull << (t * 8 + 1)));
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(2ull * n * kThreads, sum);
  EXPECT_EQ(0x0101010101010101ull, bits);
  EXPECT_EQ(~0x0202020202020202ull, mask);
}

TEST(AtomicsStress, EightThreadsSetClaimsEachValueOnce) {
  // Each thread tries to move the counter from every value it sees to the
  // next; a successful set is a claim, and every value must be claimed by
  // exactly one thread.
  const uint64_t total = static_cast<uint64_t>(iterations(40000));
  uint64_t counter = 0;
  std::vector<std::vector<uint64_t>> claims(kThreads);
  StartGate start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (;;) {
        uint64_t seen = __atomic_load_n(&counter, __ATOMIC_ACQUIRE);
        if (seen >= total) return;
        if (tkAtomicSet(&counter, seen, seen + 1)) claims[t].push_back(seen);
      }
    });
  }
  for (auto &th : threads) th.join();
  std::vector<int> claimed(total, 0);
  for (auto &c : claims)
    for (uint64_t v : c) ++claimed[v];
  for (uint64_t v = 0; v < total; ++v) ASSERT_EQ(1, claimed[v]) << "value " << v;
}

// A stack node with its link in the middle, as callers place it.
struct Node {
  uint64_t before;
  uint64_t link;
  uint64_t owner;  // thread that holds the node now, or kThreads when stacked
  uint64_t after;
};
constexpr uint64_t kLink = offsetof(Node, link);

TEST(AtomicStack, EmptyPopAnswersNull) {
  uint64_t head = 0;
  EXPECT_EQ(nullptr, tkAStackPop(&head, kLink));
  EXPECT_EQ(0u, head);
}

TEST(AtomicStack, PopsInReverseOrderOfPushes) {
  uint64_t head = 0;
  Node first{}, second{};
  tkAStackPush(&head, &first, kLink);
  tkAStackPush(&head, &second, kLink);
  EXPECT_EQ(reinterpret_cast<uint64_t>(&second), head);
  EXPECT_EQ(reinterpret_cast<uint64_t>(&first), second.link);
  EXPECT_EQ(&second, tkAStackPop(&head, kLink));
  EXPECT_EQ(&first, tkAStackPop(&head, kLink));
  EXPECT_EQ(nullptr, tkAStackPop(&head, kLink));
  EXPECT_EQ(0u, head);
  EXPECT_EQ(0u, first.before | first.after | second.before | second.after);  // only the link is written
}

TEST(AtomicStackStress, EightThreadsPushAndPopWithoutLosingOrDuplicatingNodes) {
  // Each thread starts with its own nodes and repeatedly pops a node,
  // marks itself its owner, then pushes it back. A node handed to two
  // threads at once, lost, or stacked twice shows in the ownership marks
  // or in the final count.
  constexpr int kNodesPerThread = 64;
  const int rounds = iterations(20000);
  std::vector<Node> nodes(kThreads * kNodesPerThread);
  uint64_t head = 0;
  for (Node &n : nodes) {
    n.owner = kThreads;
    tkAStackPush(&head, &n, kLink);
  }
  std::atomic<int> clashes{0};
  StartGate start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      Node *held[4];
      for (int r = 0; r < rounds; ++r) {
        int got = 0;
        for (; got < 1 + r % 4; ++got) {
          held[got] = static_cast<Node *>(tkAStackPop(&head, kLink));
          if (!held[got]) break;
          uint64_t expected = kThreads;
          if (!__atomic_compare_exchange_n(&held[got]->owner, &expected, static_cast<uint64_t>(t), false,
                                           __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            clashes.fetch_add(1);
        }
        while (got > 0) {
          Node *n = held[--got];
          __atomic_store_n(&n->owner, static_cast<uint64_t>(kThreads), __ATOMIC_RELEASE);
          tkAStackPush(&head, n, kLink);
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(0, clashes.load());
  size_t popped = 0;
  while (Node *n = static_cast<Node *>(tkAStackPop(&head, kLink))) {
    EXPECT_EQ(static_cast<uint64_t>(kThreads), n->owner);
    n->owner = 0;  // a node seen twice would now fail the check above
    ASSERT_LE(++popped, nodes.size());
  }
  EXPECT_EQ(nodes.size(), popped);
}

}  // namespace
