// The lock manager's acquire and release of a shared lock, beside what a
// caller would otherwise write: open + fcntl(F_SETLK) + close.
//   Cached: another handle of the process already holds the file, so the
//     request finds its node locked under the same type and reuses an idle
//     descriptor. Goal: within 0.5x of open + fcntl + close.
//   Fresh: no holder, so the request examines the path, opens, queries,
//     locks and checks that the file did not change between open and
//     lock; the release closes. Goal: within 1.5x of open + fcntl + close.
// Both with 10, 1,000 and 10,000 other files locked at the same time, and
// with as many as the descriptor limit allows (each held file keeps a
// descriptor; 64 are left for the rest): a request finds its file through
// an index, and the kernel stand-in's pools find a block's chunk through
// one, so the figures stay flat.
// The files held stay held from one run to the next (a run takes or gives
// back only the difference to its count), so a repetition does not pay for
// locking ten thousand files again. Every lock request must be granted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_kernel.h"
#include "bench_scratch.h"
#include "kernelhelp.h"
#include "fileext_lkmgr.h"

namespace {

// The kernel and the folder of every file locked (up to 10,004 of them),
// which goes whole when the program ends.
struct Fixture {
  TKHandle *h = nullptr;
  LkmgrExtension *lm = nullptr;
  zynbench::ScratchFolder scratch;
  std::string dir;
  std::vector<LockHandle *> held;  // the other files' locks, kept between runs
  Fixture() {
    setenv("TKPATH", ZYN_ROOT, 1);
    h = bench_boot_kernel(ZYN_ROOT);
    if (h) tkextent(h);
    lm = h ? lkmgr(h, nullptr) : nullptr;
    dir = scratch.path();
  }
  ~Fixture() {
    for (LockHandle *lh : held) lkmgrlockrelease(lh, nullptr, nullptr);
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

std::string make_file(const char *name) {
  if (fixture().dir.empty()) return {};
  std::string path = fixture().dir + "/" + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd >= 0) close(fd);
  return path;
}

// The counts of other files held: 10, 1,000, 10,000 and the most the
// descriptor limit leaves room for.
void held_counts(benchmark::internal::Benchmark *b) {
  for (int64_t n : {10, 1000, 10000}) b->Arg(n);
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > 10000 + 64 && limit.rlim_cur != RLIM_INFINITY)
    b->Arg(static_cast<int64_t>(limit.rlim_cur < 200064 ? limit.rlim_cur - 64 : 200000));
}

struct KernelPath {
  std::u32string text;
  LockRequest req{};
  explicit KernelPath(const std::string &path) : text(path.begin(), path.end()) {
    req.path = text.data();
    req.path_length = static_cast<int64_t>(text.size());
    req.permission = 0644;
    req.open_flags = O_RDWR;
  }
};

// Brings the number of other files the process holds locked to `count`:
// the cost of a request must not grow with them. The set is kept between
// runs. False when a lock was refused (or there is no lock manager).
bool hold_others(int64_t count) {
  Fixture &f = fixture();
  std::vector<LockHandle *> &handles = f.held;
  if (!f.lm) return false;
  while (static_cast<int64_t>(handles.size()) > count) {
    lkmgrlockrelease(handles.back(), nullptr, nullptr);
    handles.pop_back();
  }
  while (static_cast<int64_t>(handles.size()) < count) {
    KernelPath kp(make_file(("held" + std::to_string(handles.size())).c_str()));
    TKStatus st = 0;
    LockHandle *lh = lkmgrlockget(f.lm, &kp.req, LKMGR_CLASS_FILE, LKMGR_TYPE_SHARED, nullptr, &st);
    if (!lh) return false;
    handles.push_back(lh);
  }
  return true;
}

// The anchors run with as many other files held as ours, so that both
// sides meet the same descriptor table.
void BM_OpenFcntlClose(benchmark::State &state) {
  if (!hold_others(state.range(0))) return state.SkipWithError("a held lock was refused");
  const std::string path = make_file("plain");
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    const int rc = fcntl(fd, F_SETLK, &fl);
    close(fd);
    if (rc != 0) {
      state.SkipWithError("lock refused");
      break;
    }
  }
}
BENCHMARK(BM_OpenFcntlClose)->Name("SharedLock/open_fcntl_close")->Apply(held_counts);

// The two system calls a reuse of a cached descriptor cannot do without:
// examining the path (does it still name the cached file?) and going back
// to offset 0. The floor under the cached path.
void BM_StatLseekFloor(benchmark::State &state) {
  if (!hold_others(state.range(0))) return state.SkipWithError("a held lock was refused");
  const std::string path = make_file("floor");
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  for (auto _ : state) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
      state.SkipWithError("stat or lseek failed");
      break;
    }
  }
  close(fd);
}
BENCHMARK(BM_StatLseekFloor)->Name("SharedLock/stat_lseek_floor")->Apply(held_counts);

void lock_release(benchmark::State &state, KernelPath &kp) {
  Fixture &f = fixture();
  for (auto _ : state) {
    TKStatus st = 0;
    LockHandle *lh = lkmgrlockget(f.lm, &kp.req, LKMGR_CLASS_FILE, LKMGR_TYPE_SHARED, nullptr, &st);
    if (!lh) {
      state.SkipWithError("lock refused");
      break;
    }
    lkmgrlockrelease(lh, nullptr, nullptr);
  }
}

void BM_LkmgrCached(benchmark::State &state) {
  Fixture &f = fixture();
  if (!f.lm) return state.SkipWithError("no kernel");
  if (!hold_others(state.range(0))) return state.SkipWithError("a held lock was refused");
  KernelPath kp(make_file("cached"));
  TKStatus st = 0;
  LockHandle *holder = lkmgrlockget(f.lm, &kp.req, LKMGR_CLASS_FILE, LKMGR_TYPE_SHARED, nullptr, &st);
  if (!holder) return state.SkipWithError("lock refused");
  lock_release(state, kp);
  lkmgrlockrelease(holder, nullptr, nullptr);
}
BENCHMARK(BM_LkmgrCached)->Name("SharedLock/ours_cached")->Apply(held_counts);

void BM_LkmgrFresh(benchmark::State &state) {
  Fixture &f = fixture();
  if (!f.lm) return state.SkipWithError("no kernel");
  if (!hold_others(state.range(0))) return state.SkipWithError("a held lock was refused");
  KernelPath kp(make_file("fresh"));
  lock_release(state, kp);
}
BENCHMARK(BM_LkmgrFresh)->Name("SharedLock/ours_fresh")->Apply(held_counts);

}  // namespace
