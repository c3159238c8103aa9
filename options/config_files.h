// Configuration files: reading one whole (at most once per process whatever
// name reaches it), the list of files read, and the shell quoting of words.
// Also what the start-up configuration and host option processing share:
// the path collection and the object-server mark.
#pragma once
#include <cstdint>

#include "options_services.h"

extern "C" {

// Reads a configuration file whole: 0 with its text; -1 when it was read
// before, or is skipped (with a warning) as a file that anyone but the
// caller and root could have put there or changed. A file that cannot be
// opened or read ends the process (exit code 17).
int32_t read_config(const char *path, int32_t path_length, char **text, int32_t *text_length);
int32_t config_not_been_read(const char *path, int32_t path_length);
void add_file_tolist(const char *path, int32_t path_length);
int32_t hyr_config_notify(WYR_CALLBACK *record);
int32_t quote(const char *text, int32_t length, int32_t *consumed, char *output, int32_t room, int32_t *produced);
int32_t quotev(int32_t count, char **words, char *output, int32_t room, int32_t *produced);
int32_t hyrStripQuotes(const char **text, int32_t *length);

int32_t process_options(const char *source_name, char *text, int32_t length, uint32_t source);
char *convert_path(void);
void host_nonpc_options(void);
int32_t hyr_unknown_option(const char *word, int32_t length, tok_source *tok, uint32_t source, void *context);
int32_t hyr_store_set(WYR_CALLBACK *record);
int32_t hyr_echo(WYR_CALLBACK *record);
int32_t hyr_test_notify(WYR_CALLBACK *record);
int32_t hyr_testorder(WYR_CALLBACK *record);
int32_t vv_prtopens(WYR_CALLBACK *record);
int32_t hyr_clear_path(WYR_CALLBACK *record);

// Routines of the list options, SET, LOG and PRINT, the file options,
// SYSIN and FILELOCKS.
int32_t vyr_add_path(WYR_CALLBACK *record);
int32_t vyr_handle_ins(WYR_CALLBACK *record);
int32_t vyr_insert(WYR_CALLBACK *record);
int32_t vyr_set_parse(WYR_CALLBACK *record);
int32_t vyr_log(WYR_CALLBACK *record);
int32_t vyr_print(WYR_CALLBACK *record);
int32_t hyr_expand(WYR_CALLBACK *record);
int32_t hyr_sysin(WYR_CALLBACK *record);
int32_t hc_filelocks(WYR_CALLBACK *record);

extern int32_t objectServermode;

}  // extern "C"

namespace zyn::options {

// The files read this start-up, in the order read.
struct ConfigFileNode {
  ConfigFileNode *next;
  uint64_t device;
  uint64_t inode;
  char *name;          // its own block of name_length + 1 bytes
  int32_t name_length;
  int32_t reserved;
};
ConfigFileNode *config_files();
void free_config_files();

// Moves PATH's value, when it has one, into the path collection and clears
// it; the read's code.
int32_t collect_path();
// Frees the collected PATH values and empties the collection.
void free_path_collection();

// ECHO shows its text again, as in a new process (NOECHO stops it for the
// rest of the process).
void resume_echo();

// Messages for the current task through slot 26 and slot 0.
void log_task(const char *format, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0);
void log_plain(const char *format, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0);

// The crash path without a traceback (does not return).
[[noreturn]] void crash_no_traceback();

}  // namespace zyn::options
