// Whole members written and read, beside open/write/close and
// open/read/close of the same bytes in a plain file, at 64 KiB, 1 MiB,
// 16 MiB and 256 MiB, on tmpfs and on ext4 (bench_filesystems.h says which
// folders those are). A member has pages of 64 KiB and 16 buffers; every
// run opens it, goes through every page and closes it, as a program that
// writes or reads a member does:
//   member_write/ours/<fs>/<size>: wcopen for output, wcrsrv, fill, mark
//     modified, unpin page after page, wcclose;
//   member_write/write/<fs>/<size>: open(O_CREAT | O_TRUNC), write(2) of
//     each page, close;
//   member_read/ours/<fs>/<size>: wcopen for input (sequential scheme),
//     wcread and unpin page after page, wcclose;
//   member_read/read/<fs>/<size>: open, read(2) of each page, close.
// After a write side ran, both files are written again untimed and the
// member's pages must hold the plain file's bytes; a read side checks every
// page it read against what was written. The program is zyn with the
// benchmarks beside it (as the in-supervisor test programs are): main boots
// the supervisor, whose stand-in main image asked for "tests" calls
// zyn_supervisor_tests, which runs the benchmarks in the kernel task.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_filesystems.h"
#include "libio_libraries.h"
#include "libio_records.h"
#include "options_services.h"
#include "supervisor_bench_main.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace {

constexpr int32_t kPage = 65536;
constexpr int64_t kBuffers = 16;
constexpr uint32_t kSequentialScheme = 0x80;

struct Size {
  const char *name;
  int64_t bytes;
};
constexpr Size kSizes[] = {{"64KiB", int64_t{64} << 10}, {"1MiB", int64_t{1} << 20}, {"16MiB", int64_t{16} << 20},
                           {"256MiB", int64_t{256} << 20}};

// A library assigned on one file system, its member and plain file names.
struct Place {
  const char *name;
  zynbench::Filesystem *fs;
  LibraryNameEntry entry{};
  bool assigned = false;
  int32_t header_length = 0;
};
Place g_places[] = {{"tmpfs", nullptr}, {"ext4", nullptr}};

bool assign(Place &p) {
  if (p.assigned) return true;
  const std::string &dir = p.fs->folder();
  if (dir.empty()) return false;
  memset(p.entry.lib_name, ' ', 8);
  memcpy(p.entry.lib_name, p.name[0] == 't' ? "BENCHT" : "BENCHE", 6);
  p.entry.owner = wtselfo();
  const char *path = dir.c_str();
  int32_t length = static_cast<int32_t>(dir.size());
  uint32_t flags = 0;
  p.assigned = wclasgn(&p.entry, "ZYNE7   ", &path, &length, nullptr, &flags) == 0;
  return p.assigned;
}

MemberRef member_ref(Place &p, const Size &s) {
  MemberRef m{};
  m.entry = p.entry;
  memset(m.name, ' ', sizeof m.name);
  const std::string name = std::string("m") + s.name;
  std::string lower;
  for (char c : name) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  m.name_len = static_cast<int32_t>(lower.size());
  memcpy(m.name, lower.data(), lower.size());
  memcpy(m.type, "DATA    ", 8);
  return m;
}

std::string member_file(Place &p, const Size &s) {
  std::string name = std::string("m") + s.name;
  for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return p.fs->folder() + "/" + name + ".zyn7bdat";
}
std::string plain_file(Place &p, const Size &s) { return p.fs->folder() + "/p" + s.name; }

// Page p's byte: every page differs from its neighbours.
int page_byte(int64_t p) { return static_cast<int>((p * 37) & 0xff); }

WCLF *open_member(Place &p, const Size &s, uint32_t flags) {
  MemberRef m = member_ref(p, s);
  MemberOpenRequest r{};
  r.member = &m;
  r.open_flags = flags;
  r.page_size = kPage;
  r.owner = wtselfo()->current_reb;
  memset(r.enc_marker, ' ', 8);
  WCLF *l = nullptr;
  return wcopen(&l, &r) == 0 ? l : nullptr;
}

bool write_member(Place &p, const Size &s) {
  WCLF *l = open_member(p, s, MEMBER_OPEN_OUTPUT);
  if (!l) return false;
  int64_t optional = 0;
  bool ok = wccnob(l, kBuffers, &optional) == 0;
  for (int64_t page = 1; ok && page <= s.bytes / kPage; ++page) {
    WCBC *b = nullptr;
    ok = wcrsrv(l, &b, 0) == 0;
    if (!ok) break;
    memset(b->data, page_byte(page), kPage);
    b->flags |= WCBC_DIRTY;
    --b->pins;
  }
  if (ok) p.header_length = l->wcpf->header->header_length;
  return wcclose(l, 0) == 0 && ok;
}

