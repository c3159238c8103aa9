// Open-file record I/O of the file extension beside the C library.
//   Latin-1 reads: 1 MiB of 80-byte lines read as buffered variable
//     records (no conversion), beside fgets and getline. Goal: at least as
//     fast as getline.
//   UTF-8 reads: the same lines holding accented letters, read as
//     kernel-text records, beside getline plus iconv of each line.
//   Writes: 1 MiB of 80-byte buffered variable records, beside fputs.
//     Goal: within 1.2x of fputs.
// Names are <pair>/<ours...|anchor>; a side that reads another number of
// lines than the file holds fails its run.
// Every iteration opens, transfers the whole megabyte and closes. Files live
// in /dev/shm when there is one, so the close's fsync costs no disk time.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "fileext_fxfil.h"
#include "fileext_fxfil_open.h"
#include "kernelhelp.h"

namespace {

constexpr size_t kLine = 80;
constexpr size_t kLines = (1u << 20) / kLine;

struct Fixture {
  TKHandle *h = nullptr;
  FxfilExtension *fx = nullptr;
  std::string dir;
  std::string latin1, utf8;
  Fixture() {
    setenv("TKPATH", ZYN_ROOT, 1);
    h = bench_boot_kernel(ZYN_ROOT);
    if (h) tkextent(h);
    fx = h ? fxfil(h, nullptr) : nullptr;
    char templ[] = "/dev/shm/zynbench.XXXXXX";
    char templ2[] = "/tmp/zynbench.XXXXXX";
    const char *made = mkdtemp(templ);
    if (!made) made = mkdtemp(templ2);
    dir = made ? made : "/tmp";
    latin1 = dir + "/latin1";
    utf8 = dir + "/utf8";
    FILE *a = fopen(latin1.c_str(), "w");
    FILE *b = fopen(utf8.c_str(), "w");
    for (size_t i = 0; i < kLines; ++i) {
      std::string line(kLine - 1, static_cast<char>('a' + i % 26));
      fputs((line + "\n").c_str(), a);
      // 75 ASCII letters and two two-byte letters: 79 bytes, 77 characters.
      std::string u(kLine - 5, static_cast<char>('a' + i % 26));
      fputs((u + "\xC3\xA9\xC3\xBC\n").c_str(), b);
    }
    fclose(a);
    fclose(b);
  }
  ~Fixture() {
    unlink(latin1.c_str());
    unlink(utf8.c_str());
    unlink((dir + "/out").c_str());
    rmdir(dir.c_str());
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

FxfilFile *open_file(const std::string &path, uint32_t mode, uint32_t file_encoding, uint32_t session) {
  FxfilOpenOptions o{};
  o.mode = mode;
  o.buffered = 1;
  o.record_length = 256;
  o.record_format = FXFIL_RECFM_VARIABLE;
  o.disposition = FXFIL_DISP_NONE;
  o.file_encoding = file_encoding;
  o.session_encoding = session;
  std::u32string text(path.begin(), path.end());
  TKStatus st = 0;
  Fixture &fx = fixture();
  return fxfilopen(fx.fx, text.data(), static_cast<int64_t>(text.size()), &o, nullptr, nullptr, nullptr, &st);
}

// Every side must read every line of the file: one that read another
// count did not do the same work, and its pair fails.
bool same_lines(benchmark::State &state, uint64_t lines) {
  if (lines == kLines) return true;
  state.SkipWithError("read another number of lines than the file holds");
  return false;
}

void read_records(benchmark::State &state, const std::string &path, uint32_t file_encoding, uint32_t session) {
  for (auto _ : state) {
    FxfilFile *f = open_file(path, FXFIL_MODE_INPUT, file_encoding, session);
    if (!f) {
      state.SkipWithError("open failed");
      return;
    }
    uint64_t bytes = 0, records = 0;
    void *data;
    int64_t length;
    while (f->read(f, &data, &length, nullptr, nullptr) == TK_OK) {
      bytes += static_cast<uint64_t>(length);
      ++records;
    }
    benchmark::DoNotOptimize(bytes);
    fxfilclose(f);
    if (!same_lines(state, records)) return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * kLine));
}

void BM_Latin1Records(benchmark::State &state) { read_records(state, fixture().latin1, NLS_CEI_LATIN1, NLS_CEI_LATIN1); }
BENCHMARK(BM_Latin1Records)->Name("Latin1Read/ours");

void BM_Latin1Fgets(benchmark::State &state) {
  char line[256];
  for (auto _ : state) {
    FILE *in = fopen(fixture().latin1.c_str(), "r");
    uint64_t n = 0;
    while (fgets(line, sizeof line, in)) ++n;
    benchmark::DoNotOptimize(n);
    fclose(in);
    if (!same_lines(state, n)) return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * kLine));
}
BENCHMARK(BM_Latin1Fgets)->Name("Latin1Read/fgets");

void BM_Latin1Getline(benchmark::State &state) {
  char *line = nullptr;
  size_t capacity = 0;
  for (auto _ : state) {
    FILE *in = fopen(fixture().latin1.c_str(), "r");
    uint64_t bytes = 0, lines = 0;
    ssize_t n;
    while ((n = getline(&line, &capacity, in)) > 0) {
      bytes += static_cast<uint64_t>(n);
      ++lines;
    }
    benchmark::DoNotOptimize(bytes);
    fclose(in);
    if (!same_lines(state, lines)) break;
  }
  free(line);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * kLine));
}
BENCHMARK(BM_Latin1Getline)->Name("Latin1Read/getline");

