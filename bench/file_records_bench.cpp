// Open-file record I/O of the file extension beside the C library.
//   Latin-1 reads: 1 MiB of 80-byte lines read as buffered variable
//     records (no conversion), beside fgets and getline. Goal: at least as
//     fast as getline.
//   UTF-8 reads: the same lines holding accented letters, read as
//     kernel-text records, beside getline plus iconv of each line.
//   Writes: 1 MiB of 80-byte buffered variable records, beside fputs.
//     Goal: within 1.2x of fputs.
// Names are <pair>/<ours...|anchor>. Before the timing every side reads
// (or writes) the whole file once and hands over what it got: records each
// followed by a newline, kernel text in the host's byte order as iconv's
// UTF-32 gives it, the file written. A side whose output differs from the
// pair's fails its run, and so does one that reads another number of lines
// than the file holds.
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
#include "bench_outputs.h"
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

// Every record of the file, each followed by a newline; empty when the open
// fails.
std::string all_records(const std::string &path, uint32_t file_encoding, uint32_t session, size_t newline_bytes) {
  FxfilFile *f = open_file(path, FXFIL_MODE_INPUT, file_encoding, session);
  if (!f) return {};
  std::string out;
  void *data;
  int64_t length;
  const char32_t newline = U'\n';
  while (f->read(f, &data, &length, nullptr, nullptr) == TK_OK) {
    out.append(static_cast<const char *>(data), static_cast<size_t>(length));
    if (newline_bytes == 1) out.push_back('\n');
    else out.append(reinterpret_cast<const char *>(&newline), sizeof newline);
  }
  fxfilclose(f);
  return out;
}

void read_records(benchmark::State &state, const std::string &path, uint32_t file_encoding, uint32_t session,
                  const std::string &expected, size_t unit) {
  if (!zynbench::same_output(state, all_records(path, file_encoding, session, unit), expected, "records")) return;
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

// The Latin-1 file's lines as fgets gives them: the expected output of the
// Latin-1 pair.
std::string fgets_lines() {
  std::string out;
  char line[256];
  FILE *in = fopen(fixture().latin1.c_str(), "r");
  if (!in) return out;
  while (fgets(line, sizeof line, in)) out += line;
  fclose(in);
  return out;
}

void BM_Latin1Records(benchmark::State &state) {
  read_records(state, fixture().latin1, NLS_CEI_LATIN1, NLS_CEI_LATIN1, fgets_lines(), 1);
}
BENCHMARK(BM_Latin1Records)->Name("Latin1Read/ours");

void BM_Latin1Fgets(benchmark::State &state) {
  if (!zynbench::same_output(state, fgets_lines(), all_records(fixture().latin1, NLS_CEI_LATIN1, NLS_CEI_LATIN1, 1),
                             "records"))
    return;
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
  {
    std::string lines;
    FILE *in = fopen(fixture().latin1.c_str(), "r");
    for (ssize_t n; in && (n = getline(&line, &capacity, in)) > 0;) lines.append(line, static_cast<size_t>(n));
    if (in) fclose(in);
    if (!zynbench::same_output(state, lines, fgets_lines(), "records")) return free(line);
  }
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

// Kernel text in the host's byte order, the form a caller holds it in.
constexpr uint32_t kKernelText = std::endian::native == std::endian::big ? NLS_CEI_UCS4BE : NLS_CEI_UCS4LE;

// Each UTF-8 line through iconv to UTF-32 in the host's order, without its
// newline; `lines` counts them. The check and the timed anchor share it.
std::string iconv_lines(iconv_t cd, char **line, size_t *capacity, uint64_t *lines, bool keep) {
  std::string kept;
  char32_t out[256];
  FILE *in = fopen(fixture().utf8.c_str(), "r");
  if (!in) return kept;
  uint64_t chars = 0;
  const char32_t newline = U'\n';
  ssize_t n;
  while ((n = getline(line, capacity, in)) > 0) {
    ++*lines;
    if ((*line)[n - 1] == '\n') --n;
    char *src = *line;
    size_t left = static_cast<size_t>(n);
    char *dst = reinterpret_cast<char *>(out);
    size_t room = sizeof out;
    iconv(cd, &src, &left, &dst, &room);
    chars += (sizeof out - room) / 4;
    if (keep) {
      kept.append(reinterpret_cast<const char *>(out), sizeof out - room);
      kept.append(reinterpret_cast<const char *>(&newline), sizeof newline);
    }
  }
  benchmark::DoNotOptimize(chars);
  fclose(in);
  return kept;
}

iconv_t open_utf32() { return iconv_open(std::endian::native == std::endian::big ? "UTF-32BE" : "UTF-32LE", "UTF-8"); }

std::string iconv_records() {
  iconv_t cd = open_utf32();
  char *line = nullptr;
  size_t capacity = 0;
  uint64_t lines = 0;
  std::string out = iconv_lines(cd, &line, &capacity, &lines, true);
  free(line);
  iconv_close(cd);
  return out;
}

void BM_Utf8KernelTextRecords(benchmark::State &state) {
  read_records(state, fixture().utf8, NLS_CEI_UTF8, kKernelText, iconv_records(), 4);
}
BENCHMARK(BM_Utf8KernelTextRecords)->Name("Utf8Read/ours_kernel_text");

void BM_Utf8GetlineIconv(benchmark::State &state) {
  if (!zynbench::same_output(state, iconv_records(), all_records(fixture().utf8, NLS_CEI_UTF8, kKernelText, 4), "records"))
    return;
  char *line = nullptr;
  size_t capacity = 0;
  iconv_t cd = open_utf32();
  for (auto _ : state) {
    uint64_t lines = 0;
    iconv_lines(cd, &line, &capacity, &lines, false);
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

// One whole file written by each side; false when the open fails.
bool write_ours(const std::string &out) {
  const std::string &line = record_text();
  FxfilFile *f = open_file(out, FXFIL_MODE_OUTPUT, NLS_CEI_LATIN1, NLS_CEI_LATIN1);
  if (!f) return false;
  for (size_t i = 0; i < kLines; ++i) f->write(f, line.data(), static_cast<int64_t>(line.size()), nullptr, nullptr);
  fxfilclose(f);
  return true;
}

void write_fputs(const std::string &out) {
  const std::string line = record_text() + "\n";
  FILE *f = fopen(out.c_str(), "w");
  if (!f) return;
  for (size_t i = 0; i < kLines; ++i) fputs(line.c_str(), f);
  fclose(f);
}

std::string contents(const std::string &path) {
  std::string out;
  char buffer[65536];
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return out;
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  fclose(f);
  return out;
}

// The file each side writes, compared once before the timing.
bool same_files(benchmark::State &state) {
  const std::string out = fixture().dir + "/out";
  write_ours(out);
  const std::string ours = contents(out);
  write_fputs(out);
  return zynbench::same_output(state, ours, contents(out), "file written");
}

void BM_WriteRecords(benchmark::State &state) {
  if (!same_files(state)) return;
  const std::string out = fixture().dir + "/out";
  for (auto _ : state) {
    if (!write_ours(out)) {
      state.SkipWithError("open failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * kLine));
}
BENCHMARK(BM_WriteRecords)->Name("Write/ours");

void BM_WriteFputs(benchmark::State &state) {
  if (!same_files(state)) return;
  const std::string out = fixture().dir + "/out";
  for (auto _ : state) write_fputs(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * kLine));
}
BENCHMARK(BM_WriteFputs)->Name("Write/fputs");

}  // namespace
