// Stand-in for the performance collector's load interface, which the code
// generator looks for in the running process: a shared library exporting
// collector_func_load and collector_func_unload. It records every call so
// that a test linking it reads them back.
#pragma once
#include <cstdint>

extern "C" {

// The collector's entries, as the code generator calls them.
void collector_func_load(const char *name, const char *alias, const char *listing, const void *code, int32_t size,
                         int32_t line_words, const void *line_table);
void collector_func_unload(const void *code);

// One recorded call: kind 'L' (load) or 'U' (unload).
struct CollectorCall {
  char kind;
  char name[64];     // the name, cut to 63 bytes ('L' only)
  char listing[256]; // the listing file name, empty when none
  const void *code;
  int32_t size;
  int32_t line_words;
};

// Copies at most `room` calls, oldest first; answers how many were made.
int32_t collector_standin_calls(CollectorCall *out, int32_t room);
void collector_standin_reset(void);

}  // extern "C"
