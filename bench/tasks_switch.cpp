// Task switches: a two-task wtgpost/wtgwait ping-pong (MAIN and one task)
// in context mode beside a raw swapcontext pair and a Boost.Context jump
// pair, and in thread mode beside a pthread condition-variable ping-pong.
// One program per task mode (ZYN_BENCH_THREAD_MODE), since the mode is
// chosen once per process. Names are <pair>/<ours|anchor>.
#include <benchmark/benchmark.h>
#include <fenv.h>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <boost/context/continuation.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bench_kernel.h"
#include "boot_gcb.h"
#include "kernelhelp.h"
#include "memory_services.h"
#include "qkrn.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace {

#ifdef ZYN_BENCH_THREAD_MODE
constexpr bool kThreadMode = true;
#else
constexpr bool kThreadMode = false;
#endif

// The task manager started once for the program, MAIN running.
struct TaskManager {
  GCB gcb{};
  VM_GCB vm{};
  TaskManagerBlock tmb{};
  alignas(16) uint8_t main_tcb[kMainTcbBytes]{};
  REB reb{};
  REB host_reb{};
  TaskManager() {
    gcb.tk_handle = bench_boot_kernel(ZYN_ROOT);
    gcb.vm_gcb = &vm;
    gcb.task_block = &tmb;
    tmb.main_tcb = main_tcb;
    tmb.host_reb_storage = &host_reb;
    v_global_gcb_anchor = &gcb;
    vminitbc();
    VmNeighbours n{};
    n.running_task = [] { return static_cast<void *>(ht_get_thread_tcb()); };
    n.task_pools = [](void *task) { return &static_cast<TCB *>(task)->memory_block; };
    vm_set_neighbours(&n);
    VtNeighbours t{};
    t.image_info = [](void *, TaskAttributes *out) {
      out->stack_size = 1;
      return 0;
    };
    t.image_entry = [](void *image, TaskEntry *out) {
      *out = reinterpret_cast<TaskEntry>(image);
      return 0;
    };
    vt_set_neighbours(&t);
    reb.pool = gcb.initial_pool;
    if (kThreadMode) {
      gcb.thread_mode = 1;
      tmb.thread_mode = 1;
      tmb.flags |= TM_THREAD_MODE;
    }
    vtinitbc();
    vtinit();
  }
};

TaskManager &manager() {
  static TaskManager m;
  return m;
}

ECB ping, pong;
bool stop = false;

int32_t partner(int32_t, void **) {
  ECB *v[] = {&ping};
  int32_t index = 0;
  for (;;) {
    wtgwait(&index, 1, 1, v);
    wtgclr(&ping);
    if (stop) return 0;
    wtgpost(&pong, 0);
  }
}

void BM_task_ping_pong(benchmark::State &state) {
  manager();
  ping = pong = ECB{};
  stop = false;
  TCB *t = nullptr;
  ECB end{};
  wtcreat(&t, "PARTNER", 7, reinterpret_cast<void *>(1), 0);
  wtmerge(t, reinterpret_cast<void *>(partner), nullptr, nullptr, &end, 0, nullptr, &manager().reb);
  ECB *v[] = {&pong};
  int32_t index = 0;
  // MAIN runs in the floating-point mode the supervisor's start-up gives
  // its thread, as every task does: a switch between two modes reloads the
  // control words, which stalls the processor, and is not what a switch in
  // the supervisor costs. The benchmark library's own arithmetic runs in
  // the mode it had.
  fenv_t library_mode;
  fegetenv(&library_mode);
  bkzfloat();
  for (auto _ : state) {
    wtgpost(&ping, 0);
    wtgwait(&index, 1, 1, v);
    wtgclr(&pong);
  }
  stop = true;
  wtgpost(&ping, 0);
  ECB *e[] = {&end};
  wtgwait(&index, 1, 1, e);
  fesetenv(&library_mode);
  state.SetItemsProcessed(state.iterations());
}

#ifndef ZYN_BENCH_THREAD_MODE
BENCHMARK(BM_task_ping_pong)->Name("SwitchPair/ours_contexts");

ucontext_t main_context, other_context;
void bounce() {
  for (;;) swapcontext(&other_context, &main_context);
}

void BM_swapcontext_pair(benchmark::State &state) {
  constexpr size_t kStack = 1 << 20;
  void *stack = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  getcontext(&other_context);
  other_context.uc_stack.ss_sp = stack;
  other_context.uc_stack.ss_size = kStack;
  other_context.uc_link = nullptr;
  makecontext(&other_context, bounce, 0);
  for (auto _ : state) swapcontext(&main_context, &other_context);
  munmap(stack, kStack);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_swapcontext_pair)->Name("SwitchPair/swapcontext");

void BM_boost_context_pair(benchmark::State &state) {
  namespace ctx = boost::context;
  bool done = false;
  ctx::continuation c = ctx::callcc([&done](ctx::continuation &&back) {
    while (!done) back = back.resume();
    return std::move(back);
  });
  for (auto _ : state) c = c.resume();
  done = true;
  c = c.resume();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_boost_context_pair)->Name("SwitchPair/boost_context");
#else
BENCHMARK(BM_task_ping_pong)->Name("ThreadPingPong/ours_threads")->UseRealTime();

void BM_condition_variable_ping_pong(benchmark::State &state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 0 main, 1 partner, 2 stop
  std::thread other([&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      cv.wait(lock, [&] { return turn != 0; });
      if (turn == 2) return;
      turn = 0;
      cv.notify_all();
    }
  });
  {
    std::unique_lock<std::mutex> lock(m);
    for (auto _ : state) {
      turn = 1;
      cv.notify_all();
      cv.wait(lock, [&] { return turn == 0; });
    }
    turn = 2;
    cv.notify_all();
  }
  other.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_condition_variable_ping_pong)->Name("ThreadPingPong/condition_variable")->UseRealTime();
#endif

}  // namespace
