// What the communications stand-ins ZYNRIK and ZYNTOVA share with the tests
// that drive them: the request record they read (the dispatcher itself reads
// only the code and the flag byte) and the ledger in which each keeps count
// of what it was asked. Both answer whatever the request's `answer` says.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
struct StandinCommsLedger {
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
