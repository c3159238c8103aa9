// The rtm report: a text dump of the process's storage for offline study
// (every pool with its puddles, the loaded images of the supervisor and of
// the kernel, the lakes and kernel areas, the task stacks and every block
// of the kernel and debug pools), and the debug monitor's "rtm" command
// that writes it to a connection or starts a report file. The memory
// sections come from the memory manager (memory_rtm.h); the supervisor adds
// the images and stacks, which only it can see.
#include <cstring>

#include "base_gcb.h"
#include "boot_images.h"
#include "boot_rtm.h"
#include "boot_supervisor.h"
#include "memory_rtm.h"
#include "qkrn.h"
#include "tasks_services.h"
#include "tasks_tcb.h"
#include "util_services.h"

namespace zyn::boot {
namespace {

constexpr char kImageLine[] = "%8s  %8d  %8d  --  %08lx %08lx";

int d32(uint64_t n) { return n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(n); }
unsigned long ul(uint64_t n) { return static_cast<unsigned long>(n); }
unsigned long ul(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

void blank_lines(VmLineBuffer *buffer, int n) {
  for (int i = 0; i < n; ++i) bprintf(buffer, "%s", "");
}

// The image manager's loaded list, newest first, without its last entry
// (the supervisor's own image); then the kernel's image list.
void image_lines(VmLineBuffer *buffer) {
  const GCB *g = v_global_gcb_anchor;
  for (const PIDB *p = g && g->image_block ? g->image_block->loaded : nullptr; p && p->older; p = p->older) {
    char name[9];
    memcpy(name, p->name, 8);
    name[8] = '\0';
    bprintf(buffer, kImageLine, name, d32(p->code_size), d32(p->data_size), ul(p->code_address),
            ul(p->data_address));
  }
  const TKHandle *h = Exported_TKHandle;
  for (const TKImageEntry *e = h ? h->image_list : nullptr; e && e->name; ++e) {
    char name[9] = {};
    strncpy(name, e->name, 8);
    bprintf(buffer, kImageLine, name, d32(e->code_size), d32(e->data_size), ul(e->code_address),
            ul(e->data_address));
  }
}

void stack_lines(VmLineBuffer *buffer) {
  TCB *main = vtmain();
  if (!main) return;
  const TCB *t = main;
  do {
    char name[9];
    memcpy(name, t->short_name, 8);
    name[8] = '\0';
    bprintf(buffer, "%08lx  %8d %8s", ul(t->stack_base), d32(t->stack_size), name);
    t = t->ring_next;
  } while (t && t != main);
}

// "rtm WORD": the word after the first blank, matched whole.
void rtm_command(VmLineBuffer *buffer, const char *command) {
  const char *word = command ? strchr(command, ' ') : nullptr;
  word = word ? word + 1 : "";
  const size_t n = strcspn(word, " \r\n");
  auto is = [&](const char *w) { return n == strlen(w) && memcmp(word, w, n) == 0; };
  if (is("DOIT")) rtmall(buffer, 0);
  else if (is("ONE")) rtmone(buffer);
  else if (is("TWO")) rtmtwo(buffer);
  else if (is("THREE")) rtmthree(buffer);
  else bprintf(buffer, "%s", "---DONE---");
}

}  // namespace
}  // namespace zyn::boot


using namespace zyn::boot;

extern "C" {

void rtmall(VmLineBuffer *buffer, int32_t level) {
  bprintf(buffer, "#1Id = 1 %d", static_cast<int>(wzdttme()));
  blank_lines(buffer, 4);
  bprintf(buffer, "%s", "#2Pool Summary Information");
  bprintf(buffer, "%s", "--------------------------");
  bprintf(buffer, "%s", "              Puddles ISA  OSA     Total     Alloc      Free Flags  Poolid");
  const RtmSummaries summaries = rtmpools(buffer, level);
  blank_lines(buffer, 2);
  bprintf(buffer, "%s", "#3Images loaded");
  bprintf(buffer, "%s", "---------------");
  image_lines(buffer);
  blank_lines(buffer, 2);
  bprintf(buffer, "%s", "#4Lakes");
  rtmlake(buffer, level);
  blank_lines(buffer, 2);
  bprintf(buffer, "%s", "#5Stacks");
  stack_lines(buffer);
  blank_lines(buffer, 2);
  bprintf(buffer, "%s", "#6Detailed");
  rtmdetail(buffer, level, summaries);
  bprintf(buffer, "%s", "=======end file==========");
}

void rtmstack(VmLineBuffer *buffer) { stack_lines(buffer); }

void rtmone(VmLineBuffer *buffer) { bprintf(buffer, "%s", "---one---"); }

void rtmtwo(VmLineBuffer *buffer) {
  rtm_file_to(buffer, 99);
  bprintf(buffer, "%s", "---two---");
}

void rtmthree(VmLineBuffer *buffer) {
  rtm_file_to(buffer, 0);
  bprintf(buffer, "%s", "---three---");
}

int32_t rtm_cmd(const char *command, int64_t descriptor) {
  VmLineBuffer buffer;
  buffinit(&buffer, descriptor, buffwrite);
  rtm_command(&buffer, command);
  // A connection that takes no more ends here, as every monitor reply does.
  return buffdone(&buffer) == 0 ? 1 : 0;
}

int32_t rtmwqs_cmd(const char *command, int64_t connection) {
  VmLineBuffer buffer;
  buffinit(&buffer, connection, wqswrite);
  rtm_command(&buffer, command);
  wqsdone(&buffer);
  return 1;
}

}  // extern "C"
