// Caller identification: who created a pool or made a debug allocation,
// found by walking the running stack past the memory manager's own frames
// and the known allocation wrappers. The label text or address list a record
// owns lives in the caller-id pool with its length word, so it is freed
// without knowing its length.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory_debug.h"
#include "vm_internal.h"
#include "vm_debug.h"

using namespace zyn::memory;

namespace zyn::memory {
namespace {

constexpr int kMostFrames = 29;
constexpr int kDroppedFrames = 2;  // the walk's own frames in the list form

// Frames that never name a caller: the memory manager (its exported routines
// and the helpers of its own namespace) and the allocation wrappers.
bool skipped(const char *name) {
  if (!name || !*name) return true;
  if (strncmp(name, "vm", 2) == 0) return strncmp(name, "vminit", 6) != 0;
  static const char *const kPrefixes[] = {"ym",        "vibridge", "vttrc",       "yym",    "sqlmem",
                                          "sqxmem",    "text_import", "wmtpc",    "wmrpc",  "__wm",
                                          "__vm",      "__ym",     "fmpudlc",     "fmpoolc", "wutgmem",
                                          "_ZN3zyn6memory"};
  for (const char *p : kPrefixes)
    if (strncmp(name, p, strlen(p)) == 0) return true;
  return false;
}

// Storage of the caller-id pool that is freed by address alone.
void *owned(uint64_t length) {
  MemoryPool *p = vmg()->callerid_pool;
  return p ? p->allocate(p, length, static_cast<int32_t>(WM_KEEPL)) : nullptr;
}

void disown(void *data) {
  MemoryPool *p = vmg()->callerid_pool;
  if (p && data) p->free(p, data, 0, static_cast<int32_t>(WM_KEEPL));
}

void address_list(VmCallerRecord *record) {
  uintptr_t pcs[kMostFrames];
  int n = 0;
  for (ZynTbFrame *f = nullptr; n < kMostFrames;) {
    if (getenv("ZYNTB_ADDR")) break;
    f = trace_next(f);
    if (!f) break;
    pcs[n++] = frame_pc(f);
  }
  const int kept = n > kDroppedFrames ? n - kDroppedFrames : 0;
  auto *list = static_cast<uintptr_t *>(owned((static_cast<uint64_t>(kept) + 1) * sizeof(uintptr_t)));
  if (!list) return;  // no storage: the record names nobody
  for (int i = 0; i < kept; ++i) list[i] = pcs[i + kDroppedFrames];
  list[kept] = 0;
  record->data = list;
  record->kind = VM_CID_LIST;
}

void label(VmCallerRecord *record) {
  for (ZynTbFrame *f = trace_next(nullptr); f; f = trace_next(f)) {
    if (skipped(frame_function(f))) continue;
    char text[VM_CID_LINE_BYTES];
    frame_label(f, text, sizeof text);
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(owned(n));
    if (!copy) return;
    memcpy(copy, text, n);
    record->data = copy;
    record->kind = VM_CID_LABEL;
    return;
  }
}

// One rendered line of a record at the cursor; see vm_cid_line.
int32_t render(const VmCallerRecord *record, char *buffer, void **cursor) {
  buffer[0] = '\0';
  if (!record) return 0;
  switch (record->kind) {
    case VM_CID_CODE:
      snprintf(buffer, VM_CID_LINE_BYTES, "code at 0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record->data)));
      return 1;
    case VM_CID_LABEL:
      snprintf(buffer, VM_CID_LINE_BYTES, "%s", static_cast<const char *>(record->data));
      return 1;
    case VM_CID_FRAME:
      frame_label(static_cast<const ZynTbFrame *>(record->data), buffer, VM_CID_LINE_BYTES);
      return 1;
    case VM_CID_LIST: {
      auto *at = static_cast<const uintptr_t *>(*cursor ? *cursor : record->data);
      if (!at || *at == 0) return 0;
      snprintf(buffer, VM_CID_LINE_BYTES, "UNKNOWN");
      *cursor = const_cast<uintptr_t *>(at + 1);
      return -1;
    }
    default:
      return 0;
  }
}

}  // namespace
}  // namespace zyn::memory

extern "C" {

VmCallerRecord *vm_callerid(VmCallerRecord *record) {
  record->kind = VM_CID_NONE;
  record->data = nullptr;
  if (vmg()->debug_flags & VM_DEBUG_CALLERIDTB) address_list(record);
  else label(record);
  return record;
}

int32_t vm_cid_line(const VmCallerRecord *record, char *buffer, void **cursor) {
  return render(record, buffer, cursor);
}

void vm_cid_dump(const char *prefix, const VmCallerRecord *record) {
  char line[VM_CID_LINE_BYTES];
  void *cursor = nullptr;
  for (;;) {
    int32_t answer = render(record, line, &cursor);
    if (answer == 0) return;
    say("%s%s", prefix, line);
    if (answer == 1) return;
  }
}

void vm_cid_free(VmCallerRecord *record) {
  if (!record || (record->kind != VM_CID_LABEL && record->kind != VM_CID_LIST)) return;
  disown(record->data);
  record->data = reinterpret_cast<void *>(VM_CID_FREED);
}

int64_t vm_cid_init(int64_t value) { return value; }

}  // extern "C"
