// Code memory of a stream (hggtmem, vg_check_buffer, hgrlsmem, hgfrmem),
// the instruction markers (callvgdebug) and the profiling listing
// (genlineno and the prolog's hooks).
#include "code_memory.h"
#include "glue.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collector.h"
#include "constants.h"
#include "control.h"
#include "host/code_pages.h"
#include "icode_table.h"
#include "listings.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_codegen.h"
#include "sparc/encoder.h"
#include "tasks_reb.h"

extern "C" {
// hggtmem sets this to 1 when a stream's total size exceeds kBigStream, and does not clear it
// again for a later, smaller stream.
int32_t bigmamacode = 0;
// Number of the stream being built. profile_start and hgrlsmem both put it in the name
// CodeStream_n, so it may only advance once hgrlsmem has reported the stream.
int32_t cgstream = 1;
}

namespace zyn::codegen {
namespace {

constexpr uint64_t kBigStream = 0x100000;
constexpr uint64_t kLinkPoolBytes = 2048;
constexpr int32_t kLinkPoolFlags = 4;
constexpr uint64_t kStatisticsBytes = kIcodeOperations * 48;
constexpr int64_t kLineTableBytes = 0x20000;

// Dividing and multiplying works for any non-zero page size, not just powers of two. With a page
// of 8192, 1 gives 8192, 8192 stays and 0 stays 0.
uint64_t round_up(uint64_t n, uint64_t page) { return (n + page - 1) / page * page; }

// The profiling listing of the stream being bound.
struct Profile {
  int fd = -1;
  uint32_t *table = nullptr;  // pairs {code offset, line}
  int64_t pairs = 0;
  int64_t lines = 0;          // Lcnt
  int64_t icode = 0;          // Gicnt
  int64_t offset = 0;         // Ioff
  MemoryPool *pool = nullptr;
};
Profile profile;

// Does nothing without an open listing. Lines are not counted here, so a caller that writes a
// newline must also advance profile.lines.
void profile_write(const char *text) {
  if (profile.fd < 0) return;
  const size_t n = strlen(text);
  if (write(profile.fd, text, n) != static_cast<ssize_t>(n)) {
    // A listing that cannot be written is only a poorer listing.
  }
}

// The table holds 0x20000 / 8 = 16384 pairs; later pairs are dropped without notice and the
// listing text goes on.
void profile_pair(int64_t offset, int64_t line) {
  if (!profile.table || profile.pairs >= kLineTableBytes / 8) return;
  profile.table[2 * profile.pairs] = static_cast<uint32_t>(offset);
  profile.table[2 * profile.pairs + 1] = static_cast<uint32_t>(line);
  ++profile.pairs;
}

// The table goes back to its pool before the reset, which wipes the pool pointer. The reset also
// puts fd back to -1, so a second call does nothing.
void profile_end() {
  if (profile.fd >= 0) close(profile.fd);
  if (profile.table) profile.pool->free(profile.pool, profile.table, kLineTableBytes, 0);
  profile = Profile{};
}

using CollectorLoad = void (*)(const char *, const char *, const char *, const void *, int32_t, int32_t,
                               const void *);
using CollectorUnload = void (*)(const void *);

// Looks the collector's entry points up at run time, so the code runs without a collector loaded;
// the result is then null and must be tested before the call.
void *bound(const char *name) { return dlsym(RTLD_DEFAULT, name); }

void free_block(MemoryPool *pool, void *block, uint64_t length) {
  if (pool && block) pool->free(pool, block, length, 0);
}

// Turns the pool's WM_EMPTY_BLOCK into null, so that callers have a single failure value to test.
void *take_block(MemoryPool *pool, uint64_t length) {
  if (!pool) return nullptr;
  void *block = pool->allocate(pool, length, WM_ZERO);
  return block == WM_EMPTY_BLOCK ? nullptr : block;
}

}  // namespace

double wg_factor() {
  const char *text = getenv("ZYN_WG_FACTOR");
  const double f = text ? strtod(text, nullptr) : 0;
  // Unset, unparsable and zero values all arrive as 0 and give 2.0. NaN has to be caught here
  // because clamp would pass it through. Other values are clamped: 0.5 becomes 1.0 and 50 becomes
  // 10.0.
  if (f == 0 || f != f) return 2.0;
  return std::clamp(f, 1.0, 10.0);
}

CodeSizes code_sizes(int64_t statements, int64_t data_bytes, int64_t estimate, uint64_t page, int32_t wg_flags,
                     double factor) {
  const uint64_t n = static_cast<uint64_t>(statements);
  // 16 bytes per statement plus the data, with at least 8191 spare bytes before rounding down to
  // whole pages. For 100 statements, 1000 data bytes and a page of 8192: 18983 / 8192 gives 2
  // pages, 16384 bytes.
  const uint64_t front = (16 * n + static_cast<uint64_t>(data_bytes) + page + 8191) / page * page;
  double r = static_cast<double>(static_cast<uint64_t>(estimate) + kWgPrologAllowance + front);
  if (wg_flags & (WG_PERF | WG_SIZE)) r += 32.0 * static_cast<double>(n);
  if (wg_flags & WG_ICNT) r += 16.0 * static_cast<double>(n);
  // The factor scales the front as well as the code. As wg_factor yields at least 1.0, the total
  // cannot fall below the front, and hggtmem relies on that when it subtracts the two as unsigned
  // numbers.
  return {front, round_up(static_cast<uint64_t>(r * factor), page)};
}

uint64_t code_page_size() { return std::max<uint64_t>(wmpgsiz(), host_page_size()); }

// Upper bound for one instruction. A type with a single known bit uses its own column (type 4
// reads column 2); type 0, several bits or a bit past the last column takes the largest of all
// columns. An operation out of range uses entry 0.
int64_t worst_case_bytes(const WgContext *context, const Icode &instruction) {
  const uint32_t op = instruction.operation < kIcodeOperations ? instruction.operation : 0;
  const uint32_t type = static_cast<uint32_t>(instruction.type);
  int64_t bytes = 0;
  for (int column = 0; column < kIcodeTypeColumns; ++column)
    if (type == (1u << column) || type == 0 || (type & (type - 1)) != 0 || type >= (1u << kIcodeTypeColumns))
      bytes = std::max<int64_t>(bytes, icsizet[op][column]);
  // Room for the one-word marker that callvgdebug emits.
  if ((context->wg_flags & (WG_ICNT | WG_PERF)) && !(iinfo[op].flags & IINFO_NO_MARKER)) bytes += 4;
  return bytes + kFixedStopBytes;
}

// Every early return leaves fd at -1, which turns the other profiling hooks into no-ops for this
// stream.
void profile_start(WgContext *context) {
  profile_end();
  if (!collector_func_ptr || !col_expname) return;
  profile.pool = context->pool;
  profile.table = static_cast<uint32_t *>(take_block(context->pool, kLineTableBytes));
  if (!profile.table) return;
  char path[kCollectorPathBytes], name[32];
  const int n = snprintf(path, sizeof path, "%s/ZYN/CodeStream_%d", col_expname, cgstream);
  snprintf(name, sizeof name, "CodeStream_%d", cgstream);
  // Made anew in the process's own listing directory: a listing an earlier
  // run left there goes first; nothing at the name is ever written through.
  const int folder = collector_folder();
  if (n < 0 || static_cast<size_t>(n) >= sizeof path || folder < 0) {
    profile_end();
    return;
  }
  unlinkat(folder, name, 0);
  profile.fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (profile.fd < 0) {
    profile_end();
    return;
  }
  memcpy(collector_src, path, static_cast<size_t>(n) + 1);
  profile_write("**** Start CodeStream ****\n");
  profile_write("Term Icode Code\n");
  profile_pair(0, 2);
  profile.lines = 2;
  profile.offset = 0;
}

// The title takes a listing line of its own, paired with the offset at which the part starts.
void profile_part(WgContext *context, const char *title, const uint8_t *part) {
  if (profile.fd < 0) return;
  profile_write(title);
  profile_write("\n");
  profile.offset = part - context->buffer.start;
  profile_pair(profile.offset, ++profile.lines);
}

// Moves the running offset to the current end of the code, so that genlineno counts on from there.
void profile_follow(WgContext *context) {
  if (profile.fd >= 0) profile.offset = context->next_code - context->buffer.start;
}

}  // namespace zyn::codegen

