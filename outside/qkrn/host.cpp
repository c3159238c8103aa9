// Host data the handle publishes: the byte-to-kernel-text converter (word
// 21), the host time record (word 26) and the umask word (byte 240).
#include "kernel.h"

#include <sys/stat.h>
#include <time.h>

namespace zyn::qkrn {

namespace {

TKStatus converter_release(TKConverter *) { return TK_OK; }

// Latin-1: each byte becomes one character.
TKStatus transcode(TKConverter *, const void *src, uint64_t srcbytes, void *tgt, uint64_t tgtcap, uint64_t *written,
                   uint32_t) {
  uint64_t room = tgtcap / sizeof(char32_t);
  uint64_t n = srcbytes < room ? srcbytes : room;
  const unsigned char *s = static_cast<const unsigned char *>(src);
  char32_t *t = static_cast<char32_t *>(tgt);
  for (uint64_t i = 0; i < n; ++i) t[i] = s[i];
  if (written) *written = n * sizeof(char32_t);
  return n < srcbytes ? TK_E_ROOM : TK_OK;
}

TKStatus stream(TKConverter *c, const void *src, uint64_t srcbytes, void *tgt, uint64_t tgtcap, uint64_t *written,
                void *, uint32_t options) {
  return transcode(c, src, srcbytes, tgt, tgtcap, written, options);
}

int32_t west_of_gmt() {
  time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return 0;
  return static_cast<int32_t>(-local.tm_gmtoff);
}

// Any thread may call it, several at once; the offset is one atomic word.
void clock_change() {
  tzset();
  if (Kernel *k = current_kernel()) store(k->host_time.tz_offset, west_of_gmt());
}

}  // namespace

void host_boot(Kernel *k) {
  TKConverter &c = k->converter;
  c.tag = TK_TAG;
  c.kind = TK_KIND_CONVERTER;
  c.name = "qkrn converter";
  c.release = converter_release;
  c.transcode = transcode;
  c.stream = stream;
  k->handle.converter = &c;

  k->host_time.tz_offset = west_of_gmt();
  k->host_time.clock_change = clock_change;
  k->handle.host_time = &k->host_time;

  mode_t m = umask(0);
  umask(m);
  k->handle.umask = static_cast<uint32_t>(m);
  k->handle.thread_block = &k->thread_block;
  k->handle.mem_stats = &k->stats;
  k->handle.tracker = &k->tracker;
}

}  // namespace zyn::qkrn
