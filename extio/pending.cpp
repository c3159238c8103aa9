// External-I/O entry points the start-up already calls; listed in
// include/pending.h until external file I/O is built.
//
// The host task block and its scratch buffers are real: the environment
// expansion works in them. Until the task manager gives every task a
// per-task area, the one block there is belongs to the main task, and
// hxtatcb makes it when hxtinit (still pending) has not.
#include <cstring>

#include "extio_services.h"
#include "boot_gcb.h"
#include "system_storage.h"
#include "rc_common.h"

using zyn::extio::system_alloc;
using zyn::extio::system_free;

namespace {

HostTaskBlock *g_main_block;

constexpr int32_t kSizes[6] = {kHostPathBuffer, kHostPathBuffer, kHostValueBuffer,
                               kHostValueBuffer, kHostValueBuffer, kHostValueBuffer};

}  // namespace

extern "C" {
int32_t vxinitbc(void) { return 0; }
int32_t hxinitbc(void) { return 0; }
int32_t hxtinit(void *) { return 0; }
int32_t hxinit(void) { return 0; }
int32_t vxinit(void) { return 0; }
int32_t hxinit2(void) { return 0; }
int32_t vxterm(void) { return 0; }

HostTaskBlock *hx_task_block(void *) { return g_main_block; }

int32_t hxtatcb(void *) {
  if (!g_main_block) {
    g_main_block = static_cast<HostTaskBlock *>(system_alloc(sizeof(HostTaskBlock)));
    if (!g_main_block) return RC_NOMEM;
  }
  HostTaskBlock *b = g_main_block;
  if (b->buffers[0]) return 0;
  for (int k = 0; k < 6; ++k) {
    b->sizes[k] = kSizes[k];
    b->buffers[k] = static_cast<char *>(system_alloc(static_cast<size_t>(kSizes[k])));
    if (!b->buffers[k]) {
      for (int j = 0; j < k; ++j) system_free(b->buffers[j], static_cast<size_t>(kSizes[j]));
      memset(b, 0, sizeof *b);
      return RC_NOMEM;
    }
  }
  return 0;
}

void hxtterm(void *) {
  HostTaskBlock *b = g_main_block;
  if (!b) return;
  for (int k = 0; k < 6; ++k)
    if (b->buffers[k]) system_free(b->buffers[k], static_cast<size_t>(b->sizes[k]));
  system_free(b, sizeof *b);
  g_main_block = nullptr;
}
}

// Option routines of this subsystem named by the option tables: until the
// options they serve are built they accept every value and change nothing.
#include "options_services.h"

extern "C" {
int32_t hxopt_lptype(WYR_CALLBACK *) { return 0; }
int32_t hxopt_workperms(WYR_CALLBACK *) { return 0; }
int32_t hxopt_wxdebug(WYR_CALLBACK *) { return 0; }
int32_t vx_lrecl(WYR_CALLBACK *) { return 0; }
int32_t vx_recfm(WYR_CALLBACK *) { return 0; }
}

// External I/O keeps nothing per task yet.
extern "C" {
int32_t vxtinit(void *) { return 0; }
int32_t vxtterm(void *) { return 0; }
}
