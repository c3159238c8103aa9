// Reading one message text by set and number: the built-in texts of set 14,
// the fixed text of the kernel statuses, and texts from the message files
// through each file's two record caches, decoded and transcoded to the
// session encoding. Every bound is checked against the cached 512-byte
// record and the caller's buffer, so a damaged file gives a code, never a
// read or write outside them.
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "message_state.h"
#include "neighbours.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_messages.h"
#include "rc_nls.h"
#include "rc_util.h"
#include "util_huffman.h"
#include "util_services.h"

using namespace zyn::options;

// Resolves a set and number to text through wkrread, which tries the kernel status sets, then the
// built-in table when no language is loaded, then the message files. A file read runs under a
// ReadHold: read_from_file finds the text's offset in one record, its bytes in the same or another
// record, and decodes or transcodes them into the output. A caller that passes a null text pointer
// gets the running task's own buffer, so wkinit must have made the pool first, and wktterm gives
// the buffer back. Failures after the buffer is chosen pass through one exit that zeroes the
// length and reports the message.
extern "C" const char *const bootmsgs[kBootMessages] = {
    "UNUSED MESSAGE 0",
    "UNABLE TO OBTAIN MEMORY",
    "STACK OVERFLOW DETECTED",
    "CANNOT OPEN HOST MESSAGE FILE '%s'.",
    "ERROR READING HOST MESSAGE FILE '%s'.",
    "BUS ERROR",
    "SEGMENTATION VIOLATION",
    "ILLEGAL INSTRUCTION",
    "ZYN SHUTTING DOWN DUE TO SIGNAL: %d",
    "BAD ARGUMENT TO SYSTEM CALL",
    "TRACE TRAP",
    "PAGE SPACE LOW",
    "I/O TRAP",
    "EMULATOR TRAP",
    "NESTED PROGRAM CHECKS",
    "UNKNOWN PROGRAM FAULT",
    "IN TASK [",
    "READ ACCESS VIOLATION",
    "WRITE ACCESS VIOLATION",
    "PRIVILEGED INSTRUCTION VIOLATION",
    "FPU STACK OVERFLOW",
    "ARRAY BOUNDS EXCEEDED",
    "EXCEPTION OCCURRED AT (%x)",
    "OPERATING SYSTEM ERROR %@D OCCURRED.",
    "%s",
    "UNABLE TO OPEN/READ MESSAGE FILE USING THE -MSG PATHS",
    "FILDESXX",
    "<FILE DESCRIPTOR XX>",
    "STDIN",
    "<STANDARD INPUT>",
    "STDOUT",
    "<STANDARD OUTPUT>",
    "STDERR",
    "<STANDARD ERROR>",
    "ELEMENT BEING FREED DOES NOT BELONG IN POOL",
    "ELEMENT BEING FREED CAUSES MEMORY OVERLAP",
    "%1zINVALID -RTRACELOC",
    "FILE OPENED:",
    "FILE CLOSED:",
    "FILE RENAMED:",
    "FILE DELETED:",
    "FILE REFERENCED:",
    "%1zOPTION %s REQUIRES AN ARGUMENT",
    "%1zUNRECOGNIZED ZYN OPTION NAME, %s",
    "%1zINVALID OPTION VALUE, %s FOR ZYN OPTION %s",
    "%1zOPTION VALUE FOR ZYN OPTION %s MUST CONTAIN FEWER THAN %d CHARACTERS",
    "%1zOPTION VALUE FOR ZYN OPTION %s MUST BEGIN AND END WITH PARENTHESIS",
    "%1zOPTION VALUE FOR ZYN OPTION %s MUST BE BETWEEN %d AND %d",
    "%1zOPTION VALUE %8s MUST BEGIN AND END WITH A QUOTE",
    "%1zUNKNOWN OPTION ERROR",
    "%1zTHE ZYN SYSTEM IS NOT SUPPORTED ON THIS OPERATING SYSTEM VERSION, %s.  THE REQUIRED VERSION IS %s.",
    "ZYN (%d) %s.",
    "%1z SYSTEM ABORTING WITH A CORE DUMP.",
    "%2z SYSTEM STATE HAS BEEN DUMPED.",
    "%1z SYSTEM IS TERMINATING DUE TO A SEVERE ERROR.",
    "%1z SYSTEM IS TERMINATING WITHOUT CLEANUP.",
    "%1z SYSTEM IS TERMINATING DUE TO HANG UP SIGNAL (SIGHUP)",
    "%1z SYSTEM IS TERMINATING DUE TO QUIT SIGNAL (SIGQUIT)",
    "%1z SYSTEM IS TERMINATING DUE TO CPU TIME EXCEEDED SIGNAL (SIGXCPU)",
    "%1z SYSTEM IS TERMINATING DUE TO FILE SIZE EXCEEDED SIGNAL (SIGXFSZ)",
    "%3z SYSTEM IS TERMINATING DUE TO TERMINATE SIGNAL (SIGTERM)",
    "FILE COPIED:",
    "%nERROR:  HIPATH FAILURE, %s.%n",
    "%2z %*S IS MISSING FROM CONCATENATION.",
};

