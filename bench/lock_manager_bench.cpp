// The lock manager's acquire and release of a shared lock, beside what a
// caller would otherwise write: open + fcntl(F_SETLK) + close.
//   Cached: another handle of the process already holds the file, so the
//     request finds its node locked under the same type and reuses an idle
//     descriptor. Goal: within 0.5x of open + fcntl + close.
//   Fresh: no holder, so the request examines the path, opens, queries,
//     locks and checks that the file did not change between open and
//     lock; the release closes. Goal: within 1.5x of open + fcntl + close.
// Both with 10, 1,000 and 10,000 other files locked at the same time:
// a request finds its file through an index, so the figures stay flat.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_kernel.h"
#include "kernelhelp.h"
#include "fileext_lkmgr.h"

namespace {

struct Fixture {
  TKHandle *h = nullptr;
  LkmgrExtension *lm = nullptr;
  std::string dir;
  Fixture() {
    setenv("TKPATH", ZYN_ROOT, 1);
    h = bench_boot_kernel(ZYN_ROOT);
    if (h) tkextent(h);
    lm = h ? lkmgr(h, nullptr) : nullptr;
    char templ[] = "/tmp/zynbench.XXXXXX";
    dir = mkdtemp(templ) ? templ : "/tmp";
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

std::string make_file(const char *name) {
  std::string path = fixture().dir + "/" + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd >= 0) close(fd);
  return path;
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

// The anchor carries the counts too, so that each count is a pair; the
// host's cost does not depend on them.
void BM_OpenFcntlClose(benchmark::State &state) {
  const std::string path = make_file("plain");
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fcntl(fd, F_SETLK, &fl);
    close(fd);
  }
}
BENCHMARK(BM_OpenFcntlClose)->Name("SharedLock/open_fcntl_close")->Arg(10)->Arg(1000)->Arg(10000);

// The two system calls a reuse of a cached descriptor cannot do without:
// examining the path (does it still name the cached file?) and going back
// to offset 0. The floor under the cached path.
void BM_StatLseekFloor(benchmark::State &state) {
  const std::string path = make_file("floor");
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  for (auto _ : state) {
    struct stat st;
    stat(path.c_str(), &st);
    lseek(fd, 0, SEEK_SET);
  }
  close(fd);
}
BENCHMARK(BM_StatLseekFloor);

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

// `count` other files locked by the process while the benchmark runs: the
// cost of a request must not grow with them.
struct OthersHeld {
  std::vector<LockHandle *> handles;
  explicit OthersHeld(int64_t count) {
    Fixture &f = fixture();
    for (int64_t k = 0; k < count; ++k) {
      KernelPath kp(make_file(("held" + std::to_string(k)).c_str()));
      TKStatus st = 0;
      if (LockHandle *lh = lkmgrlockget(f.lm, &kp.req, LKMGR_CLASS_FILE, LKMGR_TYPE_SHARED, nullptr, &st))
        handles.push_back(lh);
    }
  }
  ~OthersHeld() {
    for (LockHandle *lh : handles) lkmgrlockrelease(lh, nullptr, nullptr);
  }
};

void BM_LkmgrCached(benchmark::State &state) {
  Fixture &f = fixture();
  if (!f.lm) return state.SkipWithError("no kernel");
  OthersHeld others(state.range(0));
  KernelPath kp(make_file("cached"));
  TKStatus st = 0;
  LockHandle *holder = lkmgrlockget(f.lm, &kp.req, LKMGR_CLASS_FILE, LKMGR_TYPE_SHARED, nullptr, &st);
  lock_release(state, kp);
  lkmgrlockrelease(holder, nullptr, nullptr);
}
BENCHMARK(BM_LkmgrCached)->Name("SharedLock/ours_cached")->Arg(10)->Arg(1000)->Arg(10000);

void BM_LkmgrFresh(benchmark::State &state) {
  Fixture &f = fixture();
  if (!f.lm) return state.SkipWithError("no kernel");
  OthersHeld others(state.range(0));
  KernelPath kp(make_file("fresh"));
  lock_release(state, kp);
}
BENCHMARK(BM_LkmgrFresh)->Name("SharedLock/ours_fresh")->Arg(10)->Arg(1000)->Arg(10000);

}  // namespace
