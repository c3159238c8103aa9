// Stand-in for ZYNPOR, the socket services of destination 443: real BSD
// sockets underneath (socket_calls.cpp), a table of opaque handles
// (socket_table.cpp) and a readiness thread that posts registered ECBs
// through the task manager's external post (readiness.cpp). While loaded it
// anchors its block in word 5 of the extension block; the block's idle
// routine, which the shutdown runs through wqskidle, closes every socket
// and stops the thread. Slots the system does not call answer
// RC_NOT_AVAILABLE.
#include "module_standin.h"
#include "rc_common.h"
#include "socket_table.h"
#include "zynpor_calls.h"

namespace zyn::zynpor {
namespace {

constexpr int32_t kDestination = 443;
constexpr int kSlots = 35;
constexpr int kSocketServicesWord = 5;

void *g_vector[kVectorHeaderWords + kSlots];
SocketServicesBlock g_block;

int32_t not_available(void) { return RC_NOT_AVAILABLE; }

// The idle routine: nothing of the module stays open or running.
int32_t idle(void) {
  stop_readiness();
  close_all_rows();
  g_block.open_sockets = 0;
  return 0;
}

// Slot 1, run when the image is unloaded: idle, the block goes, and the
// destination goes back to the demand loader, so no call reaches the vector
// once the module is unmapped.
int32_t terminate(void) {
  idle();
  ExtensionBlock *x = v_global_gcb_anchor ? v_global_gcb_anchor->extension_block : nullptr;
  if (x && x->word[kSocketServicesWord] == &g_block) x->word[kSocketServicesWord] = nullptr;
  return wideprt(kDestination);
}

void put(int slot, void *routine) { g_vector[kVectorHeaderWords + slot] = routine; }

int32_t enter(void *, void *) {
  for (int slot = 1; slot < kSlots; slot++) put(slot, reinterpret_cast<void *>(&not_available));
  put(0, nullptr);
  put(1, reinterpret_cast<void *>(&terminate));
  put(2, reinterpret_cast<void *>(&wqsacpt));
  put(3, reinterpret_cast<void *>(&wqsbind));
  put(4, reinterpret_cast<void *>(&wqsclos));
  put(5, reinterpret_cast<void *>(&wqsconn));
  put(6, reinterpret_cast<void *>(&wqsdrdy));
  put(18, reinterpret_cast<void *>(&wqsgtpt));
  put(22, reinterpret_cast<void *>(&wqslist));
  put(23, reinterpret_cast<void *>(&wqsrecv));
  put(24, reinterpret_cast<void *>(&wqsrsoc));
  put(25, reinterpret_cast<void *>(&wqssend));
  put(26, reinterpret_cast<void *>(&wqssock));
  put(27, reinterpret_cast<void *>(&wqssopt));
  put(29, reinterpret_cast<void *>(&wqsureg));
  put(11, reinterpret_cast<void *>(&wqsfmsk));
  put(13, reinterpret_cast<void *>(&wqsghbn));
  put(14, reinterpret_cast<void *>(&wqsgmsk));
  put(16, reinterpret_cast<void *>(&wqsgsbn));
  put(17, reinterpret_cast<void *>(&wqsgsbp));
  put(19, reinterpret_cast<void *>(&wqshost));
  put(20, reinterpret_cast<void *>(&wqsiadr));
  put(21, reinterpret_cast<void *>(&wqsin2a));
  put(30, reinterpret_cast<void *>(&wqswrtv));
  put(31, reinterpret_cast<void *>(&wqssnow));
  put(32, reinterpret_cast<void *>(&wqswrdy));
  put(7, reinterpret_cast<void *>(&wqspeer));
  put(33, reinterpret_cast<void *>(&wqsmksk));
  put(34, reinterpret_cast<void *>(&wqsmkfd));
  int32_t rc = hiexprt(kDestination, g_vector, static_cast<PIDB *>(v_global_pidb_anchor));
  if (rc != 0) return rc;
  g_block = SocketServicesBlock{};
  g_block.idle = &idle;
  ExtensionBlock *x = v_global_gcb_anchor ? v_global_gcb_anchor->extension_block : nullptr;
  if (x) x->word[kSocketServicesWord] = &g_block;
  return 0;
}

}  // namespace

void count_post(bool failed) {
  g_block.posts++;
  if (failed) g_block.failed_posts++;
  g_block.open_sockets = open_rows();
}

}  // namespace zyn::zynpor

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNPOR = zyn_component("zynpor  ", &zyn::zynpor::enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNPOR);
