// What the outside-module stand-ins share: the module protocol (mcn_main
// from the module entry library, their component list and descriptors)
// and the image manager's export of a routine vector, reached through a stub.
#pragma once
#include "base_gcb.h"
#include "boot_images.h"
#include "boot_module_entry.h"
#include "rc_common.h"

// The component list of a module with one component, the descriptor `pcn`.
#define ZYN_STANDIN_COMPONENTS(pcn) extern "C" void *const mcn_pcns[] = {const_cast<ComponentDescriptor *>(&pcn), nullptr}

// A stand-in module's routine vector for `Destination`, `Slots` slots after
// the three header words. `reset` makes every slot answer RC_NOT_AVAILABLE
// and puts the unload routine in slot 1, which gives the destination back
// to the demand loader so that no call reaches the vector once the module
// is unmapped; the module then puts its routines and publishes the vector.
template <int32_t Destination, int Slots>
struct StandinVector {
  void *words[3 + Slots];
  static int32_t not_available() { return RC_NOT_AVAILABLE; }
  static int32_t terminate() { return wideprt(Destination); }
  void reset() {
    for (int s = 0; s < Slots; ++s) put(s, &not_available);
    put(1, &terminate);
  }
  template <typename Routine>
  void put(int slot, Routine *routine) {
    words[3 + slot] = reinterpret_cast<void *>(routine);
  }
  int32_t publish() { return hiexprt(Destination, words, static_cast<PIDB *>(v_global_pidb_anchor)); }
};
