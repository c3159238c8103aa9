// What the host knows of a file for the information records (size, date,
// kind), and the console lines of open tracing (PRTOPENS).
#include <cstring>
#include <sys/stat.h>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "extio_files.h"
#include "extio_host.h"
#include "extio_members.h"
#include "file_options.h"
#include "host/open_report.h"
#include "host/unescape.h"
#include "util_services.h"

using namespace zyn::extio;

namespace {

constexpr uint64_t kKindAlways = 8, kKindDirectory = 2, kKindFile = 4;

// The standard streams' names stand for files that need not exist: they
// are answered from an all-zero status.
bool standard_stream_name(const char *path) {
  return strcmp(path, "__STDIN__") == 0 || strcmp(path, "__STDOUT__") == 0 || strcmp(path, "__STDERR__") == 0;
}

template <typename... Args>
void console(const char *format, Args... args) {
  const GCB *g = v_global_gcb_anchor;
  const MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvConsole]) reinterpret_cast<vy_console_fn>(mv->slot[kMvConsole])(format, args...);
}

const char *error_line(int32_t error) {
  switch (error) {
    case -1: return "   Bad open flags.";
    case 2: return "   errno=%d, File doesn't exist?";
    case 13: return "   errno=%d, You don't have permission to open the file.";
    case 19: return "   errno=%d, The device doesn't exist.";
    case 20: return "   errno=%d, There is a bad directory in the path.";
    case 22: return "   errno=%d, Invalid argument in the open() call?";
    case 23: case 24: return "   errno=%d, There are too many open files.";
    case 26: return "   errno=%d, Another process has exclusive use of the file.";
    default: return "   errno=%d.  You'll have to look this one up.";
  }
}

}  // namespace

extern "C" {

int32_t hxfinfo(FCB *fcb, const char *path, int32_t length, XioInfo *record, int32_t flags) {
  if (!record || !(flags & (kXinfoSize | kXinfoKind | kXinfoDate))) return 0;
  struct stat st;
  if (fcb) {
    if (fstat(fcb->host.fd, &st) != 0) return -1;
  } else {
    char p[kHxPathMax + 1];
    if (!host_path(path, length, p)) return -1;
    if (stat(p, &st) != 0) {
      if (!standard_stream_name(p)) return -1;
      memset(&st, 0, sizeof st);
      st.st_mode = S_IFREG;
    }
  }
  if (flags & kXinfoSize) record->size = static_cast<double>(st.st_size);
  if (flags & kXinfoDate) record->mdate = hzut2st(static_cast<int64_t>(st.st_mtime));
  if (flags & kXinfoKind) record->kind = kKindAlways | (S_ISDIR(st.st_mode) ? kKindDirectory : kKindFile);
  return 0;
}

void hx_ioprtopens(const char *path, int32_t length, int32_t error, void *, void *) {
  const int64_t shown = path && length > 0 ? length : 0;
  const char *text = path ? path : "";
  if (error == 0) {
    console("** Opened %*s", shown, text);
    return;
  }
  console("** Failed to open %*s", shown, text);
  if (error == -1)
    console(error_line(error));
  else
    console(error_line(error), error);
}

}  // extern "C"

namespace zyn::extio {

void report_open(const char *path, int32_t length, int32_t error) {
  if (xio_state()->flags & kXioPrtopens) hx_ioprtopens(path, length, error, nullptr, nullptr);
}

}  // namespace zyn::extio