using namespace zyn::codegen;

extern "C" {

int32_t hggtmem(WgContext *c) {
  const uint64_t page = code_page_size();
  if (c->wg_flags & (WG_PERF | WG_SIZE)) {
    c->statistics_size = round_up(kStatisticsBytes, page);
    c->statistics = take_block(c->pool, c->statistics_size);
    if (!c->statistics) return RC_NOMEM;
  }
  const CodeSizes s = code_sizes(c->statement_capacity, c->data_size, c->code_estimate, page, c->wg_flags, wg_factor());
  if (s.total > kBigStream) bigmamacode = 1;
  c->code_size = s.total;
  c->front_size = s.front;
  c->code_bytes = s.total - s.front;
  c->front = static_cast<uint8_t *>(take_block(c->pool, c->front_size));
  uint8_t *code = c->front ? map_code_pages(c->code_bytes) : nullptr;
  // Also reached when the front could not be had; free_block ignores null blocks, so one path
  // undoes either failure.
  if (!code) {
    free_block(c->pool, c->front, c->front_size);
    c->front = nullptr;
    free_block(c->pool, c->statistics, c->statistics_size);
    c->statistics = nullptr;
    return RC_NOMEM;
  }
  c->code_memory = c->front;
  c->buffer = WgCodeBuffer{nullptr, code, code + c->code_bytes, nullptr, nullptr};
  c->next_code = code;
  // On failure the front and the code pages stay recorded in the context, where hgfrmem finds
  // them.
  if (wmrpc(&c->link_pool, kLinkPoolBytes, kLinkPoolBytes, kLinkPoolFlags, c->owner) != 0) {
    c->link_pool = nullptr;
    return RC_NOMEM;
  }
  // The link stack's first 128 entries, for streams that link.
  return vvgexpand(c);
}

WgCodeBuffer *vg_check_buffer(WgContext *c, WgCodeBuffer *buffer, int64_t need) {
  // The room must exceed the need: with 100 bytes left, a need of 100 already fails.
  if (buffer->end - c->next_code > need) return buffer;
  if (OwnerLog log = owner_log()) {
    log(c->owner, "\nERROR: Out of space for generated code\n");
    log(c->owner, "       Set your environment variable ZYN_WG_FACTOR greater than 1.0\n");
  }
  return nullptr;
}

int32_t hgrlsmem(WgContext *c) {
  found_in_cache = put_in_cache = table_full = 0;
  // Added on each call and before the pages are sealed, so this must run just once per stream.
  c->data_base += WGC_BASE_BIAS;
  uint8_t *start = c->buffer.start;
  const uint64_t length = static_cast<uint64_t>(c->buffer.end - start);
  // Cleared so that the message below cannot show an error left by an earlier call.
  errno = 0;
  if (!seal_code_pages(start, length)) {
    printf("mprotect failed for codegen phase. size=%d addr=0x%8x errno=%d \n", static_cast<int>(length),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(start)), errno);
    perror("mprotect");
    fflush(stdout);
    profile_end();
    return RC_CG_PROTECT;
  }
  char name[32];
  snprintf(name, sizeof name, "CodeStream_%d", cgstream);
  const int32_t emitted = static_cast<int32_t>(c->next_code - start);
  auto load = reinterpret_cast<CollectorLoad>(bound("collector_func_load"));
  if (collector_func_ptr) {
    if (load && profile.fd >= 0)
      load(name, nullptr, collector_src, start, emitted, static_cast<int32_t>(2 * profile.pairs), profile.table);
    profile_end();
  } else if (load) {
    load(name, nullptr, nullptr, start, emitted, 0, nullptr);
  }
  ++cgstream;
  return 0;
}

