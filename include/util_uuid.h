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
  int32_t external;         // nonzero: `generator` is installed, the block is a UuidExternalState
  UuidGenerator generator;
  void *pool;               // where the block came from
  uint8_t node[6];
  uint8_t reserved[10];
};
static_assert(offsetof(UuidState, counter) == 8 && offsetof(UuidState, external) == 12 &&
              offsetof(UuidState, generator) == 16 && offsetof(UuidState, pool) == 24 &&
              offsetof(UuidState, node) == 32 && sizeof(UuidState) == 48);

// The state with an external generator installed: 96 bytes, the common
// part, then the generator's two work areas (one of `work_length` bytes,
// one of `identifier_count` identifiers of 16 bytes), taken from the
// state's pool and released with it, and two words that are the
// generator's own.
struct UuidExternalState {
  UuidState base;
  void *work;
  int64_t work_length;
  uint8_t *identifiers;
  int64_t identifier_count;
  uint64_t generator_words[2];
};
static_assert(offsetof(UuidExternalState, work) == 48 && offsetof(UuidExternalState, work_length) == 56 &&
              offsetof(UuidExternalState, identifiers) == 64 &&
              offsetof(UuidExternalState, identifier_count) == 72 &&
              offsetof(UuidExternalState, generator_words) == 80 && sizeof(UuidExternalState) == 96);
constexpr int kExtensionWordUuid = 9;
constexpr uint16_t kUuidsPerTick = 1025;  // counters 0..1024 in a tick of 4096 intervals
constexpr int kUuidImageBytes = 96;
// The most either work area of an external generator may take.
constexpr int64_t kUuidMaxWorkBytes = int64_t{1} << 30;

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
// Installs an external generator: the state becomes its 96-byte form, with
// the two work areas zero-filled; what the state held carries over. A
// generator already installed is replaced and its areas released. Answers
// 0, WZ_OVERFLOW for a negative or larger than kUuidMaxWorkBytes area,
// RC_NOMEM when storage is short (the state is then as it was). Installed
// (like the release at shutdown) while no other thread makes identifiers:
// a generator runs outside the state's lock on the state it was given.
int32_t wzuuxins(UuidGenerator generator, int64_t work_length, int64_t identifier_count);
// The state's 96-byte image, the 96-byte form's fields at their offsets,
// big-endian, with the places of addresses left zero: what another process
// reads with wzuurimg to go on from where this one stopped. Answers 0, or
// RC_NOMEM when no state can be made.
int32_t wzuuwimg(uint8_t *image);
// Takes the tick, counter, clock sequence and node of an image (and the
// generator's own words when both sides have an external generator): the
// next identifier comes after the image's last, from the same node.
// Answers 0, WZ_OVERFLOW for an image no state writes (a counter above
// 1024, a tick with low bits, a clock sequence without the variant), or
// RC_NOMEM when no state can be made.
int32_t wzuurimg(const uint8_t *image);
// wzuutrm (the generator's release at shutdown) is declared in util_services.h.

}  // extern "C"
