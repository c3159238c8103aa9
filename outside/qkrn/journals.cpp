// Journals, the formatter and the stderr sink.
#include "kernel.h"

#include <stdio.h>
#include <unistd.h>

namespace qkrn {

namespace {

TKStatus sink_release(TKSink *) { return TK_OK; }

// Writes "qkrn[<level>]: <text>\n" as UTF-8 in one write call.
TKStatus sink_write(TKSink *, const char32_t *text, uint64_t len, int32_t level) {
  char buf[8192];
  size_t n = 0;
  n += static_cast<size_t>(snprintf(buf, sizeof buf, "qkrn[%d]: ", static_cast<int>(level)));
  for (uint64_t i = 0; i < len && n + 5 < sizeof buf; ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      buf[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      buf[n++] = static_cast<char>(0xC0 | (c >> 6));
      buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      buf[n++] = static_cast<char>(0xE0 | (c >> 12));
      buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      buf[n++] = static_cast<char>(0xF0 | (c >> 18));
      buf[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      buf[n++] = '?';
    }
  }
  buf[n++] = '\n';
  ssize_t w = write(2, buf, n);
  (void)w;
  return TK_OK;
}

}  // namespace

void journals_boot(Kernel *k) {
  TKSink &s = k->sink;
  s.tag = TK_TAG;
  s.kind = TK_KIND_SINK;
  s.name = "qkrn stderr sink";
  s.release = sink_release;
  s.write = sink_write;
  k->handle.stderr_sink = &s;
}

TKJournal *create_journal(TKHandle *, const TKJournalAttr *, TKJournal *, const char *) { return nullptr; }
TKFormatter *create_formatter(TKHandle *, const TKFormatterAttr *, TKJournal *, const char *) { return nullptr; }

}  // namespace qkrn
