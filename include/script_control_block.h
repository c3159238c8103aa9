// The block a sign-on script runs with, shared by the remote link and the
// script module ZYNSKALD: the module drives the terminal only through the
// block's callbacks, and the remote link reads the flags and the
// terminal's description from it. 1,224 bytes; the positions both sides
// rely on are fixed below.
#pragma once
#include <cstddef>
#include <cstdint>

struct ScriptControlBlock;

extern "C" {
using ScriptOpen = int32_t (*)(ScriptControlBlock *block);
// Types a NUL-terminated text (the script's own line end included).
using ScriptType = int32_t (*)(ScriptControlBlock *block, const char *text);
// Waits at most `timeout` seconds (negative: the longest wait, 0: only
// looks) for the next character (then in `character`); *timed_out is 1
// when none came in time.
using ScriptRead = int32_t (*)(ScriptControlBlock *block, int32_t timeout, int32_t *timed_out);
using ScriptParameter = int32_t (*)(ScriptControlBlock *block, int32_t index, double value);
}

constexpr int32_t kScriptBlockBytes = 1224;
// The script module's entry: function code 2 runs a script.
constexpr int32_t kScriptRunFunction = 2;
struct ScriptRunPair {
  const char *script;           // NUL-terminated
  ScriptControlBlock *block;
};

struct ScriptControlBlock {
  void *amcb;                   // the access method's control block
  void *link;                   // the link being signed on
  ScriptOpen open;
  ScriptType type;
  ScriptRead read;
  ScriptParameter parameter;
  uint8_t options[16];          // the third byte: the terminal's telnet options
  uint8_t connected;
  uint8_t character;            // the character the last read gave
  uint8_t end_of_prompt;        // of the terminal; 0: line feed
  uint8_t reserved67[17];
  uint8_t sign_on;              // set before a sign-on run
  uint8_t sign_off;             // set before a sign-off run
  uint8_t reserved86[2];
  int32_t rows;                 // full-screen mode: the screen
  int32_t columns;
  int32_t cells;
  uint8_t reserved100[4];
  char *screen;                 // rows x columns characters in the host encoding
  char script_name[8];
  uint8_t reserved120[kScriptBlockBytes - 120];
};
static_assert(sizeof(ScriptControlBlock) == kScriptBlockBytes);
static_assert(offsetof(ScriptControlBlock, end_of_prompt) == 66);
static_assert(offsetof(ScriptControlBlock, sign_on) == 84 && offsetof(ScriptControlBlock, sign_off) == 85);
static_assert(offsetof(ScriptControlBlock, screen) == 104);
