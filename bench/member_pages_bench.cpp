// Pages of an open member read through the page operations, beside the
// plain host read they stand on and the plain lookup a buffer hit stands
// beside. The program is zyn with the benchmarks beside it (as the
// in-supervisor test programs are): main boots the supervisor, the
// stand-in main image asked for "tests" calls zyn_supervisor_tests, which
// runs the benchmarks in the kernel task.
//
//   member_read/ours_random, member_read/ours_sequential,
//   member_read/pread: a 64 MiB member of 8 KiB pages read page by page
//     (wcread and unpin, or pread at the page's offset into one buffer);
//   buffer_hit/ours, buffer_hit/map_pin: resident pages pinned and
//     unpinned, beside a std::map lookup and a pin under two std::mutex
//     lock/unlock pairs;
// (Whole members of 64 KiB pages, written and read beside write(2) and
// read(2), are bench/member_sizes_bench.cpp's.)
// The ratios to the plain peers are printed at the end; the names follow
// the <pair>/<ours|anchor> form, so tools/bench-pairs.py pairs them too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <mutex>
#include <set>
#include <string>

#include "libio_libraries.h"
#include "libio_records.h"
#include "options_services.h"
#include "supervisor_bench_main.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace {

constexpr int32_t kPage = 8192;
constexpr int64_t kPages = 64 * 1024 * 1024 / kPage;
constexpr int64_t kResident = 64;
constexpr uint32_t kSequentialScheme = 0x80;

struct Library {
  std::string dir;
  LibraryNameEntry entry{};
  std::string member_file;
  int32_t header_length = 0;
  bool ready = false;
};
Library g_lib;

MemberRef member_ref() {
  MemberRef m{};
  m.entry = g_lib.entry;
  m.name_len = 5;
  memset(m.name, ' ', sizeof m.name);
  memcpy(m.name, "bench", 5);
  memcpy(m.type, "DATA    ", 8);
  return m;
}

WCLF *open_member(uint32_t flags, MemberRef *m) {
  MemberOpenRequest r{};
  r.member = m;
  r.open_flags = flags;
  r.page_size = kPage;
  r.owner = wtselfo()->current_reb;
  memset(r.enc_marker, ' ', 8);
  WCLF *l = nullptr;
  return wcopen(&l, &r) == 0 ? l : nullptr;
}

// The library in a scratch directory and the member written once.
bool prepare() {
  if (g_lib.ready) return true;
  char pattern[] = "/tmp/zynbench.XXXXXX";
  if (!mkdtemp(pattern)) return false;
  g_lib.dir = pattern;
  memcpy(g_lib.entry.lib_name, "BENCH   ", 8);
  g_lib.entry.owner = wtselfo();
  const char *path = g_lib.dir.c_str();
  int32_t length = static_cast<int32_t>(g_lib.dir.size());
  uint32_t flags = 0;
  if (wclasgn(&g_lib.entry, "ZYNE7   ", &path, &length, nullptr, &flags) != 0) return false;
  MemberRef m = member_ref();
  WCLF *l = open_member(MEMBER_OPEN_OUTPUT, &m);
  if (!l) return false;
  int64_t optional = 0;
  if (wccnob(l, 16, &optional) != 0) return false;
  for (int64_t p = 1; p <= kPages; ++p) {
    WCBC *b = nullptr;
    if (wcrsrv(l, &b, 0) != 0) return false;
    memset(b->data, static_cast<int>(p & 0xff), kPage);
    b->flags |= WCBC_DIRTY;
    --b->pins;
  }
  g_lib.header_length = l->wcpf->header->header_length;
  if (wcclose(l, 0) != 0) return false;
  g_lib.member_file = g_lib.dir + "/bench.zyn7bdat";
  g_lib.ready = true;
  return true;
}

