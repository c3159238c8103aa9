// What the files of the child-process and host-task services share: the
// storage they take, the writers of the message and output vector they print
// through, and the pure steps of a child's start (argument vector, program
// search, environment), kept apart from the fork so that they can be tested
// without starting anything.
#pragma once
#include <cstddef>
#include <cstdint>

#include "children_search.h"
#include "children_services.h"
#include "memory_pool.h"

struct OutputSpool;

// The records behind the block's lists (declared in children_services.h).
// Host task record (one per wzhstcm), on the block's task list, newest first.
struct HostTask {
  int32_t state;  // 0 starting, 1 running, 2 ended
  int32_t name_length;
  char *name;
  char *variable;  // status variable, or null
  int32_t variable_length;
  int32_t pid;
  void *scope;     // the variable scope of the caller's REB, or null
  REB *reb;        // the caller's REB: the message context of the output copy
  TCB *owner_task; // the owner of the caller's governing environment, or null
  TCB *reb_owner;  // the task that made the caller's REB (its REB list proves the REB alive)
  int32_t output;  // read end of the child's output pipe, -1 when closed or spooled
  int32_t free_when_done;
  ECB *completion; // the child notify record's event
  int64_t owner_key;  // sequence id of the task that started it (wzclnwt)
  OutputSpool *spool; // the output read while the child runs, or null
  HostTask *next;
};

// Transaction record (one per wztrans), on the block's transaction list.
struct Transaction {
  int32_t state;  // 1 registered, 2 ended, 3-5 remote-link process, 6 completed while waited for
  int32_t name_length;
  char *name;
  char *kind;
  int32_t kind_length;
  int32_t waited_for;
  ECB completion;
  ECB *second;
  int64_t owner_key;
  Transaction *next;
};

namespace zyn::children {

// ---- Storage -----------------------------------------------------------------
// The pool of a REB, else the running task's, else the process's first pool.
MemoryPool *pool_of(REB *reb);
// The process's first pool: records that outlive the task or REB that made
// them (host tasks, transactions, notify records) come from here, so that no
// list ever points into a pool that was deleted under it.
MemoryPool *lasting_pool();
// Zero-filled storage that remembers its pool and length, so that any task
// may free it with free_block (wzfrabgt and hzfrcgt take only the address).
void *alloc_block(MemoryPool *pool, uint64_t length);
void free_block(void *block);
// A NUL-terminated copy in a block of its own; null when storage fails.
char *copy_text(MemoryPool *pool, const char *text, int32_t length);

// ---- Output through the message and output vector ------------------------------
// True while the vector exists.
bool have_message_vector();
// Message (17, number) into the log (slot 12; the host writer without it).
void log_message(int32_t number, int64_t a = 0, int64_t b = 0, int64_t c = 0);
// Message (17, number) into the log in a REB's context (slot 28).
void log_message_in(void *context, int32_t number, int64_t a = 0, int64_t b = 0);
// A formatted line into the log in a context (slot 26).
void log_line(void *context, const char *format, int64_t a = 0, int64_t b = 0);
// The main image's variables (slots 11 and 16): the scope of a REB, and a
// set; nothing happens while the vector or the slot is missing.
void *variable_scope(REB *reb);
void set_variable(void *scope, const char *name, int32_t name_length, const char *value, int32_t value_length);
// `value` as decimal text (wzbltob with the set " -*0123456789"); the text's
// length, at most `room`.
int32_t decimal_text(int64_t value, char *out, int32_t room);

// A child's output into the log line by line: "> " and the line for every
// complete line (the start carried over from earlier pieces first), a carry
// that would grow past 255 bytes written alone, and an unfinished last line
// without the prefix.
class OutputLines {
 public:
  // The most one piece holds, and the longest line written in one go.
  static constexpr int32_t kPieceBytes = 255;
  explicit OutputLines(void *context);
  // One piece of at most kPieceBytes (more are cut).
  void add(const char *bytes, size_t n);
  void finish();

