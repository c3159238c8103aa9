// Host programs for the language layer: the shell escape (one host command
// run through the user's shell and waited for) with the built-ins that change
// the supervisor process itself, and the octal parser the umask built-in
// shares.
#pragma once
#include <cstdint>

extern "C" {

constexpr int kWtblSlotWzoscmd = 312;

// Runs the host command (text, length) and waits for it. *status is set to
// 0 first and, at the end, to the command's exit code, to 128 plus the
// signal that ended it, to the error number of a failed cd, or to 2 when a
// cd directory cannot be expanded. Answers 0 when the command was handled,
// RC_NOT_AVAILABLE when XCMD is off, RC_NOMEM without storage for the copy
// of the command, WZ_NO_SHELL when no shell could be run. A null or empty
// command (blanks only) starts an interactive shell when the session has a
// terminal in the foreground.
int32_t wzoscmd(const char *command, int32_t length, int64_t *status);

// Octal text of at most four digits 0-7 into *value: 0, or RC_INVALID_VALUE
// (value untouched). An empty text gives 0 with a value of 0.
int32_t pmoct(const char *text, int32_t length, int32_t *value);

// What the host commands need of the layers above the programs: the display
// layer's mode word (3: a full-screen session that has no shell to give).
// A null entry reads as mode 0.
struct VpNeighbours {
  int32_t (*display_mode)(void);
};
void vp_set_neighbours(const VpNeighbours *services);

}  // extern "C"
