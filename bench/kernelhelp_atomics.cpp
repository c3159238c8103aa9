// tkAtomicAdd, a compare-and-swap loop, against std::atomic::fetch_add on
// one shared counter under 1, 2 and 8 threads; and the lock-free stack
// against a mutex-protected one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "kernelhelp.h"

namespace {

// The 64-byte alignment starts each counter on its own cache line, so threads contend for the
// counter under test and not for a neighbour.
alignas(64) uint64_t shared_word;
alignas(64) std::atomic<uint64_t> shared_atomic;

void BM_tkAtomicAdd(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(tkAtomicAdd(&shared_word, 1));
  state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is used because the cost of contention shows in elapsed time across the threads.
BENCHMARK(BM_tkAtomicAdd)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void BM_std_atomic_fetch_add(benchmark::State &state) {
  // fetch_add returns the value before the addition; adding 1 gives the new one.
  for (auto _ : state) benchmark::DoNotOptimize(shared_atomic.fetch_add(1) + 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_std_atomic_fetch_add)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

struct Node {
  // The tkAStack calls find this field by the byte offset they are passed, so push and pop must
  // name the same member.
  uint64_t link;
  Node *next;  // for the mutex stack
};

alignas(64) uint64_t stack_head;
alignas(64) Node *locked_head;
std::mutex stack_mutex;

void BM_tkAStack_push_pop(benchmark::State &state) {
  std::vector<Node> mine(4);
  for (auto _ : state) {
    for (Node &n : mine) tkAStackPush(&stack_head, &n, offsetof(Node, link));
    for (size_t i = 0; i < mine.size(); ++i) benchmark::DoNotOptimize(tkAStackPop(&stack_head, offsetof(Node, link)));
  }
  // Four pushes and four pops make eight items per iteration, as in the mutex version.
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_tkAStack_push_pop)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void BM_mutex_stack_push_pop(benchmark::State &state) {
  std::vector<Node> mine(4);
  for (auto _ : state) {
    for (Node &n : mine) {
      // The lock is taken for each single push or pop, not once per batch.
      std::lock_guard<std::mutex> g(stack_mutex);
      n.next = locked_head;
      locked_head = &n;
    }
    for (size_t i = 0; i < mine.size(); ++i) {
      std::lock_guard<std::mutex> g(stack_mutex);
      Node *n = locked_head;
      // With an empty stack n is null and the head stays as it is.
      if (n) locked_head = n->next;
      benchmark::DoNotOptimize(n);
    }
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_mutex_stack_push_pop)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

}  // namespace