 private:
  static constexpr int32_t kChunk = kPieceBytes;
  void *context_;
  char carry_[kChunk + 1];
  size_t carried_ = 0;
};

// ---- Output read while the child runs ---------------------------------------------
// Starts reading a host task's output pipe into memory while the child runs;
// null when it cannot (the pipe is then left to be read at the end).
OutputSpool *spool_output(int32_t fd);
// At the child's end: what was read and what the pipe still holds (without
// waiting) into the log, between messages 164 or 165 and 166 of set 17 as
// hzcwlog writes them; the spool is gone afterwards.
void copy_spool(void *context, const char *task_name, OutputSpool *s);
// Lets a spool go without copying; the pipe is closed.
void release_spool(OutputSpool *s);

// ---- Argument vector -------------------------------------------------------------
// Split mode: `text` (n bytes, any content) is cut into words. The words are
// written NUL-terminated into `words` (room for 2 * n + 2 bytes) and their
// addresses into `argv` (room for the blanks in the text + 3 entries),
// "-iconic" last when asked, then a null. The first word is taken as written;
// the rest follow the quote and backslash rules; an unquoted "&" is dropped.
// Answers the number of arguments.
int32_t split_words(const char *text, int32_t n, int32_t iconic, char *words, char **argv);
// Entries `split_words` needs in `argv` for a text.
int32_t split_vector_entries(const char *text, int32_t n);

// ---- Program search: children_search.h ---------------------------------------------

// ---- Environment ---------------------------------------------------------------------
// Entries the merged environment needs, with its closing null.
int32_t merged_entries(char *const *current, char *const *extra);
// Fills `out` (merged_entries of room): the current entries that no extra
// entry with a name replaces, then the extra entries, then a null.
void merge_environment(char *const *current, char *const *extra, char **out);

// ---- Start ------------------------------------------------------------------------------
// hzexec with a choice of process group: a host task's child leads a group
// of its own, so that killing the task reaches every process of its
// command (a pipeline too); other children stay in the supervisor's group.
int32_t start_child(REB *reb, const char *command, int32_t command_length, int32_t shell, const char *shell_path,
                    int32_t shell_path_length, int32_t iconic, char **extra_env, int32_t *pid, int32_t *stdin_fd,
                    int32_t *stdout_fd, ChildHandler handler, ECB **event, bool own_group);
// Signals the process group a host task's child leads (SIGTERM for a
// negative selector, else SIGKILL), or the child alone when it leads none;
// the result of kill.
int32_t kill_task_group(int32_t pid, double selector);
// A length as callers give it: the whole 32-bit count, a negative one
// meaning that the text is NUL-terminated.
int32_t counted_length(const char *text, int32_t length);

// ---- Child check -----------------------------------------------------------------------
// The waitTable pass of the child check.
void post_ended_waits();
// Puts a wait into the first empty slot of waitTable; false when all are taken.
bool take_wait_slot(ChildWait *wait);
// Empties the slot holding the wait, if one does.
void release_wait_slot(ChildWait *wait);
// True while a slot of waitTable holds a wait for the child.
bool waits_for(int32_t pid);
// Installs the SIGCHLD routine once, for a wait that relies on the child check.
void ensure_sigchld_routine();
// True once the SIGCHLD routine is installed.
bool sigchld_routine_installed();
// The code a child's end posts: the exit code, or -1 when a signal ended it.
inline int32_t end_code(int32_t status) { return (status & 0x7F) == 0 ? (status >> 8) & 0xFF : -1; }
// Hands a child that still runs, and whose record is being discarded, to the
// child check, which reaps it once it has ended.
void abandon_child(int32_t pid);
// The pass of the child check over the abandoned children.
void reap_abandoned();
// Frees a notify record that is on no list.
void free_notify(ChildNotify *record);
// The routine given to setChldHandler or hzexec, or null.
ChildHandler child_handler();

// ---- Host-task block -------------------------------------------------------------------
constexpr int32_t kTaskStarting = 0, kTaskRunning = 1, kTaskEnded = 2;
// The child of a running host task whose end has not been posted yet.
inline bool end_unseen(const HostTask *t) { return t->state == kTaskRunning && t->completion && !t->completion->posted; }
constexpr int32_t kTransRegistered = 1, kTransEnded = 2, kTransRemoteBoth = 3, kTransRemoteNoSecond = 4,
                  kTransRemoteSame = 5, kTransCompleted = 6;

// The block, made on first use; null when storage fails.
WZHTGCB *host_block();
// The block when it exists, without making it.
WZHTGCB *existing_host_block();
// Sequence id of the running task, -1 when it cannot be had.
int64_t running_owner();
// Semaphore of the block.
void block_get(WZHTGCB *b, bool exclusive);
void block_free(WZHTGCB *b);
// Unlink (when on the list) and discard a record with everything it owns.
void discard_task(WZHTGCB *b, HostTask *t);
void discard_transaction(WZHTGCB *b, Transaction *x);
// Finds by name: exact (blank padded, wzbcomp) or without regard to case.
HostTask *find_task(WZHTGCB *b, const char *name, int32_t length, bool caseless);
Transaction *find_transaction(WZHTGCB *b, const char *name, int32_t length, bool caseless);
// Every transaction in state 3 or 4 whose completion event was posted ends.
void settle_remote_transactions(WZHTGCB *b);
// The child handler of host tasks.
void childExit(void);

}  // namespace zyn::children
