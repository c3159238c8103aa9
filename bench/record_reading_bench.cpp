// Buffered record reads of external I/O beside the C library: 64 MiB of
// 80-byte Latin-1 lines read as V records through wxread and through the
// fast-path vector, and as 80-byte F records, beside getline and fread +
// memchr. Goal: the buffered reads within 1.2x of getline and fread. Every
// iteration opens, reads the whole file and closes; each side counts its
// records and fails its run when the count is wrong. The ratios to the
// anchors are printed at the end.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "extio_files.h"
#include "extio_host.h"
#include "record_routines.h"

namespace {

constexpr size_t kLine = 80;
constexpr size_t kLines = (64u << 20) / kLine;
constexpr int64_t kBlock = 65536;

struct Data {
  std::string dir, path;
  Data() {
    char shm[] = "/dev/shm/zynbench.XXXXXX", tmp[] = "/tmp/zynbench.XXXXXX";
    const char *made = mkdtemp(shm);
    if (!made) made = mkdtemp(tmp);
    dir = made ? made : "/tmp";
    path = dir + "/lines";
    FILE *f = fopen(path.c_str(), "w");
    std::string line(kLine - 1, 'a');
    line += '\n';
    for (size_t i = 0; i < kLines; ++i) {
      line[i % (kLine - 1)] = static_cast<char>(0xC0 + i % 32);  // Latin-1 letters
      fwrite(line.data(), 1, line.size(), f);
      line[i % (kLine - 1)] = 'a';
    }
    fclose(f);
  }
  ~Data() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};
Data &data() {
  static Data d;
  return d;
}

char g_newline[] = "\n", g_page[] = "\f", g_return[] = "\r";

// A buffered input FCB over the file, as an open of a DISK name makes it.
struct BufferedFile {
  FCB f{};
  std::vector<char> block;
  explicit BufferedFile(uint32_t recfm) {
    memcpy(f.eye, "VX_FCB", 7);
    f.omode = kModeInput | kModeBuffered;
    f.recfm = recfm;
    f.lrecl = kLine;
    f.blksize = kBlock;
    f.term_len = 1;
    f.line_end = 1;
    f.encoding = 29;
    f.device = kXioDeviceDisk;
    f.cc_in[0] = XioString{g_newline, 1, 0};
    f.cc_in[1] = XioString{g_page, 1, 0};
    f.cc_in[2] = XioString{g_return, 1, 0};
    hxiovec(&f);
    f.buf_size = f.blksize + f.lrecl + f.term_len;
    block.resize(static_cast<size_t>(f.buf_size + 4));
    f.blkbuf = block.data();
    f.buf_pos = f.buf_size;
    const std::string &p = data().path;
    uint32_t lock = 0;
    if (hhx_disk_open(&f.host, p.data(), static_cast<int32_t>(p.size()), kHxModeInput, &lock) != 0) abort();
  }
  ~BufferedFile() { hx_disk_close(&f.host); }
};

std::map<std::string, double> g_seconds, g_cpu_seconds;

void finish(benchmark::State &state, const char *name, size_t records, size_t expected) {
  if (records != expected) state.SkipWithError("wrong record count");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * kLine));
  (void)name;
}

void BM_getline(benchmark::State &state) {
  size_t n = 0;
  for (auto _ : state) {
    FILE *f = fopen(data().path.c_str(), "r");
    char *line = nullptr;
    size_t cap = 0;
    n = 0;
    while (getline(&line, &cap, f) > 0) ++n;
    free(line);
    fclose(f);
  }
  finish(state, "getline", n, kLines);
}

void BM_fread_memchr(benchmark::State &state) {
  std::vector<char> buffer(kBlock);
  size_t n = 0;
  for (auto _ : state) {
    FILE *f = fopen(data().path.c_str(), "r");
    n = 0;
    for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), f)) > 0;)
      for (const char *p = buffer.data(), *end = p + got; (p = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) ++n;
    fclose(f);
  }
  finish(state, "fread", n, kLines);
}

// Reads every record through `read`: wxread, or the fast-path slot as a
// module calls it.
template <bool kFast>
size_t read_records(BufferedFile &file) {
  size_t n = 0;
  for (;;) {
    char *record = nullptr;
    int64_t length = file.f.lrecl;
    const int32_t rc = kFast ? file.f.fast.read(&file.f, &record, &length, nullptr)
                             : wxread(&file.f, &record, &length, nullptr);
    if (rc != 0) break;
    ++n;
  }
  return n;
}

template <bool kFast>
void BM_v_records(benchmark::State &state) {
  size_t n = 0;
  for (auto _ : state) {
    BufferedFile file(kRecfmV | kRecfmText);
    n = read_records<kFast>(file);
  }
  finish(state, "V", n, kLines);
}

void BM_f_records(benchmark::State &state) {
  size_t n = 0;
  for (auto _ : state) {
    BufferedFile file(kRecfmF);
    n = read_records<false>(file);
  }
  finish(state, "F", n, kLines);
}

BENCHMARK(BM_getline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread_memchr)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_v_records, false)->Name("BM_v_records_wxread")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_v_records, true)->Name("BM_v_records_fast_path")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_f_records)->Unit(benchmark::kMillisecond);

// Keeps each run's real time per iteration, then prints the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (!r.error_occurred && r.iterations > 0) {
        g_seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        g_cpu_seconds[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double getline_t = g_seconds["BM_getline"], fread_t = g_seconds["BM_fread_memchr"];
  for (const char *ours : {"BM_v_records_wxread", "BM_v_records_fast_path", "BM_f_records"}) {
    const double t = g_seconds[ours];
    if (t > 0 && getline_t > 0 && fread_t > 0)
      printf("%-24s %.2fx getline  %.2fx fread+memchr (goal: 1.2x or less)\n", ours, t / getline_t, t / fread_t);
  }
  // On a busy machine the processor time of each side is the steadier
  // comparison: the same ratios from it.
  const double getline_c = g_cpu_seconds["BM_getline"], fread_c = g_cpu_seconds["BM_fread_memchr"];
  for (const char *ours : {"BM_v_records_wxread", "BM_v_records_fast_path", "BM_f_records"}) {
    const double c = g_cpu_seconds[ours];
    if (c > 0 && getline_c > 0 && fread_c > 0)
      printf("%-24s %.2fx getline  %.2fx fread+memchr in processor time\n", ours, c / getline_c, c / fread_c);
  }
  benchmark::Shutdown();
  return 0;
}
