// The sign-on terminal's 3270 screen decoding a Write as long as its record
// buffer takes, beside a plain loop that makes the same change to the
// cells: Program Tab after each data byte ((C1 05) x 8000 on an
// unformatted screen: each one nulls the rest of the screen), and plain
// data bytes. Goal: each order costs about what the cells it touches cost
// the plain loop, not whole-screen scans. The two sides' screens are
// compared before timing; a difference fails the run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base_gcb.h"
#include "memory_pool.h"
#include "options_services.h"
#include "tn3270_screen.h"

namespace {

using namespace zyn::rlink;

constexpr uint8_t kWcc = 0xC3;
constexpr uint8_t kData = 0xC1;
constexpr int32_t kPairs = (kScreenRecordRoom - 16) / 2;

struct Terminal {
  std::unique_ptr<Screen3270> screen = std::make_unique<Screen3270>();
  QLNK link{};
  Terminal() {
    link.screen = screen.get();
    clear_screen_buffer(screen.get());
    screen->order_flag = 1;
  }
  void write(const std::vector<uint8_t> &record) {
    clear_screen_buffer(screen.get());
    decode_write(nullptr, &link, record.data(), static_cast<int32_t>(record.size()));
  }
};

std::vector<uint8_t> tab_record() {
  std::vector<uint8_t> r{kWcc};
  for (int32_t i = 0; i < kPairs; i++) r.insert(r.end(), {kData, kOrderPt});
  return r;
}

std::vector<uint8_t> data_record() { return std::vector<uint8_t>(1 + 2 * kPairs, kData); }

// The cells as the plain loop leaves them.
struct Cells {
  uint8_t characters[kScreenCells];
  void tabs() {
    memset(characters, 0, sizeof characters);
    int32_t at = 0;
    for (int32_t i = 0; i < kPairs; i++) {
      characters[at++] = kData;
      memset(characters + at, 0, static_cast<size_t>(kScreenCells - at));
      at = 0;
    }
  }
  void data() {
    memset(characters, 0, sizeof characters);
    int32_t at = 0;
    for (int32_t i = 0; i < 2 * kPairs; i++) {
      characters[at] = kData;
      at = at + 1 == kScreenCells ? 0 : at + 1;
    }
  }
};

template <bool kTabs>
bool same_cells() {
  Terminal t;
  t.write(kTabs ? tab_record() : data_record());
  Cells c;
  kTabs ? c.tabs() : c.data();
  return memcmp(t.screen->characters, c.characters, kScreenCells) == 0;
}

template <bool kTabs>
void BM_ours(benchmark::State &state) {
  if (!same_cells<kTabs>()) state.SkipWithError("the screens differ");
  Terminal t;
  const std::vector<uint8_t> record = kTabs ? tab_record() : data_record();
  for (auto _ : state) {
    t.write(record);
    benchmark::DoNotOptimize(t.screen->characters[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record.size()));
}

template <bool kTabs>
void BM_cells(benchmark::State &state) {
  if (!same_cells<kTabs>()) state.SkipWithError("the screens differ");
  Cells c;
  for (auto _ : state) {
    kTabs ? c.tabs() : c.data();
    benchmark::DoNotOptimize(c.characters[0]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (1 + 2 * kPairs)));
}

}  // namespace

// What the screen's files need of the module and the supervisor: no log,
// no pool, no translation (the benchmark never reaches them).
namespace zyn::rlink {
int32_t wztxetoa(void *, int32_t length) { return length; }
}  // namespace zyn::rlink
extern "C" {
GCB *v_global_gcb_anchor = nullptr;
void *vmalloc_handler(MemoryPool *, uint64_t, int32_t) { return nullptr; }
void vmfree_handler(MemoryPool *, void *, uint64_t, int32_t) {}
void wynever(int32_t, const char *, const char *) { abort(); }
}

namespace {

BENCHMARK(BM_ours<true>)->Name("program_tab/ours");
BENCHMARK(BM_cells<true>)->Name("program_tab/cells");
BENCHMARK(BM_ours<false>)->Name("data_bytes/ours");
BENCHMARK(BM_cells<false>)->Name("data_bytes/cells");

}  // namespace