namespace {

constexpr int32_t kSubstitute = 26;  // SUB, the byte a transcoder puts for a character it cannot map
// Offsets are four bytes wide, so one 512-byte record holds 128 of them.
constexpr int kTextsPerOffsetRecord = kMessageRecord / 4;

// Task message buffers: one per task, cells of a process-wide pool kept on
// a list by task.
struct TaskBuffer {
  TaskBuffer *next;
  void *task;
  char text[kMessageBuffer];
};
// Null until wkinit creates it; task_buffer then has nothing to allocate from and returns null.
MemoryPool *g_buffer_pool;
TaskBuffer *g_buffers;
constexpr uint64_t kBuffersInitial = 5;
constexpr uint64_t kBuffersExtension = 2;

// A null task and the main task share the key 1, so text read before any task runs uses the main
// task's buffer. Allocation and release must both go through this mapping, or wktterm would miss
// the buffer.
void *task_key(void *task) {
  TaskManagerBlock *t = v_global_gcb_anchor ? v_global_gcb_anchor->task_block : nullptr;
  if (!task || (t && task == t->main_task)) return reinterpret_cast<void *>(1);
  return task;
}

// Searches the list first, so a key has at most one buffer, and links a new one at the front when
// none is found. The null result becomes RC_NOMEM in wkrread.
char *task_buffer() {
  void *key = task_key(running_task());
  for (TaskBuffer *b = g_buffers; b; b = b->next)
    if (b->task == key) return b->text;
  if (!g_buffer_pool) return nullptr;
  auto *b = static_cast<TaskBuffer *>(g_buffer_pool->allocate(g_buffer_pool, sizeof(TaskBuffer), 0));
  if (!b) return nullptr;
  b->task = key;
  b->next = g_buffers;
  g_buffers = b;
  return b->text;
}

// Tests the low 11 bits, so the same eight values match in each block of 2048: set 4088 is 2048 +
// 2040 and matches, while 2039 does not.
bool kernel_status_set(int32_t set) {
  int32_t low = set & 0x7FF;
  return set >= 0 && low >= 2040 && low <= 2047;
}

// The hold on polling and the language's semaphore, kept from the file
// open to the end of the read.
struct ReadHold {
  TCB *task;
  MessageLanguage *block;
  bool semaphore;
  ReadHold(MessageLanguage *b) : task(running_task()), block(b), semaphore(false) {
    if (task) ++task->poll_hold;
    const VkNeighbours *s = message_services();
    // The flag records whether the get succeeded, so the destructor frees a semaphore this hold
    // really took. A zero magic skips the get.
    if (s && s->semaphore_get && b->semaphore.magic != 0) semaphore = s->semaphore_get(&b->semaphore, 0) == 0;
  }
  ~ReadHold() {
    const VkNeighbours *s = message_services();
    // The semaphore goes back before the poll count drops, so a poll started below does not run
    // with the language still locked.
    if (semaphore && s && s->semaphore_free) s->semaphore_free(&block->semaphore);
    // Holds nest: just the one that brings the count to zero polls, and then only if signals were
    // counted.
    if (task && task->poll_hold > 0 && --task->poll_hold == 0 && task->signal_count > 0) {
      if (neighbours().poll) neighbours().poll();
    }
  }
};

// Walks the return-code history from entry 0 to the last one. An entry that cannot be fetched is
// skipped, and an unreadable history counts as holding no memory failure.
bool history_holds_nomem() {
  int32_t last = -1;
  if (wrlstlt(&last) != 0) return false;
  for (int32_t n = 0; n <= last; ++n) {
    void *view = nullptr;
    if (wrgtlet(n, &view) != 0 || !view) continue;
    int32_t code;
    // The code sits 20 bytes into the entry; memcpy reads it without relying on alignment.
    memcpy(&code, static_cast<char *>(view) + 20, sizeof code);
    if (code == RC_NOMEM) return true;
  }
  return false;
}

// Uses the log routine of the message vector when its slot is filled, and otherwise writes the
// plain line with wurdstr, without the extra memory text.
void write_failure(int32_t set, int32_t number, bool nomem, REB *reb) {
  GCB *g = v_global_gcb_anchor;
  void **slots = g && g->message_vector ? g->message_vector->slot : nullptr;
  if (slots && slots[kMvLog]) {
    auto log = reinterpret_cast<vy_log_fn>(slots[kMvLog]);
    log("ERROR:  UNABLE TO ACCESS MESSAGE %d.%d", static_cast<int64_t>(set), static_cast<int64_t>(number));
    // Reading message 1.3 can itself run out of memory and come back here. Excluding 1.3 stops
    // that recursion after one level.
    if (nomem && !(set == 1 && number == 3)) {
      char buffer[128];
      char *text = buffer;
      int32_t length = sizeof buffer;
      if (wkrread(1, 3, &text, &length, reb) == 0) {
        // The read may fill all 128 bytes and adds no terminator, so the last byte is given up for
        // it.
        if (length > 127) length = 127;
        buffer[length < 0 ? 0 : length] = '\0';
        log("%s", buffer);
      }
    }
    return;
  }
  char line[80];
  snprintf(line, sizeof line, "ERROR:  UNABLE TO ACCESS MESSAGE %d.%d", set, number);
  wurdstr(line);
}

// Changes every SUB byte to "?".
void mark_substitutions(char *text, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (static_cast<uint8_t>(text[i]) == kSubstitute) text[i] = '?';
}

// Reads a record through one of a file's caches; the node's bytes.
int32_t cached_record(MessageFileEntry *e, MessageLanguage *b, bool offsets, int64_t record, char **data) {
  // Offset records and text records have separate lists, so reading many texts does not push out
  // the offset records. The returned pointer leads into a cache node and holds until that node is
  // reused.
  MessageCacheNode **head = offsets ? &e->offset_head : &e->text_head;
  int32_t *count = offsets ? &e->offset_count : &e->text_count;
  int64_t *last = offsets ? &e->last_offset_record : &e->last_text_record;
  // A repeat of the last record is served without wkcache, so the node's use count does not rise.
  // The head is compared too, since the remembered number alone does not prove what the node
  // holds.
  if (*last == record && *head && (*head)->record == record) {
    *data = (*head)->data;
    return 0;
  }
  MessageCacheNode *node = nullptr;
  int32_t rc = wkcache(head, count, record, &node, b);
  if (rc < 0) return RC_NOMEM;
  // A result of 1 means the node is already labelled with this record but still has no bytes for
  // it.
  if (rc == 1) {
    char *bytes = nullptr;
    if (wkgblk(e, record, &bytes) != 0) {
      // Without this reset the next lookup would find the label and return bytes that were not
      // read for it. Clearing the position mark as well makes the next wkgblk position the file
      // afresh.
      node->record = -1;
      *last = -1;
      e->last_text_record = -1;
      e->position_mark = -1;
      return WK_RECORD_NOT_READ;
    }
    // The node keeps its own copy, so the cached bytes do not depend on the buffer the read
    // service handed out.
    memcpy(node->bytes, bytes, kMessageRecord);
  }
  *last = record;
  *data = node->data;
  return 0;
}

bool needs_transcoding(int32_t encoding, int32_t session) {
  // Two-byte text is converted even in ASCII mode, so this test must come before the one for that
  // mode.
  if (encoding == kEncUcs2Be || encoding == kEncUcs2Le) return true;
  TranscodingBlock *tb = v_global_gcb_anchor ? v_global_gcb_anchor->transcoding_block : nullptr;
  if (tb && tb->ascii_mode) return false;
  return encoding != session && wztxsam(encoding, session) == 0;
}

// Steps 8 to 15 of a read from a message file, under the hold.
int32_t read_from_file(MessageLanguage *b, int32_t set, int32_t number, char *out, int32_t room, int32_t *length,
                       bool *nomem) {
  // Both indexes are used unchecked here because wkrread has already bounded the set and its file
  // number.
  MessageSetEntry &se = b->set_map[set];
  MessageFileEntry *e = &b->files[se.file];
  // A file is opened by the first read that needs it and then stays open for later ones.
  if (!e->member) {
    int32_t rc = wkopen(e, b, message_reading_reb());
    if (rc != 0) {
      *nomem = rc == RC_NOMEM || ((static_cast<uint32_t>(rc) & 0x40000000u) && history_holds_nomem());
      return WK_SET_FILE_NOT_OPENED;
    }
  }
  if (number < 1 || number > se.highest) return WK_NUMBER_OUT_OF_RANGE;
  if (se.first < 0) return WK_RECORD_NOT_READ;

  // The offset table starts at the set's first record, with a slot for number 0. With first 10 and
  // number 300, the offset is in record 10 + 2 = 12 at index 44, byte 176.
  const int64_t offset_record = se.first + number / kTextsPerOffsetRecord;
  char *offsets = nullptr;
  int32_t rc = cached_record(e, b, true, offset_record, &offsets);
  if (rc != 0) {
    *nomem = rc == RC_NOMEM;
    return rc;
  }
  const int32_t value = be32(offsets + 4 * (number % kTextsPerOffsetRecord));
  // An offset of -1 marks a number with no text; other negative values are treated as damage.
  if (value == -1) return WK_NO_MESSAGE;
  if (value < 0) return WK_RECORD_NOT_READ;

  // Text offsets count from the end of the table, which has highest + 1 slots. With highest 299
  // and value 100, p is 1200 + 100 = 1300, so the text starts in the set's third record at byte
  // 276. The 64-bit sum keeps large values from overflowing.
  const int64_t p = 4 * (static_cast<int64_t>(se.highest) + 1) + value;
  const int64_t text_record = se.first + p / kMessageRecord;
  const int32_t at = static_cast<int32_t>(p % kMessageRecord);
  char *data = nullptr;
  // In a small set the text can follow the table within one record, and the bytes already at hand
  // serve.
  if (text_record == offset_record) {
    data = offsets;
  } else {
    rc = cached_record(e, b, false, text_record, &data);
    if (rc != 0) {
      *nomem = rc == RC_NOMEM;
      return rc;
    }
  }
  // The count and the text must lie within the record.
  if (at + 2 > kMessageRecord) return WK_RECORD_NOT_READ;
  // The sign tells the storage form: a positive count means Huffman-coded bytes, zero or less
  // means plain bytes. A count of -5 is five plain bytes.
  const int32_t c = be16(data + at);
  const int32_t bytes = c < 0 ? -c : c;
  if (bytes > room) return WK_TEXT_DOES_NOT_FIT;
  // A text may not run on into the next record: at 500 with 20 bytes it would end at 522, past
  // 512.
  if (at + 2 + bytes > kMessageRecord) return WK_RECORD_NOT_READ;
  const char *text = data + at + 2;

  TranscodingBlock *tb = v_global_gcb_anchor ? v_global_gcb_anchor->transcoding_block : nullptr;
  const int32_t session = tb ? tb->session_encoding : b->session_encoding;
  if (!needs_transcoding(se.encoding, session)) {
    if (c > 0) {
      // Goes in as the room available and comes back as the decoded length, which may exceed the
      // stored count.
      int32_t n = room;
      if (wzhuffd(text, bytes, out, &n) != 0) return WK_TEXT_DOES_NOT_FIT;
      *length = n;
    } else {
      memmove(out, text, static_cast<size_t>(bytes));
      *length = bytes;
    }
    return 0;
  }
  // Decoding and transcoding need separate buffers, so a coded text is expanded here first. One
  // that expands beyond 512 bytes is refused even when the caller has more room.
  char scratch[kMessageRecord];
  const char *source = text;
  int32_t source_length = bytes;
  if (c > 0) {
    int32_t n = sizeof scratch;
    if (wzhuffd(text, bytes, scratch, &n) != 0) return WK_TEXT_DOES_NOT_FIT;
    source = scratch;
    source_length = n;
  }
  // Encoding zero is logged, but the conversion is still attempted.
  if (se.encoding == 0) {
    GCB *g = v_global_gcb_anchor;
    void **slots = g && g->message_vector ? g->message_vector->slot : nullptr;
    if (slots && slots[kMvLog]) reinterpret_cast<vy_log_fn>(slots[kMvLog])("found message using encoding zero!!!!!");
  }
  int32_t n = room;
  rc = wk_transcode(b, source, source_length, se.encoding, out, &n, session);
  if (rc != 0) return rc;
  *length = n;
  return 0;
}

}  // namespace

