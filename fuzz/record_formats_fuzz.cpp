// Record formats reading a host file, over host reads that deliver a few
// bytes at a time. Buffered: V, V with print controls, N and F, each
// through its slot and its fast-path twin, in five line-end styles and six
// encoding widths. System/370 (bit 0x40 of the first byte): V, VB and VBS
// blocks behind binary descriptor words, the access method's block taken
// from a pool of exact-size heap blocks. Layout: [format][line end and
// encoding][read size][record length] then the file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extio_files.h"
#include "access_methods.h"
#include "extio_host.h"
#include "extio_names.h"
#include "fuzz_buffers.h"
#include "fuzz_require.h"
#include "memory_pool.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "util_transcoding.h"

namespace {

struct HostFile {
  const uint8_t *bytes;
  size_t left;
  size_t step;
};
HostFile host_file;

int32_t short_read(FCB *, void *buffer, int64_t size, int64_t *count) {
  size_t n = host_file.step < host_file.left ? host_file.step : host_file.left;
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  memcpy(buffer, host_file.bytes, n);
  host_file.bytes += n;
  host_file.left -= n;
  *count = static_cast<int64_t>(n);
  return n == 0 ? kHxEndOfFile : 0;
}

constexpr uint32_t kFormats[] = {kRecfmV, kRecfmV | kRecfmP, kRecfmN, kRecfmF, kRecfmV | kRecfmDropP};
constexpr int32_t kLineEnds[] = {1, 2, 4, 8, 16};
struct Width {
  int32_t encoding, bytes;
  bool little;
};
constexpr Width kWidths[] = {{kEncLatin1, 1, false}, {kEncUtf8, 1, false}, {kEncUcs2Be, 2, false},
                             {kEncUcs2Le, 2, true},  {kEncUcs4Be, 4, false}, {kEncUcs4Le, 4, true}};

// A terminator in the file's width, as an open makes it.
XioString encoded(zynfuzz::Blocks &blocks, const XioString &s, const Width &w) {
  char *text = blocks.zeroed(static_cast<size_t>(s.length * w.bytes + 1));
  for (int32_t i = 0; i < s.length; i++)
    text[i * w.bytes + (w.little ? 0 : w.bytes - 1)] = s.text[i];
  return XioString{text, s.length * w.bytes, 0};
}

int32_t terminator_length(int32_t line_end, bool print, const Width &w) {
  const bool same = w.bytes == 1;
  switch (line_end) {
    case 1:
    case 4: return same ? (print ? 8 : 2) : w.bytes * (print ? 6 : 2);
    case 2: return same ? (print ? 8 : 1) : w.bytes * (print ? 3 : 1);
    default: return 1;
  }
}

// A pool whose every block is a heap block of its exact size, so that the
// sanitizer sees a read past the access method's block.
void *exact_allocate(MemoryPool *, uint64_t length, int32_t flags) {
  char *p = new char[length ? length : 1];
  if (flags & WM_ZERO) memset(p, 0, length);
  return p;
}
void exact_free(MemoryPool *, void *block, uint64_t, int32_t) { delete[] static_cast<char *>(block); }

constexpr uint32_t kS370Formats[] = {kRecfmS370V, kRecfmS370VB, kRecfmS370VBS};

// System/370 blocks: opened on an empty host file whose reads are then the
// fuzzer's; every record lies in the record area within the length asked
// for, and the file ends within a bounded number of reads.
int run_s370(const uint8_t *data, size_t size, uint32_t recfm, size_t step, int64_t lrecl) {
  zynfuzz::Blocks blocks;
  MemoryPool pool{};
  pool.allocate = exact_allocate;
  pool.free = exact_free;
  FCB f{};
  memcpy(f.eye, "VX_FCB", 7);
  f.omode = kModeInput | kModeUnbuffered;
  f.recfm = kRecfmV | recfm;
  f.lrecl = lrecl;
  f.device = kXioDeviceDisk;
  f.pool = &pool;
  if (hxiovec(&f) != 0 || vx_s370_open(&f, "/dev/null", 9) != 0) abort();
  f.host_read = short_read;
  f.inrec = blocks.zeroed(static_cast<size_t>(f.lrecl));
  host_file = {static_cast<const uint8_t *>(blocks.copy(data, size)), size, step};
  for (size_t reads = 0; reads <= size / 4 + 2; reads++) {
    char *record = nullptr;
    int64_t length = f.lrecl;
    const int32_t rc = vx_s370_read(&f, &record, &length, nullptr);
    if (rc != 0) {
      REQUIRE(rc == RC_XIO_END_OF_FILE || rc == RC_XIO_HOST_FAILURE);
      REQUIRE(vx_s370_close(&f) == 0);
      return 0;
    }
    REQUIRE(record == f.inrec && length >= 0 && length <= f.lrecl);
  }
  REQUIRE(!"the reads never reached the end of the file");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  if (data[0] & 0x40)
    return run_s370(data + 4, size - 4, kS370Formats[data[0] % 3], 1 + data[2] % 64, 1 + data[3] % 200);
  const uint32_t recfm = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  const bool fast = data[0] & 0x80;
  const int32_t line_end = kLineEnds[(data[1] & 7) % 5];
  const Width &w = kWidths[(data[1] >> 3) % 6];
  const size_t step = 1 + data[2] % 64;
  const int64_t lrecl = 1 + data[3] % 200;
  data += 4;
  size -= 4;

  zynfuzz::Blocks blocks;
  FCB f{};
  memcpy(f.eye, "VX_FCB", 7);
  f.omode = kModeInput | kModeBuffered;
  f.recfm = recfm;
  f.lrecl = lrecl;
  f.blksize = 64;
  f.line_end = line_end;
  f.encoding = w.encoding;
  f.device = kXioDeviceDisk;
  f.term_len = terminator_length(line_end, recfm & kRecfmP, w);
  const int32_t style = vx_line_style(line_end);
  for (int32_t k = 0; k < 3; k++) f.cc_in[k] = encoded(blocks, vx_inbound_cc[style * 3 + k], w);
  if (hxiovec(&f) != 0) return 0;
  f.buf_size = f.blksize + f.lrecl + f.term_len;
  f.blkbuf = blocks.zeroed(static_cast<size_t>(f.buf_size));
  f.inrec = blocks.zeroed(static_cast<size_t>(f.lrecl + f.term_len));
  f.buf_pos = f.buf_size;
  f.host_read = short_read;
  host_file = {static_cast<const uint8_t *>(blocks.copy(data, size)), size, step};

  const AmReadFn read = fast && f.fast.read ? f.fast.read : f.am_read;
  // Every record lies in the block buffer or the record area and ends
  // within the record length; the file is consumed in a bounded number of
  // reads.
  for (size_t reads = 0; reads <= 2 * size + 4; reads++) {
    char *record = nullptr;
    int64_t length = f.lrecl;
    char cc = 0;
    const int32_t rc = read(&f, &record, &length, &cc);
    REQUIRE(f.buf_avail >= 0 && f.buf_pos >= 0 && f.buf_pos + f.buf_avail <= f.buf_size);
    if (rc == RC_XIO_END_OF_FILE) return 0;
    REQUIRE(rc == 0 || rc == RC_XIO_RECORD_CUT);
    if (length > 0) {
      REQUIRE(record);
      REQUIRE(length <= f.lrecl);
      const bool in_block = record >= f.blkbuf && record + length <= f.blkbuf + f.buf_size;
      const bool in_area = record >= f.inrec && record + length <= f.inrec + f.lrecl + f.term_len;
      REQUIRE(in_block || in_area);
    }
    if (rc == RC_XIO_RECORD_CUT && !(f.recfm & kRecfmP)) vx_buf_read_trunc(&f);
  }
  REQUIRE(!"the reads never reached the end of the file");
  return 0;
}