int32_t hgfrmem(WgContext *c) {
  vgcstat(c);
  if (c->buffer.start) {
    // The collector hears of the unload while the code is still mapped, by the same start address
    // it got at load.
    if (auto unload = reinterpret_cast<CollectorUnload>(bound("collector_func_unload"))) unload(c->buffer.start);
  }
  free_block(c->pool, c->statistics, c->statistics_size);
  c->statistics = nullptr;
  free_block(c->pool, c->front, c->front_size);
  c->front = nullptr;
  c->code_memory = nullptr;
  unmap_code_pages(c->buffer.start, c->code_bytes);
  c->buffer.start = c->buffer.end = nullptr;
  int32_t rc = 0;
  // Only the link pool's deletion decides the return code; without a pool it is 0.
  if (c->link_pool) rc = wmpoold(c->link_pool);
  c->link_pool = nullptr;
  return rc;
}

void callvgdebug(WgContext *c, int64_t instruction) {
  sparc::CodeCursor cursor(c->next_code, c->buffer.end);
  // A sethi into %g0 has no effect, so the marker can sit in running code. It carries the low 20
  // bits of the instruction number, shifted clear of the low 10 bits a sethi cannot hold: 5
  // becomes 0x5000.
  cursor.emit(sparc::sethi_hi((static_cast<uint64_t>(instruction) & 0xFFFFF) << 12, sparc::g0));
  c->next_code = cursor.here();
}

void genlineno(WgContext *, uint32_t operation, int64_t bytes) {
  if (profile.fd < 0) return;
  ++profile.icode;
  char line[64];
  snprintf(line, sizeof line, "%.10s Icode (%d)\n", opname[operation < kIcodeOperations ? operation : 0],
           static_cast<int>(profile.icode));
  profile_write(line);
  if (bytes > 0 && profile.table && profile.pairs < kLineTableBytes / 8) profile_pair(profile.offset, ++profile.lines);
  else ++profile.lines;
  profile.offset += bytes;
}

}  // extern "C"
