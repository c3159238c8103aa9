// Sign-on scripts: the script module ZYNSKALD runs the link's script with
// its control block (sign-on when the link is allocated, sign-off when it
// is severed); the terminal stays open between the two.
#include <cstring>

#include "boot_images.h"
#include "cipher.h"
#include "framing.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_common.h"
#include "script_control_block.h"
#include "script_services.h"
#include "socket_layer.h"
#include "tn3270_screen.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr char kScriptModule[9] = "ZYNSKALD";
constexpr int32_t kLoadType = 1;
void *const kCurrentTask = reinterpret_cast<void *>(1);

// Loads the script module, finds its entry point and calls it with the script and the control
// block. The pair lives on this stack frame, so it is valid only during the call.
int32_t run_module(ScriptControlBlock *block, const char *script) {
  void *use = nullptr;
  // Only a negative code is a load failure; a load without a use handle is reported as not
  // available.
  if (int32_t rc = wiloadv(&use, kScriptModule, 0, kLoadType, 0, kCurrentTask); rc < 0 || !use)
    return rc < 0 ? rc : RC_NOT_AVAILABLE;
  ComponentEntry entry = nullptr;
  int32_t rc = viidb2g(static_cast<ImageUse *>(use), &entry);
  if (rc == 0 && !entry) rc = RC_NOT_AVAILABLE;
  if (rc == 0) {
    ScriptRunPair pair{script, block};
    rc = entry(reinterpret_cast<void *>(static_cast<intptr_t>(kScriptRunFunction)), &pair);
  }
  // Reached whether or not an entry was found or the script failed, so each successful load is
  // matched by one release.
  widelet(static_cast<ImageUse *>(use), 0);
  return rc;
}

}  // namespace
}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" void clean_script(AMCB *amcb, QLNK *link) {
  if (!link) return;
  if (!amcb) amcb = link->owner;
  if (amcb && (amcb->trace_flags & kTraceCalls)) vqtdlog(amcb->trace_record, "TCP-clean_script().");
  if (SocketElement *e = link->script_element) {
    // Other pointers to the element are cleared before it is closed, so none is left dangling.
    if (amcb && amcb->current_script == e) amcb->current_script = nullptr;
    if (link->output_element == e) link->output_element = nullptr;
    vqtzclo(e);
    link->script_element = nullptr;
  }
  auto *pool = amcb ? static_cast<MemoryPool *>(amcb->pool) : nullptr;
  if (pool && link->script_block) vmfree_handler(pool, link->script_block, sizeof(ScriptControlBlock), 0);
  if (amcb && screen_of(link)) close_screen(amcb, link);
  // With the pointers cleared, a second call finds no element or block to release again.
  link->script_block = nullptr;
  TerminalLine &l = link->terminal;
  l.filled = l.consumed = l.held = 0;
  l.skipping = 0;
}

extern "C" int32_t do_script(QLNK *link, int32_t signon) {
  if (!link || !link->owner) return RC_INVALID_VALUE;
  AMCB *amcb = link->owner;
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-do_script().");
  ScriptControlBlock *block = link->script_block;
  if (!block || !link->script_text) return RC_INVALID_VALUE;
  // Exactly one of the two flags is set, whatever nonzero value `signon` has.
  block->sign_on = signon ? 1 : 0;
  block->sign_off = signon ? 0 : 1;
  if (!signon && link->script_element) link->script_element->flags |= kElementFlagScript;
  amcb->current_script = link->script_element;
  const int32_t rc = run_module(block, link->script_text);
  // A sign-on that did not fail keeps the terminal and block for the later sign-off. Otherwise
  // both go here, and `block` must not be used afterwards.
  if (rc < 0 || !signon) clean_script(amcb, link);
  amcb->current_script = nullptr;
  return vqtzcbr(amcb, link, rc);
}
