// Options, configuration, messages and return codes (subsystem 5): the entry
// points other subsystems call.
#pragma once
#include <cstddef>
#include <cstdint>
#include "base_option_block.h"
#include "rc_common.h"
#include "rc_options.h"
#include "rc_rclist.h"
#include "qkrn.h"

extern "C" {

struct HostFileHandle;
struct HostFileIdentity;
struct HostFileInfo;

// The external-I/O host primitives and the supervisor's services that the
// start-up configuration uses (configuration files, paths, the pager), and
// the installation root. Filled by the supervisor; without the table no
// path is expanded, no file is read and the root is the shipped one.
struct VyHostServices {
  int32_t (*expand_path)(const char *text, int32_t length, char **expanded, int32_t *expanded_length, void *task);
  void (*expand_path_free)(char *expanded, int32_t length, void *task);
  int32_t (*build_path)(const char *directory, int32_t directory_length, const char *name, int32_t name_length,
                        const char *extension, int32_t extension_length, char **result, int32_t *result_length,
                        void *task);
  int32_t (*split_path)(const char *path, int32_t length, char *directory, int32_t *directory_length, char *name,
                        int32_t *name_length, char *extension, int32_t *extension_length);
  int32_t (*disk_open)(HostFileHandle **handle, const char *path, int32_t path_len, uint32_t open_mode,
                       uint32_t *lock_flags);
  int32_t (*disk_close)(HostFileHandle *handle);
  int32_t (*disk_read)(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count);
  int32_t (*disk_write)(HostFileHandle *handle, const void *data, int64_t length, int64_t *count);
  int32_t (*disk_fsize)(HostFileHandle *handle, int64_t *size);
  int32_t (*disk_is_dir)(const char *path, int32_t length);
  int32_t (*disk_exist)(const char *path, int32_t length, int64_t *size);
  int32_t (*disk_unique)(const char *path, int32_t length, HostFileIdentity *identity);
  int32_t (*disk_access)(const char *path, int32_t length, int32_t kind);
  int32_t (*disk_stat)(const char *path, int32_t length, HostFileInfo *info);
  int32_t (*pipe_open)(HostFileHandle **handle, const char *command, int32_t length, uint32_t open_mode);
  int32_t (*pipe_write)(HostFileHandle *handle, const void *data, int64_t length, int64_t *count);
  int32_t (*pipe_close)(HostFileHandle *handle);
  const char *(*install_root)(void);  // hazynrt: a flag character, then the root
  void (*crash_no_traceback)(void);   // vacrash_no_tb: does not return
  int32_t (*disk_is_file)(const char *path, int32_t length);  // hx_disk_is_file
};

// What the option, output and return-code services need of the layers
// above them (task manager, library I/O, the supervisor), registered by the
// supervisor at start-up. Until then, and for a null entry, the call does
// nothing and answers 0.
struct VyNeighbours {
  void (*log_error)(const char *format, ...);  // vtlogerrmsg: the host's system log hook
  void (*timing)(void *reb, int32_t flag);     // vtptime: timing notes on or off
  int32_t (*member_edit)(void *routine);       // vcsxrtn: the main image's member-edit routine
  int32_t (*cde)(int32_t count, char **words, char *text, int32_t length);  // vacde: statement CDE
  int32_t (*rtm)(int32_t count, char **words, char *text, int32_t length);  // vartm: statement RTM
  // The option engine's: the shutdown after a failed parse (vaterm; without
  // it the process ends at once), the running task's host scratch buffers
  // for expansions (hxtatcb and the block it fills; without them nothing is
  // expanded) and the portable callback rows (pkt_cb_routines, 36 rows;
  // without them no portable option has routines).
  void (*terminate)(int32_t code);
  int32_t (*task_scratch)(void *task);
  struct HostTaskBlock *(*task_block)(void *task);
  const struct OptionCallbackRow *portable_callback_rows;
  const struct OptionCallbackRow *host_callback_rows;  // box_cb_routines, 58 rows; without them none
  const VyHostServices *host;
  void *(*task_pool)(void);  // the running task's pool (vtheap)
  // The task poll point (wtpoll), run when the saved-list routines end a
  // dispatch hold while an attention is pending; without it nothing polls.
  int32_t (*poll)(void);
  // The supervisor's crash path (vacrash), taken by a fatal error once
  // tasks run; without it, or when it returns, the fatal stop.
  void (*crash)(void);
  // The shell escape (wzoscmd), which ECHO's "cls" uses to clear the
  // screen; without it nothing is run.
  int32_t (*host_command)(const char *command, int32_t length, int64_t *status);
};
void vy_set_neighbours(const VyNeighbours *services);

// The option block and its flags (OPT_*): base_option_block.h.

// The display block is in options_display.h.
struct DisplayBlock;

int32_t vyinitbc(void);
int32_t vyinit(int32_t from_vzinit);
int32_t vyinitad(void);
int32_t vynoterm(void);
int32_t vypsync(void);
int32_t vyterm(void);
int32_t vyrterm(void);
int32_t hyrcfg(int32_t argc, char **argv);
int32_t hyr_verbose(void);
void *vyr_create_core_msg(void);
// Adds a name and value to the pass-through list the main image receives.
void vyr_add_to_core(const char *name, int32_t name_length, const char *value, int32_t value_length);
// Writes a debug listing of a hand-over record to the log.
void ex_core_msg(void *unused, void *record);
// The start-up's national-language steps: the DBCSTYPE default (the text
// and its length; *length holds the room on entry) and the establishment
// of the session locale and encoding.
int32_t hyr_get_dbcstype_default(char *text, int32_t *length);
int32_t wyrnel(void);
int32_t wrinit(void);
int32_t wrterm(void);
int32_t wkinit(void);
int32_t wkterm(void);
// After wkinit failed at start-up: the line that says why (MSG not set,
// and what replaced the installation root's zynv9.cfg; or the folder MSG
// names and what is wrong with it), written to the terminal.
void wk_explain_start_failure(void);
// The message and output service: start-up, shutdown and the main image's
// hand-over (`wtbl` slot 276).
constexpr int kWtblSlotWynever = 263;
constexpr int kWtblSlotWystmt = 275;
constexpr int kWtblSlotWysxrtn = 276;
int32_t wysxrtn(int32_t mode, void **vector);
constexpr int32_t kWysxrtnDelegate = 9;
constexpr int32_t kWysxrtnMainLog = 13;

// Host debug statements (`wtbl` slot 275): RC_UNKNOWN_STATEMENT for an unknown one.
int32_t wystmt(void *handle);
int32_t vy_whine(void *ignored, const char **name, const char *text, int32_t length);

// Return codes and substitution values.
constexpr int kWtblSlotWrgtsub = 139;
constexpr int kWtblSlotWrholds = 140;
constexpr int kWtblSlotWrmksub = 144;
int32_t wrmksub(int32_t count, ...);
int32_t wrgtsub(void *view, int32_t index, const char **address, int32_t *length);
int32_t wrholds(int32_t action);
// Per-task hooks, run by the task manager when a task starts and is deleted.
// The handle 1 stands for the main task.
int32_t wrtinit(void *task);
void wrtterm(void *task);
// The message sets of the supervisor's own texts, and of the task manager,
// child processes and host commands.
constexpr int32_t kSupervisorMessageSet = 14;
constexpr int32_t kTaskMessageSet = 17;
int32_t wkrread(int32_t set, int32_t number, char **text, int32_t *length, void *reb);
int32_t wurdstr(const char *text);
// Output the run could not give. vy_note_lost_output records the error of a
// log or terminal line that could not be written (the first one is kept);
// vy_note_unreadable_message counts a message text whose file could not be
// opened or read. vy_lost_output answers the recorded error (0: none) and
// the count; the process turns either into its exit code when it would end
// with 0 (see process_entry.cpp). vy_forget_lost_output clears both, for tests.
void vy_note_lost_output(int32_t error);
void vy_note_unreadable_message(void);
int32_t vy_lost_output(int32_t *unreadable_messages);
void vy_forget_lost_output(void);
[[noreturn]] void wynever(int32_t code, const char *module, const char *text);
// The crash path as far as the message path takes it until the supervisor's
// own exists: the lines queued for a log that never came are written to
// standard error, then the process ends with the crash path's exit code.
// `wynever` ends here, and the supervisor hands it to the memory manager for
// its fatal errors.
[[noreturn]] void vy_crash_path(void);
int32_t vuinit(void);
int32_t vuterm(void);

// ---------------------------------------------------------------------------
// Option tables. Three read-only tables of rows sorted by name (byte order,
// a name before every longer name it starts), each with a map from fixed
// option numbers to option ids. An option id is the table tag ORed with the
// row index; bits 24-31 are free for a value source.

constexpr uint32_t kTagCore = 0x1000;
constexpr uint32_t kTagHost = 0x2000;
constexpr uint32_t kTagPortable = 0x3000;
constexpr uint32_t kTagMask = 0xF000;
constexpr uint32_t kRowMask = 0x0FFF;

// Row flags. The type is exactly one of the four type bits.
constexpr uint32_t OPTF_CHAR = 0x1;
constexpr uint32_t OPTF_INT = 0x2;
constexpr uint32_t OPTF_BOOL = 0x4;
constexpr uint32_t OPTF_LONG = 0x8;
constexpr uint32_t OPTF_TYPE = 0xF;
constexpr uint32_t OPTF_ALIAS = 0x10;           // alias_target names the real row
constexpr uint32_t OPTF_ENUM = 0x20;            // the row has an enumeration list
constexpr uint32_t OPTF_RANGE = 0x40;           // minimum and maximum apply
constexpr uint32_t OPTF_WARN = 0x400;           // controlled sets and gets answer 0x601F
constexpr uint32_t OPTF_REFUSE = 0x800;         // controlled sets and gets are refused
constexpr uint32_t OPTF_IGNORE = 0x1000;        // controlled sets and gets do nothing
constexpr uint32_t OPTF_UNLISTED = 0x20000;     // left out of the verbose listing
constexpr uint32_t OPTF_PASSWORD = 0x40000;     // a secret: never listed or logged
constexpr uint32_t OPTF_NO_FORM = 0x100000;     // NO form allowed; it clears the option
constexpr uint32_t OPTF_STRIP_QUOTES = 0x200000;
constexpr uint32_t OPTF_NORMALISE = 0x400000;
constexpr uint32_t OPTF_PASS_THROUGH = 0x2000000;  // kept as text for the main image
constexpr uint32_t OPTF_EXPAND = 0x8000000;     // gets expand environment references

// One enumeration entry: a permitted word (length, text) of a character
// option, or a permitted value (value, null) of a numeric one.
struct OptionEnum {
  int64_t length_or_value;
  const char *text;
};
static_assert(sizeof(OptionEnum) == 16);

struct OptionRow {
  const char *name;            // upper case
  int32_t name_length;
  uint32_t flags;              // OPTF_*
  uint32_t alias_target;       // alias rows: option id of the real row (tag 0: this table)
  uint32_t spare20;
  uint64_t group_mask;         // carried for the main image
  uint64_t spare32;
  int32_t number_pair[2];      // carried for the main image; 0, 0 in alias rows
  int32_t enum_count;
  int32_t spare52;
  const OptionEnum *enum_list;
  const char *modules[4];      // null or an 8-character module name
  int64_t max_text_length;     // character rows: longest accepted value, 0 = no limit
  int64_t minimum;
  int64_t maximum;
  int64_t default_value;       // numeric and boolean: the value; character: default text length
  const char *default_text;    // character rows: null for none
  uint32_t fixed_number;       // table tag | number
  uint32_t spare140;
};
static_assert(offsetof(OptionRow, flags) == 12 && offsetof(OptionRow, group_mask) == 24 &&
              offsetof(OptionRow, number_pair) == 40 && offsetof(OptionRow, enum_list) == 56 &&
              offsetof(OptionRow, modules) == 64 && offsetof(OptionRow, max_text_length) == 96 &&
              offsetof(OptionRow, default_text) == 128 && offsetof(OptionRow, fixed_number) == 136 &&
              sizeof(OptionRow) == 144);

struct WYR_CALLBACK;
using OptionRoutine = int32_t (*)(WYR_CALLBACK *record);

// A row of box_cb_routines / pkt_cb_routines.
struct OptionCallbackRow {
  int32_t row_index;
  int32_t spare;
  OptionRoutine parse, validate, notify, spare_routine;
};
static_assert(sizeof(OptionCallbackRow) == 40);

// Per-option callback block, zero-filled; the first two words stay zero.
struct OptionCallbackBlock {
  void *reserved[2];
  OptionRoutine parse, validate, notify, spare_routine;
};

// An X toolkit option description (the display layer hands the table over).
struct XtOptionDesc {
  const char *option;
  const char *resource;   // null for a resource argument
  int64_t kind;           // 0 no argument (value given), 3 separate argument, 4 resource argument
  const char *value;
};

constexpr int32_t kHostRows = 102, kPortableRows = 55, kCoreRows = 357;
constexpr int32_t kHostMapSize = 116, kPortableMapSize = 76, kCoreMapSize = 363;
constexpr int32_t kHostCallbackRows = 58, kPortableCallbackRows = 38, kXtOptionRows = 24;
extern const OptionRow box_opt_table[102];
extern const OptionRow pkt_opt_table[55];
extern const OptionRow cortable[357];
extern const uint32_t box_f2vtable[116];
extern const uint32_t pkt_f2vtable[76];
extern const uint32_t cor_f2vtable[363];
extern const OptionCallbackRow box_cb_routines[58];
extern const OptionCallbackRow pkt_cb_routines[38];
extern const XtOptionDesc zynOptionTable[24];
extern const char *const vyr_defaults[3];

// Reads a path-list option (PATH): up to 256 paths and their lengths in two
// arrays that the caller frees with wyrfree; nonzero when the option cannot
// be read.
int32_t hyr_get_paths(const char *name, int32_t name_length, int32_t *count, char ***paths, int32_t **lengths);

}  // extern "C"