void read_member(benchmark::State &state, uint32_t scheme) {
  if (!prepare()) {
    state.SkipWithError("the member could not be written");
    return;
  }
  MemberRef m = member_ref();
  WCLF *l = open_member(MEMBER_OPEN_INPUT | scheme, &m);
  int64_t optional = 0;
  if (!l || wccnob(l, 32, &optional) != 0) {
    state.SkipWithError("the member could not be opened");
    return;
  }
  for (auto _ : state) {
    for (int64_t p = 1; p <= kPages; ++p) {
      WCBC *b = nullptr;
      if (wcread(l, &b, p, 0) != 0) {
        state.SkipWithError("a read failed");
        break;
      }
      benchmark::DoNotOptimize(b->data[0]);
      --b->pins;
    }
  }
  state.SetBytesProcessed(state.iterations() * kPages * kPage);
  wcclose(l, 0);
}

void BM_WcreadRandom(benchmark::State &state) { read_member(state, 0); }
void BM_WcreadSequential(benchmark::State &state) { read_member(state, kSequentialScheme); }

void BM_Pread(benchmark::State &state) {
  if (!prepare()) {
    state.SkipWithError("the member could not be written");
    return;
  }
  const int fd = open(g_lib.member_file.c_str(), O_RDONLY);
  static char buffer[kPage];
  for (auto _ : state) {
    for (int64_t p = 1; p <= kPages; ++p) {
      const off_t at = g_lib.header_length + (p - 1) * static_cast<off_t>(kPage);
      if (pread(fd, buffer, kPage, at) != kPage) {
        state.SkipWithError("a read failed");
        break;
      }
      benchmark::DoNotOptimize(buffer[0]);
    }
  }
  state.SetBytesProcessed(state.iterations() * kPages * kPage);
  close(fd);
}

void BM_WcreadHit(benchmark::State &state) {
  if (!prepare()) {
    state.SkipWithError("the member could not be written");
    return;
  }
  MemberRef m = member_ref();
  WCLF *l = open_member(MEMBER_OPEN_INPUT, &m);
  int64_t optional = 0;
  if (!l || wccnob(l, kResident, &optional) != 0) {
    state.SkipWithError("the member could not be opened");
    return;
  }
  WCBC *b = nullptr;
  for (int64_t p = 1; p <= kResident; ++p)
    if (wcread(l, &b, p, 0) == 0) --b->pins;
  int64_t p = 0;
  for (auto _ : state) {
    wcread(l, &b, p + 1, 0);
    benchmark::DoNotOptimize(b->data);
    --b->pins;
    p = (p + 1) % kResident;
  }
  wcclose(l, 0);
}

struct Block {
  char *data;
  int32_t pins;
};

void BM_MapPinHit(benchmark::State &state) {
  std::map<int64_t, Block> pages;
  static char data[kResident][64];
  for (int64_t p = 1; p <= kResident; ++p) pages[p] = Block{data[p - 1], 0};
  std::mutex file_lock, page_lock;
  int64_t p = 0;
  for (auto _ : state) {
    Block *b;
    {
      std::lock_guard<std::mutex> a(file_lock);
      {
        std::lock_guard<std::mutex> c(page_lock);
        b = &pages.find(p + 1)->second;
      }
      ++b->pins;
    }
    benchmark::DoNotOptimize(b->data);
    --b->pins;
    p = (p + 1) % kResident;
  }
}

BENCHMARK(BM_WcreadRandom)->Name("member_read/ours_random")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WcreadSequential)->Name("member_read/ours_sequential")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pread)->Name("member_read/pread")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WcreadHit)->Name("buffer_hit/ours");
BENCHMARK(BM_MapPinHit)->Name("buffer_hit/map_pin");

// The console report, with each benchmark's time kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Under repetitions the median stands for the benchmark.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times_[name] = r.GetAdjustedRealTime();
        medians_.insert(name);
      } else if (r.run_type == Run::RT_Iteration && !medians_.count(name)) {
        times_[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void ratio(const char *name, const char *peer) const {
    const auto a = times_.find(name), b = times_.find(peer);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    printf("ratio %s / %s = %.2f\n", name, peer, a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t zyn_supervisor_tests(void) {
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ratio("member_read/ours_random", "member_read/pread");
  reporter.ratio("member_read/ours_sequential", "member_read/pread");
  reporter.ratio("buffer_hit/ours", "buffer_hit/map_pin");
  if (g_lib.ready) {
    wcldasn(&g_lib.entry);
    unlink(g_lib.member_file.c_str());
    rmdir(g_lib.dir.c_str());
  }
  vy_forget_lost_output();
  return 0;
}