extern "C" {

int32_t wkinit(void) {
  // Without a task manager there is no REB to own a language: the built-in
  // texts are all there is.
  REB *reb = message_main_reb();
  if (!reb) return 0;
  // Repeated calls keep the existing pool and go straight on to the language selection.
  if (!g_buffer_pool) {
    if (wmrpcf(&g_buffer_pool, sizeof(TaskBuffer), kBuffersInitial, kBuffersExtension, 0, reb) != 0) {
      g_buffer_pool = nullptr;
      return RC_NOMEM;
    }
  }
  return wkslang(reb);
}

// Passing null or the main task releases the buffer those two share. Text still pointed to in that
// buffer must not be used afterwards.
int32_t wktterm(void *task) {
  void *key = task_key(task);
  // Holding the address of the link lets the first buffer be unlinked in the same way as a later
  // one.
  for (TaskBuffer **at = &g_buffers; *at; at = &(*at)->next) {
    TaskBuffer *b = *at;
    if (b->task != key) continue;
    *at = b->next;
    if (g_buffer_pool) g_buffer_pool->free(g_buffer_pool, b, sizeof *b, 0);
    break;
  }
  return 0;
}

int32_t vvkread(int32_t, int32_t number, char **text, int32_t *length) {
  if (!text || !*text || !length) return WK_TEXT_DOES_NOT_FIT;
  // A number outside the table gives entry 0 instead of an error.
  const char *boot = bootmsgs[number >= 0 && number < kBootMessages ? number : 0];
  const size_t n = strlen(boot);
  // The text is copied whole or not at all, and no terminating null is added.
  if (*length < 0 || n > static_cast<size_t>(*length)) {
    *length = 0;
    return WK_TEXT_DOES_NOT_FIT;
  }
  memcpy(*text, boot, n);
  *length = static_cast<int32_t>(n);
  return 0;
}

// On entry the length is the caller's room, unless the text pointer is null; on success it is the
// text's length. The pointer is set to the task buffer only on success, and the text carries no
// terminator.
int32_t wkrread(int32_t set, int32_t number, char **text, int32_t *length, void *reb_arg) {
  if (!text || !length) return WK_TEXT_DOES_NOT_FIT;
  char *out = *text;
  int32_t room = *length;
  if (!out) {
    out = task_buffer();
    if (!out) {
      *length = 0;
      return RC_NOMEM;
    }
    room = kMessageBuffer;
  }
  if (room < 0) room = 0;
  // Without a REB the running task's language is used.
  REB *reb = reb_arg ? static_cast<REB *>(reb_arg) : message_reading_reb();

  auto failed = [&](int32_t code, bool nomem) {
    *length = 0;
    write_failure(set, number, nomem || code == RC_NOMEM, reb);
    // A message file that cannot be opened or read (cut short, damaged)
    // lost a text the run meant to show: the exit code tells it at the end.
    if (!nomem && (code == WK_SET_FILE_NOT_OPENED || code == WK_RECORD_NOT_READ)) vy_note_unreadable_message();
    return code;
  };

  // These sets need no language or file: the text is a bare string format.
  if (kernel_status_set(set)) {
    if (room < 2) return failed(WK_TEXT_DOES_NOT_FIT, false);
    memcpy(out, "%s", 2);
    *length = 2;
    if (!*text) *text = out;
    return 0;
  }
  MessageLanguage *b = language_of(reb);
  if (set < 0) return failed(b && !b->set_map ? WK_NO_LANGUAGE : WK_SET_OUT_OF_RANGE, false);
  if (!b || !b->set_map) {
    // With no language loaded the built-in table can answer for one set; the rest fail here.
    if (set != kSupervisorMessageSet) return failed(WK_NO_LANGUAGE, false);
    char *target = out;
    int32_t n = room;
    int32_t rc = vvkread(set, number, &target, &n);
    if (rc != 0) return failed(rc, false);
    *length = n;
    if (!*text) *text = out;
    return 0;
  }
  if (set < 1 || set >= kMessageSets) return failed(WK_SET_OUT_OF_RANGE, false);
  const int file = b->set_map[set].file;
  if (file == 0) return failed(WK_SET_WITHOUT_FILE, false);
  // A directory that maps a set outside the file entries names no file.
  if (file < 0 || file >= kMessageFiles - 1) return failed(WK_SET_WITHOUT_FILE, false);

  bool nomem = false;
  int32_t n = 0;
  int32_t rc;
  {
    // The inner scope ends the hold before a failure is reported, since the report may read
    // message 1.3 and take a hold of its own.
    ReadHold hold(b);
    rc = read_from_file(b, set, number, out, room, &n, &nomem);
    if (rc == 0) ++b->use_count[file];
  }
  if (rc != 0) return failed(rc, nomem);
  *length = n;
  if (!*text) *text = out;
  // Upper-casing works on the finished output, so cached records keep their original case. Without
  // a GCB table just a to z change, as in 97 to 65.
  if (b->msgcase) {
    const uint8_t *upper = v_global_gcb_anchor ? v_global_gcb_anchor->upcase_table : nullptr;
    for (int32_t i = 0; i < n; ++i) {
      auto ch = static_cast<uint8_t>(out[i]);
      out[i] = static_cast<char>(upper ? upper[ch] : (ch >= 'a' && ch <= 'z' ? ch - 32 : ch));
    }
  }
  return 0;
}

// Clearing the pointer forces the task buffer, so the next such read in the same task overwrites
// this text.
int32_t wkread(int32_t set, int32_t number, char **text, int32_t *length) {
  if (!text) return WK_TEXT_DOES_NOT_FIT;
  *text = nullptr;
  return wkrread(set, number, text, length, message_reading_reb());
}

int32_t wkgblk(MessageFileEntry *e, int64_t record, char **data) {
  const VkNeighbours *s = message_services();
  auto *m = static_cast<MemberFile *>(e->member);
  if (!s || !m || record < 0) return 1;
  // The mark names the record the next read will deliver, so consecutive records need no
  // repositioning.
  if (e->position_mark != record) {
    auto *position = static_cast<XioPosition *>(e->note_buffer);
    // Records count from 0 here and from 1 in the service, so record 0 is requested as 1.
    if (s->record_position(m, static_cast<uint64_t>(record) + 1, position) != 0) return 1;
    if (s->point(m, position) != 0) return 1;
  }
  char *bytes = nullptr;
  int64_t length = 0;
  // Cleared before the read, so a failed or short read leaves no false position behind.
  e->position_mark = -1;
  if (s->read(m, &bytes, &length, nullptr) != 0 || !bytes || length != kMessageRecord) return 1;
  e->position_mark = record + 1;
  *data = bytes;
  return 0;
}

// Keeps the list in order of use, newest at the head. Returns 0 for a hit, 1 when the caller must
// fill the node, and -1 when no node could be allocated.
int32_t wkcache(MessageCacheNode **head, int32_t *count, int64_t record, MessageCacheNode **node,
                MessageLanguage *b) {
  MessageCacheNode *n = *head;
  while (n && n->record != record) n = n->next;
  if (n) {
    if (n != *head) {
      n->prev->next = n->next;
      if (n->next) n->next->prev = n->prev;
      n->prev = nullptr;
      n->next = *head;
      (*head)->prev = n;
      *head = n;
    }
    ++n->uses;
    *node = n;
    return 0;
  }
  // New nodes are allocated until the limit is reached; after that the tail node is recycled. The
  // limit must be at least 1, because recycling needs a node in the list.
  if (*count < b->cache_limit) {
    n = static_cast<MessageCacheNode *>(b->node_pool->allocate(b->node_pool, sizeof(MessageCacheNode), 0));
    if (!n) {
      *node = nullptr;
      return -1;
    }
    ++*count;
    n->prev = nullptr;
    n->next = *head;
    if (*head) (*head)->prev = n;
    *head = n;
  } else {
    n = *head;
    while (n->next) n = n->next;  // the least recently used
    if (n != *head) {
      n->prev->next = nullptr;
      n->prev = nullptr;
      n->next = *head;
      (*head)->prev = n;
      *head = n;
    }
  }
  n->uses = 1;
  n->record = record;
  n->data = n->bytes;
  *node = n;
  return 1;
}

int32_t xcodeStatToWrcode(int32_t status) {
  if (status == 0 || status == NLS_S_CONVERTED) return 0;
  if (status == NLS_S_SUBSTITUTED || status == WZ_SUBSTITUTED || status == WZ_CHARACTER_SUBSTITUTED) return 1;
  return WK_TEXT_DOES_NOT_FIT;
}

int32_t wk_transcode(MessageLanguage *b, const char *source, int32_t source_length, int32_t from, char *destination,
                     int32_t *length, int32_t to) {
  Transcoder *t = nullptr;
  bool own = false;
  // The language's ready-made transcoders all lead to its own session encoding, so another target
  // needs one opened for this call and closed after use.
  if (b && to == b->session_encoding) {
    if (from == kEncAscii) t = b->from28;
    else if (from == kEncUcs2Le) t = b->from25;
    else if (b->from_third && from == b->third_encoding) t = b->from_third;
  }
  if (!t) {
    if (wztxtri(nullptr, &t, from, to, nullptr) != 0 || !t) return WK_TEXT_DOES_NOT_FIT;
    own = true;
  }
  int64_t room = *length;
  int32_t status = vztxtr(t, source, source_length, destination, &room);
  if (own) wztxtrt(t);
  int32_t rc = xcodeStatToWrcode(status);
  if (rc == WK_TEXT_DOES_NOT_FIT || room < 0 || room > *length) {
    *length = 0;
    return WK_TEXT_DOES_NOT_FIT;
  }
  *length = static_cast<int32_t>(room);
  // Done just when the transcoder reported a substitution; otherwise a byte 26 in the text is left
  // alone.
  if (rc == 1) mark_substitutions(destination, *length);
  return 0;
}

}  // extern "C"
