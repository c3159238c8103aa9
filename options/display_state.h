// What the display layer's files share: the display block, the hook table
// into the task and image managers, the log line of the current task and
// the terminal and child-process primitives of options/host/.
#pragma once
#include <cstddef>
#include <cstdint>

#include "options_display.h"

namespace zyn::options {

DisplayBlock *display();          // null before the global control block exists
const VuNeighbours &display_neighbours();

// One line to the log of the running task's REB (message-vector slot 26).
void display_log(const char *format, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0, uint64_t e = 0);

// A switch or number option as a number. Before the main image takes the
// options over, the portable options it owns (TERMINAL, DMSBATCH) are kept
// as texts only, and SYSIN is a text: a numeric get that fails reads the
// text, "OFF" giving 0, "ON" 1, a number itself, any other text 1, and
// no value at all `missing`.
double display_number_option(const char *name, double missing = 0);

// Storage of the display block's values (option copies, lists, prompt
// texts), from the general pool. Every block is kept on one list so that
// `display_release_all` (the display layer's end) gives all of it back;
// `display_free` gives one back early; null does nothing.
void *display_alloc(size_t bytes);
void display_free(void *block);
void display_release_all();
// The bytes a block from `display_alloc` can hold (at least those asked
// for); 0 for null.
size_t display_capacity(const void *block);

// A text from the display layer's storage: `length` bytes and a NUL; null
// without storage.
char *display_copy(const char *text, int32_t length);

// Forgets a shutdown notice (vu_shutdown_notice). For tests.
void forget_shutdown_notice();

// Terminal echo of standard input (host/terminal_echo.cpp): 0 when done.
int32_t terminal_echo(bool on);

// A helper program started as a child (host/helper_process.cpp). The child
// gets `descriptors[k]` as its descriptor k for k < count (-1: left as it
// is), closes every other pipe end named in `close_in_child`, starts a
// process group of its own and executes `path` with `argv`, searched along
// PATH when the path has no slash. Answers the child's process id; -1 when
// no child could be made, -2 when the child could not execute the program
// (it is reaped).
int32_t start_helper(const char *path, char *const argv[], const int32_t *descriptors, int32_t count);

// How long a request to vyb waits for the helper to take it and answer
// before the helper is given up as stalled (60 seconds); answers the limit
// it replaces. For tests.
int set_helper_wait_limit(int milliseconds);

}  // namespace zyn::options
