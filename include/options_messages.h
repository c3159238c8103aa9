// Message files and message languages: the records a REB's message
// language keeps (resource slot 2), the routines that select and end a
// language and read one text by set and number, and the hook table through
// which the reader reaches external I/O and the task manager above it.
//
// All integers in the message directory and the message files are
// big-endian; both are read as fixed 512-byte records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_pool.h"
#include "tasks_tcb.h"
#include "util_transcoding.h"

extern "C" {

constexpr int kMessageRecord = 512;
constexpr int kMessageSets = 1024;
constexpr int kMessageFiles = 97;          // file entries 0 to 96; 0 is the directory
constexpr int kMessageBuffer = 510;        // a task's message buffer
constexpr int kMessageDirectoryBytes = 3212;
constexpr int kMessageDirectoryVersion = 7;
constexpr uint32_t kMessageFileMagic = 0x4D534702u;
constexpr int kMessageCacheLimit = 8;
constexpr int kMessageOpenLimit = 7;
constexpr int kBootMessages = 64;

// One node of a file's record cache, a cell of the block's node pool.
struct MessageCacheNode {
  MessageCacheNode *prev;
  MessageCacheNode *next;
  int64_t uses;
  int64_t record;          // -1 when invalid
  char *data;              // bytes
  char bytes[kMessageRecord];
};
static_assert(sizeof(MessageCacheNode) == 40 + kMessageRecord);

// One set of the set map.
struct MessageSetEntry {
  int16_t file;            // 0: the set has no file
  int16_t reserved2;
  int32_t highest;         // highest message number
  int64_t first;           // first record of the set's region
  int32_t encoding;
  int32_t reserved20;
};
static_assert(sizeof(MessageSetEntry) == 24 && offsetof(MessageSetEntry, first) == 8);

// One message file of the language.
struct MessageFileEntry {
  MessageCacheNode *offset_head;  // offset-table records, most recently used first
  int32_t offset_count;
  int32_t refused;                // 1: skipped as a file others could have changed (never opened again)
  MessageCacheNode *text_head;    // text records
  int32_t text_count;
  int32_t reserved28;
  char member_name[8];
  void *member;                   // the open member, null while closed
  int64_t last_offset_record;
  int64_t last_text_record;
  int64_t position_mark;          // the record the member is positioned at
  int16_t flags;                  // bit 0: open at selection, never closed for room
  int16_t version;
  int32_t note_size;
  void *note_buffer;
};
static_assert(sizeof(MessageFileEntry) == 88 && offsetof(MessageFileEntry, member) == 40);
constexpr int16_t kMessageFileOpenAtSelection = 1;

// The message language of a REB.
struct MessageLanguage {
  void *directory;                // the library opened as a directory
  char library[8];                // reference name, blank padded
  MessageSetEntry *set_map;       // kMessageSets entries, then the file entries
  MessageFileEntry *files;        // kMessageFiles entries
  int32_t open_files;
  int32_t msgcase;                // 1: texts are upper-cased
  int64_t use_count[kMessageFiles - 1];
  MemoryPool *pool;               // owned by the REB
  MemoryPool *node_pool;
  int32_t cache_limit;
  int32_t open_limit;
  TaskSemaphore semaphore;
  int32_t session_encoding;       // at selection
  int32_t encoding28;
  int32_t encoding25;
  int32_t third_encoding;
  Transcoder *from25;
  Transcoder *from28;
  Transcoder *from_third;
  int16_t opening_pass;
  int16_t reserved[3];
};

// What the reader needs of the layers above it, registered at start-up.
// Without a table no language can be selected; reads of set 14 still give
// the built-in texts.
struct REB;
struct DirectoryBlock;
struct FCB;
using MemberFile = FCB;
struct XioOpenRequest;
struct XioPosition;
struct XioInfo;
struct VkNeighbours {
  int32_t (*exists)(char *name, REB *reb);                                         // wxexstl
  int32_t (*assign)(char *name, REB *reb, const char *device, const char *phys, int32_t length, void *bag);
  int32_t (*deassign)(const char *name, REB *reb);                                  // wxdasgn
  int32_t (*open_directory)(DirectoryBlock **out, const char *name, REB *reb);     // wxdopen
  int32_t (*close_directory)(DirectoryBlock *dcb);                                  // wxdclos
  int32_t (*open_member)(MemberFile **out, DirectoryBlock *dcb, const char *member, int32_t length,
                         const char *type, XioOpenRequest *request);                // wxmopen
  int32_t (*info)(MemberFile *member, const char *name, void *task, int32_t flags, void *bag, XioInfo *out);
  int32_t (*record_position)(MemberFile *member, uint64_t record, XioPosition *out);  // wxr2pos
  int32_t (*point)(MemberFile *member, const XioPosition *position);                   // wxpoint
  int32_t (*read)(MemberFile *member, char **record, int64_t *length, char *cc);      // wxread
  int32_t (*close_member)(MemberFile *member);                                          // wxmclos
  TaskSemaphore *(*semaphore_init)(TaskSemaphore *semaphore);                           // wtsini
  int32_t (*semaphore_get)(TaskSemaphore *semaphore, int32_t mode);                     // vtsgt
  void (*semaphore_free)(TaskSemaphore *semaphore);                                     // vtsfr
};
void vk_set_neighbours(const VkNeighbours *services);

int32_t wkslang(REB *reb);
int32_t wkclang(REB *reb);
int32_t wkopen(MessageFileEntry *entry, MessageLanguage *block, REB *reb);
int32_t wkclose(MessageFileEntry *entry, MessageLanguage *block);
int32_t wktterm(void *task);
int32_t wkrthf(void);
int32_t wkinfo(int32_t set, int32_t *highest);
int32_t wkread(int32_t set, int32_t number, char **text, int32_t *length);
int32_t vvkread(int32_t set, int32_t number, char **text, int32_t *length);
int32_t wkgblk(MessageFileEntry *entry, int64_t record, char **data);
int32_t wkcache(MessageCacheNode **head, int32_t *count, int64_t record, MessageCacheNode **node,
                MessageLanguage *block);
int32_t wk_transcode(MessageLanguage *block, const char *source, int32_t source_length, int32_t from,
                     char *destination, int32_t *length, int32_t to);
int32_t xcodeStatToWrcode(int32_t status);

// The 64 built-in texts of set 14.
extern const char *const bootmsgs[kBootMessages];

}  // extern "C"
