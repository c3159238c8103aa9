// The task-manager test fixture: memory, kernel, task manager, images.
#include "task_fixture.h"

#include <cstring>
#include <deque>
#include <dirent.h>

#include "memory_services.h"
#include "tasks_monitor.h"

namespace tasktest {
namespace {

std::vector<std::string> lines;

int32_t image_info(void *image, TaskAttributes *out) {
  out->stack_size = static_cast<TestImage *>(image)->stack_request;
  return 0;
}

int32_t image_entry(void *image, TaskEntry *out) {
  *out = static_cast<TestImage *>(image)->entry;
  return 0;
}

// System tasks' sub-images: the entry named last under each name, and the
// images bound to tasks, each with the stack size the control record held.
std::map<std::string, TaskEntry> named_entries;
std::deque<TestImage> system_images;
const int64_t *control_record = nullptr;

int32_t name_image(const char *name, TaskEntry entry, void *control) {
  named_entries[std::string(name, strnlen(name, 8))] = entry;
  control_record = static_cast<const int64_t *>(control);
  return 0;
}

int32_t load_image(void **image, const char *name, void *) {
  auto it = named_entries.find(std::string(name, strnlen(name, 8)));
  if (it == named_entries.end() || !control_record) return 1;
  system_images.push_back(TestImage{it->second, control_record[0]});
  *image = &system_images.back();
  return 0;
}

}  // namespace

TCB *task_named(const char *name) {
  TCB *main = main_task_of_test();
  TCB *t = main;
  do {
    if (t->name && strcmp(t->name, name) == 0) return t;
    t = t->ring_next;
  } while (t && t != main);
  return nullptr;
}

std::vector<std::string> &journal() { return lines; }
void note(const std::string &line) { lines.push_back(line); }
std::string joined() {
  std::string s;
  for (const auto &l : lines) s += (s.empty() ? "" : " ") + l;
  return s;
}

bool emulated() {
  const char *v = getenv("ZYN_EMULATED");
  return v && strcmp(v, "1") == 0;
}

TCB *main_task_of_test() { return static_cast<TCB *>(v_global_gcb_anchor->task_block->main_tcb); }

std::string mode_name(const ::testing::TestParamInfo<bool> &info) { return info.param ? "Threads" : "Contexts"; }

void TaskTest::SetUp() {
  // The task manager sets the kernel's floating-point modes (traps,
  // flush-to-zero) on the threads it runs tasks on, this one among them
  // in thread mode: the test's thread gets its own back at the end.
  fegetenv(&float_env_);
  lines.clear();
  ASSERT_NE(kernel_.get(), nullptr) << kernel_.message();
  images_.reserve(64);
  gcb_.tk_handle = kernel_.get();
  gcb_.vm_gcb = &vm_;
  gcb_.task_block = &tmb_;
  tmb_.main_tcb = main_tcb_;
  tmb_.host_reb_storage = &host_reb_;
  v_global_gcb_anchor = &gcb_;
  ASSERT_EQ(0, vminitbc());

  VmNeighbours vm{};
  vm.running_task = [] { return static_cast<void *>(ht_get_thread_tcb()); };
  vm.task_pools = [](void *task) { return &static_cast<TCB *>(task)->memory_block; };
  vm_set_neighbours(&vm);

  hooks_.image_info = image_info;
  hooks_.image_entry = image_entry;
  named_entries.clear();
  system_images.clear();
  control_record = nullptr;
  if (system_tasks_) {
    hooks_.name_image = name_image;
    hooks_.load_image = load_image;
  }
  hooks_.start_hooks[0] = vmtinit;
  hooks_.end_hooks[7] = vmtterm;
  vt_set_neighbours(&hooks_);

  reb_.pool = gcb_.initial_pool;
  if (thread_mode_) {
    gcb_.thread_mode = 1;
    tmb_.thread_mode = 1;
    tmb_.flags |= TM_THREAD_MODE;
  }
  ASSERT_EQ(0, vtinitbc());
  ASSERT_EQ(0, vtinit());
}

void TaskTest::TearDown() {
  // The debug monitor's thread reads the task manager's records and the
  // pools: it is stopped before any of them goes (vtterm stops it first),
  // and its ports are forgotten, for the next test's task manager to open
  // its own.
  if (system_tasks_ && v_global_gcb_anchor) vtterm();
  else htservt();
  zyn::tasks::reset_monitor_ports();
  drain();
  vt_set_neighbours(nullptr);
  vm_set_neighbours(nullptr);
  v_global_gcb_anchor = nullptr;
  fesetenv(&float_env_);
}

TCB *TaskTest::spawn(const char *name, TaskEntry entry, int32_t priority, int32_t argc, void **argv, ECB *end,
                     ECB *start, int32_t flags) {
  TCB *t = nullptr;
  if (wtcreat(&t, name, static_cast<int32_t>(strlen(name)), reinterpret_cast<void *>(1), flags) != 0) return nullptr;
  if (wtstpri(t, priority) != 0) return nullptr;
  images_.push_back(TestImage{entry});
  if (wtmerge(t, &images_.back(), reinterpret_cast<void *>(1), start, end, argc, argv, &reb_) != 0) return nullptr;
  return t;
}

namespace {

int32_t relay_leg(Relay &r, ECB *mine, ECB *other, bool first) {
  ECB *v[] = {mine};
  int32_t index = -1;
  for (;;) {
    if (first) {
      if (r.each_round) r.each_round(r);
      if (r.until->posted || r.rounds >= r.max_rounds) {
        r.finished = true;
        wtgpost(other, 0);
        return 0;
      }
      ++r.rounds;
      wtgpost(other, 0);
    }
    if (wtgwait(&index, 1, 1, v) != 0) return 1;
    wtgclr(mine);
    if (!first) {
      if (r.finished) return 0;
      wtgpost(other, 0);
    }
  }
}
int32_t relay_a(int32_t, void **argv) {
  auto &r = *static_cast<Relay *>(argv[0]);
  return relay_leg(r, &r.pong, &r.ping, true);
}
int32_t relay_b(int32_t, void **argv) {
  auto &r = *static_cast<Relay *>(argv[0]);
  return relay_leg(r, &r.ping, &r.pong, false);
}

}  // namespace

bool TaskTest::start_relay(Relay &relay, int32_t priority) {
  return spawn("RELAYB", relay_b, priority, 1, relay.argv, &relay.ends[1]) &&
         spawn("RELAYA", relay_a, priority, 1, relay.argv, &relay.ends[0]);
}

std::vector<TCB *> TaskTest::ring() {
  std::vector<TCB *> v;
  for (TCB *t = wtnext(nullptr); t; t = wtnext(t)) v.push_back(t);
  return v;
}

void TaskTest::drain() {
  if (!v_global_gcb_anchor || !main()->ring_next) return;
  // Every started task ends by itself in these tests: yield until none is
  // left that could still run.
  for (int i = 0; i < 1000 && gcb_.ready_count > 0; ++i) vtdoit();
}

int count_threads() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

}  // namespace tasktest
