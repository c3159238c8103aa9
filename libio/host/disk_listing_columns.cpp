// The two extra columns of a member listing of a disk library: the size of
// each member file and its modification datetime in local time, with their
// titles. Every column is made from the listing's own pool and chained to
// it, so that wcdclos frees them with it.
#include <cstring>

#include "base_gcb.h"
#include "base_pool_calls.h"
#include "extio_host.h"
#include "libio_host.h"
#include "libio_internal.h"
#include "libio_records.h"
#include "options_services.h"
#include "rc_common.h"
#include "util_services.h"

namespace {

constexpr int32_t kTitleMessageSet = 17;

struct ColumnTitles {
  int32_t title_message;
  const char *title;
  int32_t title2_message;
  const char *title2;
};
constexpr ColumnTitles kSizeTitles = {74, "File size", 75, "FileSize"};
constexpr ColumnTitles kModifiedTitles = {73, "Last modified", 76, "LastModified"};

// Message (17, `number`) into `room` (kMemberColumnTextRoom bytes), or the
// default text when it cannot be read: its length.
int16_t title_text(int32_t number, const char *fallback, char *room) {
  char *text = room;
  int32_t length = kMemberColumnTextRoom;
  if (wkrread(kTitleMessageSet, number, &text, &length, nullptr) == 0 && length >= 0 &&
      length <= kMemberColumnTextRoom) {
    if (text != room) memmove(room, text, static_cast<size_t>(length));
    return static_cast<int16_t>(length);
  }
  const size_t n = strlen(fallback);
  memcpy(room, fallback, n);
  return static_cast<int16_t>(n);
}

MemberListColumn *new_column(VC_DIR *dir, bool titled) {
  const uint64_t bytes = sizeof(MemberListColumn) + (titled ? 2 * kMemberColumnTextRoom : 0);
  return static_cast<MemberListColumn *>(allocate_from(dir->pool, bytes, WM_ZERO));
}

MemberListColumn *title_column(VC_DIR *dir, const ColumnTitles &t) {
  MemberListColumn *c = new_column(dir, true);
  if (!c) return nullptr;
  char *texts = reinterpret_cast<char *>(c + 1);
  c->kind = title_text(t.title_message, t.title, texts);
  c->value.title = texts;
  c->title2_len = title_text(t.title2_message, t.title2, texts + kMemberColumnTextRoom);
  c->title2 = texts + kMemberColumnTextRoom;
  return c;
}

// The pair size, modified at the head of the listing's chain, handed out.
void hand_out(VC_DIR *dir, MemberListColumn *size, MemberListColumn *modified, void **columns) {
  size->next = modified;
  modified->next = nullptr;
  modified->chain = static_cast<MemberListColumn *>(dir->columns);
  size->chain = modified;
  dir->columns = size;
  if (columns) *columns = size;
}

double local_offset() {
  const GCB *g = v_global_gcb_anchor;
  return g && g->vz_gcb ? static_cast<double>(g->vz_gcb->tz_offset) : 0.0;
}

}  // namespace

extern "C" {

int32_t hc_member_titles(VC_DIR *dir, void **columns) {
  if (!dir || !dir->pool) return RC_NOMEM;
  MemberListColumn *size = title_column(dir, kSizeTitles);
  MemberListColumn *modified = size ? title_column(dir, kModifiedTitles) : nullptr;
  if (!modified) {
    if (size) free_to(dir->pool, size, member_column_bytes(size), 0);
    return RC_NOMEM;
  }
  hand_out(dir, size, modified, columns);
  return 0;
}

int32_t hc_member_data(VC_DIR *dir, const char *name, int32_t length, void **columns) {
  if (!dir || !dir->pool || !dir->pdi) return RC_NOMEM;
  char path[kHxPathMax + 1];
  char *built = path;
  int32_t built_length = 0;
  HostFileInfo info{};
  // A path the host cannot take, like a file gone since it was listed,
  // shows neither size nor date.
  // The facts of the very file listed: its name as the host has it, a
  // backslash in it included.
  bool known = hx_build_path(dir->pdi->path, dir->pdi->path_len, name, length, nullptr, 0, &built, &built_length,
                             nullptr) == 0;
  if (known) {
    const zyn::libio::HostForm host(built, built_length);
    known = hx_disk_stat(host.text, host.length, &info) == 0;
  }
  MemberListColumn *size = new_column(dir, false);
  MemberListColumn *modified = size ? new_column(dir, false) : nullptr;
  if (!modified) {
    if (size) free_to(dir->pool, size, member_column_bytes(size), 0);
    return RC_NOMEM;
  }
  size->kind = MEMBER_COLUMN_SIZE;
  size->value.number = known ? static_cast<double>(info.size) : 0.0;
  modified->kind = MEMBER_COLUMN_MODIFIED;
  modified->value.number = known ? info.modified - local_offset() : 0.0;
  hand_out(dir, size, modified, columns);
  return 0;
}

}  // extern "C"