void BM_Utf8KernelTextRecords(benchmark::State &state) {
  read_records(state, fixture().utf8, NLS_CEI_UTF8, NLS_CEI_UCS4BE);
}
BENCHMARK(BM_Utf8KernelTextRecords)->Name("Utf8Read/ours_kernel_text");

void BM_Utf8GetlineIconv(benchmark::State &state) {
  char *line = nullptr;
  size_t capacity = 0;
  char32_t out[256];
  iconv_t cd = iconv_open(std::endian::native == std::endian::big ? "UTF-32BE" : "UTF-32LE", "UTF-8");
  for (auto _ : state) {
    FILE *in = fopen(fixture().utf8.c_str(), "r");
    uint64_t chars = 0, lines = 0;
    ssize_t n;
    while ((n = getline(&line, &capacity, in)) > 0) {
      ++lines;
      if (line[n - 1] == '\n') --n;
      char *src = line;
      size_t left = static_cast<size_t>(n);
      char *dst = reinterpret_cast<char *>(out);
      size_t room = sizeof out;
      iconv(cd, &src, &left, &dst, &room);
      chars += (sizeof out - room) / 4;
    }
    benchmark::DoNotOptimize(chars);
    fclose(in);
    if (!same_lines(state, lines)) break;
  }
  iconv_close(cd);
  free(line);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * kLine));
}
BENCHMARK(BM_Utf8GetlineIconv)->Name("Utf8Read/getline_iconv");

const std::string &record_text() {
  static const std::string line(kLine - 1, 'r');
  return line;
}

void BM_WriteRecords(benchmark::State &state) {
  const std::string out = fixture().dir + "/out";
  const std::string &line = record_text();
  for (auto _ : state) {
    FxfilFile *f = open_file(out, FXFIL_MODE_OUTPUT, NLS_CEI_LATIN1, NLS_CEI_LATIN1);
    if (!f) {
      state.SkipWithError("open failed");
      return;
    }
    for (size_t i = 0; i < kLines; ++i) f->write(f, line.data(), static_cast<int64_t>(line.size()), nullptr, nullptr);
    fxfilclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * kLine));
}
BENCHMARK(BM_WriteRecords)->Name("Write/ours");

void BM_WriteFputs(benchmark::State &state) {
  const std::string out = fixture().dir + "/out";
  const std::string line = record_text() + "\n";
  for (auto _ : state) {
    FILE *f = fopen(out.c_str(), "w");
    for (size_t i = 0; i < kLines; ++i) fputs(line.c_str(), f);
    fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * kLine));
}
BENCHMARK(BM_WriteFputs)->Name("Write/fputs");

}  // namespace
