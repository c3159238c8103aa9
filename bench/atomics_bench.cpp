// tkAtomicAdd, a compare-and-swap loop, against std::atomic::fetch_add on
// one shared counter under 1, 2 and 8 threads; and the lock-free stack
// against a mutex-protected one. Names are <pair>/<ours|anchor>, the form
// tools/bench-pairs.py reads to print ours, the anchor and their ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>

#include "kernelhelp.h"

namespace {

alignas(64) uint64_t shared_word;
alignas(64) std::atomic<uint64_t> shared_atomic;

void BM_tkAtomicAdd(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(tkAtomicAdd(&shared_word, 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_tkAtomicAdd)->Name("AtomicAdd/ours")->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void BM_std_atomic_fetch_add(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(shared_atomic.fetch_add(1) + 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_std_atomic_fetch_add)->Name("AtomicAdd/std_fetch_add")->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

// Both stacks start each run with kNodes nodes in static storage, and every
// thread pops a few and pushes back exactly the nodes it popped, so the list
// stays a list under any number of threads. A thread never pushes a node that
// another thread may still hold.
struct Node {
  uint64_t link;
  Node *next;  // for the mutex stack
};

constexpr int kNodes = 256;
constexpr int kPerThread = 4;  // 8 threads hold at most 32 nodes, so a pop never finds the stack empty
Node nodes[kNodes];

alignas(64) uint64_t stack_head;
alignas(64) Node *locked_head;
std::mutex stack_mutex;

void reset_lock_free(const benchmark::State &) {
  stack_head = 0;
  for (Node &n : nodes) tkAStackPush(&stack_head, &n, offsetof(Node, link));
}

void reset_locked(const benchmark::State &) {
  locked_head = nullptr;
  for (Node &n : nodes) {
    n.next = locked_head;
    locked_head = &n;
  }
}

void BM_tkAStack_pop_push(benchmark::State &state) {
  void *held[kPerThread];
  for (auto _ : state) {
    for (void *&h : held) h = tkAStackPop(&stack_head, offsetof(Node, link));
    for (void *h : held)
      if (h) tkAStackPush(&stack_head, h, offsetof(Node, link));
  }
  for (void *h : held)
    if (!h) state.SkipWithError("the stack ran empty");
  state.SetItemsProcessed(state.iterations() * 2 * kPerThread);
}

void BM_mutex_stack_pop_push(benchmark::State &state) {
  Node *held[kPerThread];
  for (auto _ : state) {
    for (Node *&h : held) {
      std::lock_guard<std::mutex> g(stack_mutex);
      h = locked_head;
      if (h) locked_head = h->next;
    }
    for (Node *h : held) {
      if (!h) continue;
      std::lock_guard<std::mutex> g(stack_mutex);
      h->next = locked_head;
      locked_head = h;
    }
  }
  for (Node *h : held)
    if (!h) state.SkipWithError("the stack ran empty");
  state.SetItemsProcessed(state.iterations() * 2 * kPerThread);
}
BENCHMARK(BM_tkAStack_pop_push)->Name("StackPopPush/ours")->Setup(reset_lock_free)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK(BM_mutex_stack_pop_push)->Name("StackPopPush/mutex")->Setup(reset_locked)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

}  // namespace
