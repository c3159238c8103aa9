// Buffered record reads of external I/O beside the C library: 64 MiB of
// 80-byte Latin-1 lines read as V records through wxread and through the
// fast-path vector, and as 80-byte F records, beside getline and fread +
// memchr. Goal: the buffered reads within 1.2x of getline and fread. Every
// iteration opens, reads the whole file and closes; each side counts its
// records and fails its run when the count is wrong, and before the timing
// each reads the file once more keeping a digest of its records (each
// without its newline): one that differs from getline's fails its run.
// Names are Records/<who>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_outputs.h"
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

void finish(benchmark::State &state, size_t records, size_t expected) {
  if (records != expected) state.SkipWithError("wrong record count");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLines * kLine));
}

// The digest of the records, each without its newline, continued record by
// record.
uint64_t add_record(uint64_t digest, const char *record, size_t length) {
  if (length > 0 && record[length - 1] == '\n') --length;
  return zynbench::digest(record, length, zynbench::digest("\n", 1, digest));
}

uint64_t getline_digest() {
  static const uint64_t d = [] {
    uint64_t out = zynbench::digest(nullptr, 0);
    FILE *f = fopen(data().path.c_str(), "r");
    char *line = nullptr;
    size_t cap = 0;
    for (ssize_t n; f && (n = getline(&line, &cap, f)) > 0;) out = add_record(out, line, static_cast<size_t>(n));
    free(line);
    if (f) fclose(f);
    return out;
  }();
  return d;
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
  finish(state, n, kLines);
}

// The lines between the newlines fread's blocks hold, a line that spans two
// blocks joined.
uint64_t fread_digest() {
  std::vector<char> buffer(kBlock);
  std::string partial;
  uint64_t out = zynbench::digest(nullptr, 0);
  FILE *f = fopen(data().path.c_str(), "r");
  for (size_t got; f && (got = fread(buffer.data(), 1, buffer.size(), f)) > 0;) {
    const char *p = buffer.data(), *end = p + got;
    for (const char *nl; (nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)))); p = nl + 1) {
      partial.append(p, static_cast<size_t>(nl - p));
      out = add_record(out, partial.data(), partial.size());
      partial.clear();
    }
    partial.append(p, static_cast<size_t>(end - p));
  }
  if (f) fclose(f);
  return out;
}

void BM_fread_memchr(benchmark::State &state) {
  if (!zynbench::same_output(state, fread_digest(), getline_digest(), "records")) return;
  std::vector<char> buffer(kBlock);
  size_t n = 0;
  for (auto _ : state) {
    FILE *f = fopen(data().path.c_str(), "r");
    n = 0;
    for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), f)) > 0;)
      for (const char *p = buffer.data(), *end = p + got; (p = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) ++n;
    fclose(f);
  }
  finish(state, n, kLines);
}

// Reads every record through `read`: wxread, or the fast-path slot as a
// module calls it.
// With `digest`, keeps the digest of the records there.
template <bool kFast>
size_t read_records(BufferedFile &file, uint64_t *digest = nullptr) {
  size_t n = 0;
  for (;;) {
    char *record = nullptr;
    int64_t length = file.f.lrecl;
    const int32_t rc = kFast ? file.f.fast.read(&file.f, &record, &length, nullptr)
                             : wxread(&file.f, &record, &length, nullptr);
    if (rc != 0) break;
    if (digest) *digest = add_record(*digest, record, static_cast<size_t>(length));
    ++n;
  }
  return n;
}

template <bool kFast>
bool same_records(benchmark::State &state, uint32_t recfm) {
  BufferedFile file(recfm);
  uint64_t d = zynbench::digest(nullptr, 0);
  read_records<kFast>(file, &d);
  return zynbench::same_output(state, d, getline_digest(), "records");
}

template <bool kFast>
void BM_v_records(benchmark::State &state) {
  if (!same_records<kFast>(state, kRecfmV | kRecfmText)) return;
  size_t n = 0;
  for (auto _ : state) {
    BufferedFile file(kRecfmV | kRecfmText);
    n = read_records<kFast>(file);
  }
  finish(state, n, kLines);
}

void BM_f_records(benchmark::State &state) {
  if (!same_records<false>(state, kRecfmF)) return;
  size_t n = 0;
  for (auto _ : state) {
    BufferedFile file(kRecfmF);
    n = read_records<false>(file);
  }
  finish(state, n, kLines);
}

BENCHMARK(BM_getline)->Name("Records/getline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread_memchr)->Name("Records/fread_memchr")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_v_records, false)->Name("Records/ours_v_wxread")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_v_records, true)->Name("Records/ours_v_fast_path")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_f_records)->Name("Records/ours_f")->Unit(benchmark::kMillisecond);

}  // namespace
