// The message and output vector: 59 routine slots through which every
// service writes to the log and the console, and the formatter they share.
// The start-up fills the vector with the host's writers; the main image may
// replace it slot by slot through `wysxrtn`.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "base_message_vector.h"

extern "C" {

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

// Slot 30: the main image's library-name lookup. The query is an 80-byte
// member reference whose library name entry holds a blank library name,
// the owner and the library record; the routine answers 0 and puts the
// library name this owner already has for that library in the query, or
// non-zero when it has none. Only the main image fills it.
constexpr int kMvLibraryNameLookup = 30;
using vy_library_name_fn = int32_t (*)(void *query);

// Slot 46: the main image's page cipher. It transforms exactly one page
// from `source` to `target` (which may be the same) for the page number and
// direction given, and answers 0 on success. The password codes are the
// header's, unscrambled; library I/O wipes them after each call.
constexpr int kMvPageCipher = 46;
struct PageCipherRequest {
  uint64_t cipher_context;       // always 0
  int64_t page;
  int64_t page_size;
  const void *source;
  void *target;
  const void *member;            // the file's 80-byte member reference
  uint64_t zero48;
  uint32_t codes[3];             // host order
  uint8_t direction;             // 0 encipher (before a write), 1 decipher (after a read)
  uint8_t reserved69[3];
};
static_assert(sizeof(PageCipherRequest) == 72 && offsetof(PageCipherRequest, codes) == 56 &&
              offsetof(PageCipherRequest, direction) == 68);
using vy_page_cipher_fn = int32_t (*)(PageCipherRequest *request);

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
