// Time-based (version 1) UUIDs made by the supervisor for modules, their
// 36-character text, and the per-process generator state behind them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rc_util.h"

extern "C" {

struct UuidState;
// An external generator fills the UUID and answers 0, or a return code after
// which the internal generator makes it instead.
typedef int32_t (*UuidGenerator)(UuidState *state, uint8_t *uuid);

// The generator state, one per process, anchored in word 9 of the
// per-process extension block. `last_tick` is the last timestamp used with
// its low 12 bits clear and `counter` the identifiers already made in it
// (0..1024). `node` and `clock_sequence` are fixed when the state is made:
// the node from the host name and process id, the clock sequence random
// (its top two bits hold the variant), so that neither two hosts nor two
// processes nor a clock set back repeat an identifier.
struct UuidState {
  uint64_t last_tick;
  uint16_t counter;
  uint16_t clock_sequence;  // bytes 8 and 9 of every identifier
  int32_t external;         // nonzero: `generator` is installed
  UuidGenerator generator;
  void *pool;               // where the block came from
  uint8_t node[6];
  uint8_t reserved[10];
};
static_assert(offsetof(UuidState, counter) == 8 && offsetof(UuidState, external) == 12 &&
              offsetof(UuidState, generator) == 16 && offsetof(UuidState, pool) == 24 &&
              offsetof(UuidState, node) == 32 && sizeof(UuidState) == 48);
constexpr int kExtensionWordUuid = 9;
constexpr uint16_t kUuidsPerTick = 1025;  // counters 0..1024 in a tick of 4096 intervals

// Fills 16 bytes; answers 0 (made by an external generator),
// WZ_UUID_INTERNAL, WZ_UUID_INTERNAL | RC_HISTORY_BIT (the external generator
// failed) or RC_NOMEM (no state, nothing made).              wtbl 336
int32_t wzuuicr(uint8_t *uuid);
// Writes the 36-character text, upper-case, no terminator; answers 0.   wtbl 337
int32_t wzuuits(const uint8_t *uuid, char *text);
// Reads 36 characters into 16 bytes; answers 0. A group holding a
// character that is not a hexadecimal digit reads as zero bytes.  wtbl 359
int32_t wzuusti(const char *text, uint8_t *uuid);
// The node and clock-sequence step of wzuuicr: runs the external generator
// when one is installed, else writes bytes 8 to 15; answers as wzuuicr
// (RC_NOMEM when no state can be made).
int32_t wzuuign(uint8_t *uuid);
// wzuutrm (the generator's release at shutdown) is declared in util_services.h.

}  // extern "C"