bool write_plain(Place &p, const Size &s) {
  static char page[kPage];
  const int fd = open(plain_file(p, s).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  for (int64_t page_no = 1; ok && page_no <= s.bytes / kPage; ++page_no) {
    memset(page, page_byte(page_no), kPage);
    ok = write(fd, page, kPage) == kPage;
  }
  return fd >= 0 && close(fd) == 0 && ok;
}

// The member's pages (past its header) hold the plain file's bytes.
bool same_pages(Place &p, const Size &s) {
  const int a = open(member_file(p, s).c_str(), O_RDONLY | O_CLOEXEC);
  const int b = open(plain_file(p, s).c_str(), O_RDONLY | O_CLOEXEC);
  static char x[kPage], y[kPage];
  bool same = a >= 0 && b >= 0;
  for (int64_t page = 0; same && page < s.bytes / kPage; ++page)
    same = pread(a, x, kPage, p.header_length + page * kPage) == kPage && pread(b, y, kPage, page * kPage) == kPage &&
           memcmp(x, y, kPage) == 0;
  if (a >= 0) close(a);
  if (b >= 0) close(b);
  return same;
}

// Reads every page, and with `check` compares each with what was written.
bool read_member(Place &p, const Size &s, bool check) {
  WCLF *l = open_member(p, s, MEMBER_OPEN_INPUT | kSequentialScheme);
  if (!l) return false;
  int64_t optional = 0;
  bool ok = wccnob(l, kBuffers, &optional) == 0;
  for (int64_t page = 1; ok && page <= s.bytes / kPage; ++page) {
    WCBC *b = nullptr;
    ok = wcread(l, &b, page, 0) == 0;
    if (!ok) break;
    benchmark::DoNotOptimize(b->data[0]);
    if (check)
      ok = b->data[0] == static_cast<char>(page_byte(page)) && b->data[kPage - 1] == static_cast<char>(page_byte(page));
    --b->pins;
  }
  return wcclose(l, 0) == 0 && ok;
}

bool read_plain(Place &p, const Size &s, bool check) {
  static char page[kPage];
  const int fd = open(plain_file(p, s).c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0;
  for (int64_t page_no = 1; ok && page_no <= s.bytes / kPage; ++page_no) {
    ok = read(fd, page, kPage) == kPage;
    benchmark::DoNotOptimize(page[0]);
    if (check)
      ok = ok && page[0] == static_cast<char>(page_byte(page_no)) &&
           page[kPage - 1] == static_cast<char>(page_byte(page_no));
  }
  return fd >= 0 && close(fd) == 0 && ok;
}

void check_written(benchmark::State &state, Place &p, const Size &s) {
  if (!write_member(p, s) || !write_plain(p, s) || !same_pages(p, s))
    state.SkipWithError("the member's pages differ from the plain file's");
}

void member_write(benchmark::State &state, Place *p, const Size *s) {
  if (!assign(*p)) return state.SkipWithError(p->fs->how().c_str());
  for (auto _ : state)
    if (!write_member(*p, *s)) return state.SkipWithError("a member write failed");
  state.SetBytesProcessed(state.iterations() * s->bytes);
  check_written(state, *p, *s);
}

void plain_write(benchmark::State &state, Place *p, const Size *s) {
  if (!assign(*p)) return state.SkipWithError(p->fs->how().c_str());
  for (auto _ : state)
    if (!write_plain(*p, *s)) return state.SkipWithError("a write failed");
  state.SetBytesProcessed(state.iterations() * s->bytes);
  check_written(state, *p, *s);
}

void member_read(benchmark::State &state, Place *p, const Size *s) {
  if (!assign(*p) || !write_member(*p, *s)) return state.SkipWithError("no member");
  for (auto _ : state)
    if (!read_member(*p, *s, false)) return state.SkipWithError("a member read failed");
  state.SetBytesProcessed(state.iterations() * s->bytes);
  if (!read_member(*p, *s, true)) state.SkipWithError("a page read differs from the page written");
}

void plain_read(benchmark::State &state, Place *p, const Size *s) {
  if (!assign(*p) || !write_plain(*p, *s)) return state.SkipWithError("no file");
  for (auto _ : state)
    if (!read_plain(*p, *s, false)) return state.SkipWithError("a read failed");
  state.SetBytesProcessed(state.iterations() * s->bytes);
  if (!read_plain(*p, *s, true)) state.SkipWithError("a page read differs from the page written");
}

void register_pairs() {
  g_places[0].fs = &zynbench::Filesystem::tmpfs();
  g_places[1].fs = &zynbench::Filesystem::ext4();
  for (Place &p : g_places)
    for (const Size &s : kSizes) {
      const std::string at = std::string("/") + p.name + "/" + s.name;
      const auto unit = s.bytes >= (int64_t{16} << 20) ? benchmark::kMillisecond : benchmark::kMicrosecond;
      benchmark::RegisterBenchmark(("member_write/ours" + at).c_str(), member_write, &p, &s)->Unit(unit);
      benchmark::RegisterBenchmark(("member_write/write" + at).c_str(), plain_write, &p, &s)->Unit(unit);
      benchmark::RegisterBenchmark(("member_read/ours" + at).c_str(), member_read, &p, &s)->Unit(unit);
      benchmark::RegisterBenchmark(("member_read/read" + at).c_str(), plain_read, &p, &s)->Unit(unit);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t zyn_supervisor_tests(void) {
  register_pairs();
  benchmark::RunSpecifiedBenchmarks();
  for (Place &p : g_places)
    if (p.assigned) wcldasn(&p.entry);
  zynbench::Filesystem::give_back();
  vy_forget_lost_output();
  return 0;
}
