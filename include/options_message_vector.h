// The message and output vector: 59 routine slots through which every
// service writes to the log and the console, and the formatter they share.
// The start-up fills the vector with the host's writers; the main image may
// replace it slot by slot through `wysxrtn`.
#pragma once
#include <cstdarg>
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

// Tokens of the main image's tokenizer (slots 1 and 2), as `wystmt` and
// the bag option parser read them. `kind` kTokenEndOfInput ends the input;
// option tokens are of kind 2 (a word), 3 (a quoted string, quotes
// included in the text) or 4 (a number); single characters such as "=",
// "(", ")", "," and ";" come as tokens of length 1.
struct StatementToken {
  const char *text;   // token text, `length` bytes
  int16_t length;
  int16_t reserved10[3];
  const char *raw;    // the token as written in the source, `length` bytes
  int16_t blanks;     // blanks before the token in the source
  int16_t kind;
  int32_t error_mark;  // a reader sets it to 1 on the token at fault
};
static_assert(offsetof(StatementToken, raw) == 16 && offsetof(StatementToken, kind) == 26);
static_assert(offsetof(StatementToken, error_mark) == 28 && sizeof(StatementToken) == 32);
constexpr int16_t kTokenEndOfInput = -69;
constexpr int16_t kTokenWord = 2;
constexpr int16_t kTokenQuoted = 3;
constexpr int16_t kTokenNumber = 4;
// Slot 1: first token of the statement; slot 2: the token after `current`.
using vy_first_token_fn = StatementToken *(*)(void *handle);
using vy_next_token_fn = StatementToken *(*)(void *handle, StatementToken *current);
// The option readers call slot 2 with a third argument, 0: (source, current, 0).
using vy_option_next_fn = StatementToken *(*)(void *source, StatementToken *current, int64_t reserved);
// Slot 3: copies a quoted token's text without its quotes into `target`
// (no terminator added); slot 4: converts a number token, 0 or non-zero.
using vy_copy_unquoted_fn = void (*)(const StatementToken *token, char *target);
using vy_token_double_fn = int32_t (*)(const StatementToken *token, double *out);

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

// The host writers of the vector.
void vvypslog(const char *format, ...);
void vvypmlog(int32_t set, int32_t number, ...);
void vvyps(const char *format, ...);
int32_t vvypmstr(char *buffer, int32_t room, int32_t set, int32_t number, ...);
void vvypsnlgh(void *reb, const char *format, ...);
void vvypsnh(void *reb, const char *format, ...);
void vvypmrlgh(void *reb, int32_t set, int32_t number, ...);
int32_t vvypmrsth(void *reb, char *buffer, int32_t room, int32_t set, int32_t number, ...);
int32_t vvypslstr(void *context, char *buffer, int32_t room, const char *format, int32_t format_length, ...);
int32_t vvypsstr(char *buffer, int32_t room, const char *format, ...);
void vvytocons(const char *format, ...);

// The common line sink: mask bit 0 the terminal, bit 1 the log queue.
void writeout(const char *text, int32_t length, int32_t mask);
// 1 when the session has no terminal, else 0.
int32_t vvchecknoterminal(void *context);
// Self-test of the host writer of slot 26; nothing in the system calls it.
void vy_tstpsl(void);

// The record a "%y" directive prints: three name parts.
struct ThreePartName {
  char first[8];           // blank-padded
  uint8_t reserved8[24];
  int16_t second_length;   // 0..32 bytes of `second`
  char second[32];
  char third[8];           // blank-padded
};
static_assert(offsetof(ThreePartName, second_length) == 32 && offsetof(ThreePartName, second) == 34 &&
              offsetof(ThreePartName, third) == 66 && sizeof(ThreePartName) == 74);

}  // extern "C"

namespace zyn {

// The supervisor's message formatter. Writes at most `room` bytes of text
// and a NUL after them (the buffer holds room + 1 bytes) and answers the
// text's length, or -1 when the text did not fit (see the formatter's file
// for every directive). `args` holds `nargs` 64-bit argument words; a
// directive that finds no word left takes 0 (an empty text for "%s").
int32_t fmt(char *out, int32_t room, const char *format, int32_t format_length, const uint64_t *args,
            int32_t nargs);
// The same with the argument words taken from a variable argument list, as
// the writers of the message and output vector pass them.
int32_t vfmt(char *out, int32_t room, const char *format, int32_t format_length, va_list args);

}  // namespace zyn
