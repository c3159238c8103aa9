// What the communications stand-ins ZYNRIK and ZYNTOVA share with the tests
// that drive them: the request record they read (the dispatcher itself reads
// only the code and the flag byte) and the ledger in which each keeps count
// of what it was asked. Both answer whatever the request's `answer` says.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tasks_queues.h"

struct StandinCommsRequest {
  int32_t reserved0;
  int16_t code;             // byte 4: the request code
  uint8_t reserved6[7];
  uint8_t flags;            // byte 13: bit 0 keeps the manager loaded after its last use
  uint8_t reserved14[2];
  int32_t answer;           // what the module answers
  int32_t entries;          // written back: entries of the module so far
  int32_t opens;            // written back: open requests of this code so far
  int32_t closes;           // written back: close requests so far
};
static_assert(offsetof(StandinCommsRequest, code) == 4 && offsetof(StandinCommsRequest, flags) == 13);
static_assert(offsetof(StandinCommsRequest, answer) == 16 && sizeof(StandinCommsRequest) == 32);

// ZYNRIK's ledger; its entry makes it the communications anchor (vqssanc).
// It begins with the manager's queue of access methods, which the remote
// link searches by name through the anchor.
struct StandinCommsLedger {
  TaskQueue access_methods;
  char access_method[8];    // what the last entry was given
  int32_t entries;
  int32_t terminates;
  int32_t task_ends;
  int32_t resource_ends;
  int32_t opens[4];         // per open code 0..3
  int32_t closes;           // code 4
  int32_t others;           // codes 5..99
};

// A number from the environment (decimal, or hexadecimal after "0x"); the
// fallback when the variable is not set.
inline int32_t standin_env_number(const char *name, int32_t fallback) {
  const char *text = getenv(name);
  if (!text || !*text) return fallback;
  return static_cast<int32_t>(static_cast<uint32_t>(strtoul(text, nullptr, 0)));
}

// ZYNRIK as the test driver of the remote link's access method: requests of
// these codes load and enter zynrlnk, call its operation vector and unload
// it; what the driver saw comes back in the request.
constexpr int16_t kRlinkDriverInstall = 60;  // load zynrlnk, enter it, queue the AMCB under "TCP"
constexpr int16_t kRlinkDriverCall = 61;     // call operation slot `slot` with the AMCB
constexpr int16_t kRlinkDriverUnload = 62;   // withdraw the AMCB and unload zynrlnk

struct StandinRlinkRequest {
  StandinCommsRequest header;  // code at byte 4; `answer` is not used
  int32_t slot;                // kRlinkDriverCall: the slot
  uint8_t method_options;      // kRlinkDriverInstall: written into the AMCB
  uint8_t server_flags;
  uint8_t reserved38[2];
  void *owner_task;            // the connection block's owning task (1: main)
  void *amcb;                  // written back: the AMCB installed, null when none
  int32_t result;              // written back: what zynrlnk or the slot answered
  int32_t entered;             // written back: 1 when zynrlnk was entered
  char application[8];         // kRlinkDriverInstall: the connection block's application (zeros: none)
  char service[8];             // kRlinkDriverInstall: the definition's service text (blank-padded)
};
static_assert(sizeof(StandinRlinkRequest) == 80);
