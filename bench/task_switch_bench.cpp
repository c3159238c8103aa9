// Task switches: a two-task wtgpost/wtgwait ping-pong (MAIN and one task)
// in context mode beside a raw swapcontext pair, a Boost.Context jump pair
// and the least event scheduler on those jumps, and in thread mode beside a pthread condition-variable ping-pong.
// One program per task mode (ZYN_BENCH_THREAD_MODE), since the mode is
// chosen once per process. Names are <pair>/<ours|anchor>.
#include <benchmark/benchmark.h>
#include <fenv.h>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <boost/context/continuation.hpp>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "bench_kernel.h"
#include "base_gcb.h"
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

// The least event scheduler with the semantics of ours: tasks on Boost
// jumps, a post that readies the one waiter of an event, a clear, a wait on
// one event that gives the processor to the head of a run queue, and the
// same two-task ping-pong. What ours does beyond it is the price of its
// checks and bookkeeping. Its steps are inline in the two loops: a step
// that returned after the jump would return on the other task's stack, to
// a caller the return predictor does not hold, and that mispredicted return
// (more than the jump pair costs whole) would be measured as the
// scheduler's. Ours avoids it too: its wait's entry goes back through an
// indirect jump.
namespace mini {

namespace ctx = boost::context;

struct Task {
  ctx::continuation cont;
};

struct Event {
  bool posted = false;
  Task *waiter = nullptr;
};

// A ring of ready tasks.
struct RunQueue {
  Task *slot[8] = {};
  unsigned head = 0, tail = 0;
  void push(Task *t) { slot[tail++ % 8] = t; }
  Task *pop() { return head == tail ? nullptr : slot[head++ % 8]; }
};

Task main_task, partner_task;
Task *current = nullptr;
Task *switched_from = nullptr;  // the task that made the last jump
RunQueue ready;
Event ping, pong;
bool stop = false;

[[gnu::always_inline]] inline void post(Event &e) {
  if (e.posted) return;
  e.posted = true;
  if (e.waiter) {
    ready.push(e.waiter);
    e.waiter = nullptr;
  }
}

[[gnu::always_inline]] inline void clear(Event &e) { e.posted = false; }

// The jump to `next`; on the way back, the continuation of the task that
// jumped here is kept in its record.
[[gnu::always_inline]] inline void switch_to(Task *next) {
  Task *self = current;
  switched_from = self;
  current = next;
  ctx::continuation back = std::move(next->cont).resume();
  switched_from->cont = std::move(back);
  current = self;
}

[[gnu::always_inline]] inline void wait(Event &e) {
  if (e.posted) return;
  e.waiter = current;
  while (!e.posted) {
    Task *next = ready.pop();
    if (!next) std::abort();  // nothing could post it: a deadlock
    switch_to(next);
  }
}

}  // namespace mini

void BM_event_scheduler_pair(benchmark::State &state) {
  using namespace mini;
  Event &ping = mini::ping, &pong = mini::pong;
  bool &stop = mini::stop;
  ping = pong = Event{};
  stop = false;
  ready = RunQueue{};
  current = &main_task;
  switched_from = &main_task;
  // The partner runs first, as a task MAIN creates does, with MAIN ready.
  partner_task.cont = ctx::callcc([](ctx::continuation &&back) {
    switched_from->cont = std::move(back);
    current = &partner_task;
    ready.push(&main_task);
    for (;;) {
      wait(mini::ping);
      clear(mini::ping);
      if (mini::stop) break;
      post(mini::pong);
    }
    // Back to MAIN for good.
    Task *main = &main_task;
    switched_from = &partner_task;
    current = main;
    return std::move(main->cont);
  });
  // The partner ran to its first wait and gave the processor back.
  current = &main_task;
  for (auto _ : state) {
    post(ping);
    wait(pong);
    clear(pong);
  }
  stop = true;
  post(ping);
  Task *next = ready.pop();
  switched_from = &main_task;
  current = next;
  ctx::continuation done = std::move(next->cont).resume();
  (void)done;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_event_scheduler_pair)->Name("SwitchPair/event_scheduler");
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