namespace zyn::options {
// The memory manager's option routines take the value field itself; these
// adapters reach them from a callback record.
int32_t adapted_vmo_size(WYR_CALLBACK *record);
int32_t adapted_vmo_realmemsize(WYR_CALLBACK *record);
int32_t adapted_vmo_query(WYR_CALLBACK *record);
int32_t adapted_vmo_procleave(WYR_CALLBACK *record);
int32_t adapted_vmo_sysleave(WYR_CALLBACK *record);
int32_t adapted_vmo_wmdebug(WYR_CALLBACK *record);
// A NUL-terminated copy of text in the option layer's storage, as a parse or
// validate routine of another layer hands back a value it rewrote (the
// engine frees it); null when storage ran out.
char *option_value_copy(void *context, const char *text, int32_t length);
}  // namespace zyn::options
extern "C" {

// By name (leading "$" dropped; host, portable, then core; aliases answer
// their target; never a prefix): the row index and *tag, or -1 and *tag 0.
// By fixed number (name null, `length` the number): the map of *tag's table.
int32_t vyr_get_option_index(const char *name, int32_t length, uint32_t *tag);

// ---------------------------------------------------------------------------
// Option text: the tokenizer and the number converters (`wtbl` slots).

constexpr int kWtblSlotWyrgttk = 272;
constexpr int kWtblSlotWyrst2d = 273;
constexpr int kWtblSlotWyrst2l = 274;
constexpr int kWtblSlotWyrst26 = 278;

// Where the tokenizer stands. The text is not NUL-terminated and the
// tokenizer writes into it (blanks inside parentheses).
struct TokPosition {
  char *start;
  char *current;
  char *end;
  int32_t last;       // 0x6001 before the first call, 0 after a token, 0x6010, 0x6011
  int32_t reserved;
};
struct tok_source {
  const char *token;  // null when none
  int32_t token_length;
  int32_t mode;       // kTokMainImage: the main image's tokenizer answers
  TokPosition *position;
};
constexpr int32_t kTokMainImage = 2;

int32_t wyrgttk(tok_source *source);
int32_t wyrst2l(const char *text, int32_t length, int64_t *value);
int32_t wyrst26(const char *text, int32_t length, int64_t *value);
int32_t wyrst2d(const char *text, int32_t length, double *value);

// ---------------------------------------------------------------------------
// The option engine.

// Value sources: the top byte says where a value came from.
constexpr uint32_t kSourceDefaults = 0x01000000;
constexpr uint32_t kSourceConfigFile = 0x02000000;
constexpr uint32_t kSourceCommandLine = 0x03000000;
constexpr uint32_t kSourceRunTime = 0x08000000;      // controlled
constexpr uint32_t kSourceEnvironment = 0x0B000000;  // controlled
constexpr uint32_t kSourceRestricted = 0x0E000000;   // controlled
constexpr uint32_t kSourceRunMode = 0x10000000;
constexpr uint32_t kSourceSystem = 0x20000000;
constexpr uint32_t kSourceControlled = 0x08000000;   // the bit that makes a source controlled

// The argument record of every parse, validate and notify routine.
struct WYR_CALLBACK {
  void *context;            // task context: messages and storage
  char *name;               // the row's own name, NUL-terminated
  int32_t name_length;
  int32_t reserved20;
  tok_source *tok;          // the text being parsed; a parse routine reads on
  int32_t source;
  int32_t value_length;
  union {
    char *text;             // character options
    int64_t number;         // integer, long and boolean options
  } value;
  const OptionRow *row;
  int32_t flags;            // kCallbackClearedByNo
  int32_t reserved52;
};
static_assert(offsetof(WYR_CALLBACK, tok) == 24 && offsetof(WYR_CALLBACK, value) == 40 &&
              offsetof(WYR_CALLBACK, row) == 48 && sizeof(WYR_CALLBACK) == 64);
constexpr int32_t kCallbackClearedByNo = 0x10;

// A node of the value list (host and portable values), sorted by option id.
struct OptionValueNode {
  OptionValueNode *next;
  void *context;
  uint32_t key;             // value source | option id
  int32_t text_length;
  int64_t value;            // integer, boolean, or the address of a NUL-terminated text copy
};

// A node of the pass-through list (core options and pass-through rows),
// newest first, one per option id.
struct PassThroughNode {
  PassThroughNode *next;
  char *name;               // NUL-terminated; "NO" and the name for a NO form
  int32_t name_length;
  int32_t value_length;
  char *value;              // NUL-terminated copy, or null
  uint32_t row_flags;
  uint32_t source;
  void *context;
  uint32_t option_id;
  int32_t reserved;
};

// The engine's sub-block, the record the main image receives.
struct OptionSubBlock {
  const OptionRow *host_table;
  int64_t host_count;
  OptionCallbackBlock **host_callbacks;
  int64_t constant409;
  const OptionRow *portable_table;
  int64_t portable_count;
  OptionCallbackBlock **portable_callbacks;
  int64_t constant610;
  OptionValueNode *value_head;
  PassThroughNode *pass_through_head;
  const OptionRow *core_table;
  int64_t core_count;
  const uint32_t *host_map;
  const uint32_t *portable_map;
  const uint32_t *core_map;
  int64_t host_map_size;
  int64_t portable_map_size;
  int64_t core_map_size;
};
static_assert(offsetof(OptionSubBlock, value_head) == 64 && offsetof(OptionSubBlock, pass_through_head) == 72 &&
              sizeof(OptionSubBlock) == 144);

void vyrinit(const OptionRow *host_table, int32_t host_count, const uint32_t *host_map, int32_t host_map_size);
int32_t vyrterm(void);
int32_t vyr_parse_string(const char *text, int32_t length, uint32_t source, void *context);
void vyr_normalize(char *text, int32_t length, uint32_t tag, int32_t index);
int32_t vyr_many_args(WYR_CALLBACK *record);
void vyr_clear_option(uint32_t tag, int32_t index);

// ---------------------------------------------------------------------------
// Get and set (`wtbl` slots; message and output vector words when delegated).

constexpr int kWtblSlotWyrcset = 264, kWtblSlotWyrcget = 265, kWtblSlotWyrnset = 266, kWtblSlotWyrnget = 267;
constexpr int kWtblSlotWyrfree = 268, kWtblSlotWyrcgef = 269, kWtblSlotWyrmode = 270, kWtblSlotWyrngef = 271;
constexpr int kWtblSlotWyrspin = 277, kWtblSlotWyrn6gf = 407, kWtblSlotWyrn6st = 408;
constexpr int kMvWyrcset = 39, kMvWyrn6st = 40, kMvWyrcgef = 41, kMvWyrn6gf = 42, kMvWyrfree = 43;
constexpr int kMvWyrgttk = 44, kMvWyrregc = 45, kMvRunMode = 47;

// Flags of the get and set routines.
constexpr int32_t WYR_BY_ID = 0x800;           // the number is an option id, not a fixed number
constexpr int32_t WYR_GET_MEMORY = 0x100;      // gets: the value in fresh memory (free with wyrfree)
constexpr int32_t WYR_EXPAND = 0x1000;         // gets: expand environment references
constexpr int32_t WYR_NEED_VALUE = 0x400;      // character gets: 0x8000601B without a stored value
constexpr int32_t WYR_SYSTEM_SET = 0x20000000; // sets: the system's own set (source 0x20)
constexpr int32_t kOptionFreshMemory = WYR_GET_MEMORY;  // the name the start-up uses

int32_t wyrcset(const char *name, int32_t length_or_number, int32_t spare1, int32_t spare2, int32_t flags,
                const char *value, int32_t value_length, void *context);
int32_t wyrcgef(const char *name, int32_t length, int32_t spare1, int32_t spare2, int32_t flags, char **value,
                int32_t *value_length, uint32_t *source, void *context);
int32_t wyrcget(const char *name, int32_t length, int32_t spare1, int32_t spare2, int32_t flags, char **value,
                int32_t *value_length, void *context);
int32_t wyrnset(const char *name, int32_t length, int32_t spare1, int32_t spare2, int32_t flags, double value,
                void *context);
int32_t wyrn6st(uint32_t number, int32_t flags, int64_t value, void *context);
int32_t wyrnget(const char *name, int32_t length, int32_t spare1, int32_t spare2, int32_t flags, double *value,
                void *context);
int32_t wyrngef(const char *name, int32_t length, int32_t spare1, int32_t spare2, int32_t flags, double *value,
                uint32_t *source, void *context);
int32_t wyrn6gf(uint32_t number, int32_t flags, int64_t *value, uint32_t *source, void *context);
int32_t wyrfree(void *context, char *value);
int32_t wyrspin(int32_t mode, uint32_t *session_flags);

// The record wyrregc reads.
struct OptionRegistration {
  char name[32];
  int32_t name_length;
  int32_t reserved36;
  void *reserved40[2];
  OptionRoutine parse, validate, notify, spare_routine;
};
void wyrregc(const OptionRegistration *record);

// ---------------------------------------------------------------------------
// Environment variables of the process and references to them in texts
// ("!NAME" or "$NAME").

constexpr int kWtblSlotWzosvar = 316;
constexpr int kVtblSlotHzExpandEnv = 47, kVtblSlotHzExpandEnvFree = 48, kVtblSlotVzosset = 49;
int32_t wzosvar(const char *name, int32_t name_length, char *buffer, int32_t size, int32_t *value_length);
int32_t vzosset(const char *name, int32_t name_length, const char *value, int32_t value_length);
// `length` -1: NUL-terminated. The result is NUL-terminated too.
int32_t hz_expand_env(const char *text, int32_t length, char **result, int32_t *result_length, void *spare);
void hz_expand_env_free(char *result, void *spare);

// A string vzosset gave to the environment; nodes are appended and live as
// long as the process.
struct EnvListNode {
  EnvListNode *next;
  char *string;       // "name=value", NUL-terminated
  int32_t length;     // bytes before the NUL
  int32_t reserved;
};
extern EnvListNode *envlist;

// ---------------------------------------------------------------------------
// Run mode.

constexpr int32_t kRunModeRemote = 1, kRunModeWindowing = 2, kRunModeLine = 4, kRunModeBatch = 8;
constexpr int32_t kRunModeObjectServer = 16, kRunModeNoOptions = 32;
constexpr int kVtblSlotHyrmode = 45;
int32_t wyrmode(PassThroughNode **list, int32_t *mode, PassThroughNode **decided);
int32_t turn_off(PassThroughNode **list, const char *kept, int32_t kept_length);
int32_t vyr_determine_runmode(void);
int32_t hyrmode(int32_t *mode, const char *value, int32_t value_length);

// ---------------------------------------------------------------------------
// Test options: routines a test build registers for its test options.
int32_t vyr_test_notify(WYR_CALLBACK *record);
int32_t vyr_testparse(WYR_CALLBACK *record);
int32_t vyr_testvalidate(WYR_CALLBACK *record);
int32_t vyr_dummy(void);
const char *vyr_rc2text(int32_t code);


// ---------------------------------------------------------------------------
// Return-code history of the running task. Entries are handed out as their
// public view (the address `wrgtsub` takes). Codes: 0, RC_NO_SUBSTITUTION
// (no entry with that number), RC_LIST_EMPTY, RC_ENTRIES_DROPPED (done, but
// entries had to be dropped, or the one asked for was), RC_NOT_A_LIST.
void wradle(int32_t code);
int32_t wrgtlet(int32_t n, void **view);
int32_t wrlstlt(int32_t *n);
void wrfretl(void *task);
int32_t wrgette(void *task, void **entry);
int32_t wrtcpl(void *task);

// Saved return-code lists "WRFL", owned by a REB (its resource slot 3): the
// ECBs keep one so that a poster's failure reaches the waiter.
int32_t wrinlf(void **list, int32_t reserve, void *reb);
int32_t wrclrlf(void *list);
int32_t wrfrlf(void *list);
int32_t wrcpl(int32_t code, void *list);
int32_t wrcatlt(void *list);
int32_t wrrepl(void *list, int32_t *code);
int32_t wrgtlef(void *list, int32_t n, void **view);
int32_t wrlstlf(void *list, int32_t *n);
// REB deletion hook: destroys the REB's lists.
int32_t wrrterm(void *reb);

// Kernel journal bridge: a journal object for kernel clients whose reports
// a task dumps into its current entry and history as return codes.
TKJournal *wrjnlc(TKJournal *parent, const char *name);
TKJournal *wrjnlInit(TKJournal *object);
int32_t wrjnlDumpToList(TKJournal *object, int32_t *code);

// Task end hook of the message-file service.
int32_t wktterm(void *task);

}  // extern "C"
