// The message and output vector's layout: 59 routine slots (global control
// block word 11) through which every service writes to the log and the
// console, the calling form of each slot, and the slot numbers. The option
// layer fills the vector with the host's writers and owns its routines
// (options_message_vector.h); the layout is here, at the bottom, because
// every layer writes through the vector, the utility services and the
// memory manager included.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base_gcb.h"

extern "C" {

// Slot s is word s; there are no header words.
struct MessageVector {
  void *slot[kMessageVectorSlots];
};
static_assert(sizeof(MessageVector) == 59 * 8);

// Arguments after the fixed ones are 64-bit words handed on to the formatter.
// Slot 0 and 18: (format, ...) formats a line and writes it to the log.
using vy_log_fn = void (*)(const char *format, ...);
// Slot 12: (set, number, ...) formats message (set, number) into the log.
using vy_msg_log_fn = void (*)(int32_t set, int32_t number, ...);
// Slot 21: (buffer, room, set, number, ...) formats a message into a buffer.
using vy_msg_str_fn = int32_t (*)(char *buffer, int32_t room, int32_t set, int32_t number, ...);
// Slots 26 and 27: (REB, format, ...) as slot 0; the REB is not used by the host.
using vy_reb_log_fn = void (*)(void *reb, const char *format, ...);
// Slot 28: (REB, set, number, ...) as slot 12.
using vy_reb_msg_log_fn = void (*)(void *reb, int32_t set, int32_t number, ...);
// Slot 29: (REB, buffer, room, set, number, ...) as slot 21.
using vy_reb_msg_str_fn = int32_t (*)(void *reb, char *buffer, int32_t room, int32_t set, int32_t number, ...);
// Slot 50: (REB, kind, name, name length, &handle, 0) the object the REB
// registered under the name (kind 2: a message queue, answered as the id of
// a handle open for writing); 0 and the handle, or non-zero. Only the main
// image fills it.
using vy_find_object_fn = int32_t (*)(void *reb, int32_t kind, const char *name, int32_t name_length,
                                      int32_t *handle, int64_t reserved);
constexpr int32_t kObjectMessageQueue = 2;
// Slot 56: (context, buffer, room, format, format length, ...) counted format into a buffer.
using vy_counted_str_fn = int32_t (*)(void *context, char *buffer, int32_t room, const char *format,
                                      int32_t format_length, ...);
// Slot 57: (buffer, room, format, ...) NUL-terminated format into a buffer.
using vy_str_fn = int32_t (*)(char *buffer, int32_t room, const char *format, ...);
// Slot 58: (format, ...) the console writer.
using vy_console_fn = void (*)(const char *format, ...);

constexpr int kMvLog = 0;
constexpr int kMvFirstToken = 1;
constexpr int kMvNextToken = 2;
constexpr int kMvCopyUnquoted = 3;
constexpr int kMvTokenDouble = 4;
constexpr int kMvMemberEdit = 10;
constexpr int kMvMessageLog = 12;
constexpr int kMvPlainLog = 18;
constexpr int kMvMessageString = 21;
constexpr int kMvRebLog = 26;
constexpr int kMvRebLog2 = 27;
constexpr int kMvRebMessageLog = 28;
constexpr int kMvRebMessageString = 29;
// Words 36, 37, 48 and 49: tasks a module runs below a parent task of the
// main image's choosing (the main image fills them). Word 48: (parent task,
// REB, 8-character image name) a handle on the named image for tasks made
// under that parent with that REB, or null; word 49: (task record, &task)
// makes and starts the task the record describes, 0 or a code; word 36:
// (handle) gives a handle of word 48 back; word 37: a task end exit for
// such tasks, set as their second end exit.
constexpr int kMvTaskEntryRelease = 36;
constexpr int kMvTaskEndExit = 37;
constexpr int kMvTaskEntry = 48;
constexpr int kMvTaskCreate = 49;
struct MvTaskRecord {
  void *parent;
  char name[8];
  char title[32];       // blank padded
  int32_t kind;         // 18
  int32_t flags;        // 2
  void *entry;          // a handle of word 48
  void *end_ecb;        // posted with the end code when the task ends
  uint8_t reserved[48];
};
static_assert(sizeof(MvTaskRecord) == 120 && offsetof(MvTaskRecord, entry) == 56 &&
              offsetof(MvTaskRecord, end_ecb) == 64);
using vy_task_entry_fn = void *(*)(void *parent, void *reb, const char *name);
using vy_task_create_fn = int32_t (*)(MvTaskRecord *record, void **task);
using vy_task_entry_release_fn = void (*)(void *entry);
constexpr int kMvFindObject = 50;
// Words 51 to 54: the main image's registry (open a key, a value's size,
// read a value, close the key); word 55: its catalog vector, whose words
// 6, 0 and 9 open an entry by name and type, read its next record and close
// it, and whose word 11 is non-null while the catalog is there.
constexpr int kMvRegistryOpen = 51;
constexpr int kMvRegistryQuery = 52;
constexpr int kMvRegistryRead = 53;
constexpr int kMvRegistryClose = 54;
constexpr int kMvCatalog = 55;
constexpr int kCatalogVectorRead = 0, kCatalogVectorOpen = 6, kCatalogVectorClose = 9;
constexpr int kCatalogVectorPresent = 11, kCatalogVectorWords = 12;
constexpr int kMvCountedString = 56;
constexpr int kMvString = 57;
constexpr int kMvConsole = 58;

}  // extern "C"
