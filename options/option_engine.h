// What the option engine's files share: the engine's blocks, storage for
// option values, the set-14 messages of a failed parse and the end of the
// process that follows them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "options_services.h"
#include "rc_common.h"
#include "rc_options.h"
#include "rc_supervisor.h"
#include "rc_util.h"
#include "output_state.h"

namespace zyn::options {

// Exit codes of a failed option parse.
constexpr int32_t kExitBadOption = 17;
constexpr int32_t kExitNoStorage = 10;

inline OptionSubBlock *sub_block() {
  OptionBlock *ob = option_block();
  return ob ? ob->sub_block : nullptr;
}

// Storage of option values and nodes. Without a running task's context it
// comes from the supervisor's general pool; a block is freed with the size
// it was asked for.
void *context_alloc(void *context, size_t bytes);  // zero-filled; null when none can be had
void context_free(void *context, void *block, size_t bytes);
// A NUL-terminated copy of `length` bytes, or null.
char *context_copy(void *context, const char *text, int32_t length);

// The table of an option id's tag (the registered host table for 0x2000).
const OptionRow *table_of(uint32_t tag, int32_t *count);
// The row of an option id, or null.
const OptionRow *row_of(uint32_t id);
// The callback block of a host or portable option, or null.
OptionCallbackBlock *callbacks_of(uint32_t id);
// Builds one zero-filled callback block per callback row into `blocks`
// (an array of `count` pointers); false when storage ran out.
bool build_callback_blocks(OptionCallbackBlock **blocks, int32_t count, const OptionCallbackRow *rows,
                           int32_t row_count);

// Writes message (14, number) with 64-bit argument words to the log.
void message(int32_t number, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0);
inline uint64_t word(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Signed decimal text of a 64-bit value into `out` (room for 22 bytes),
// NUL-terminated; its length. The formatter's %d is 32-bit and unsigned, so
// integer values are listed as text.
inline int32_t signed_decimal(int64_t v, char *out) {
  char digits[20];
  int32_t n = 0;
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m);
  int32_t o = 0;
  if (v < 0) out[o++] = '-';
  while (n) out[o++] = digits[--n];
  out[o] = '\0';
  return o;
}

// Ends the process after a failed parse: through the supervisor's shutdown
// when it runs, else straight away after the queued log lines. A code that
// is no exit status (outside 1..255) ends with exit 17 and is logged.
[[noreturn]] void end_process(int32_t code);
// Message 14.1 and exit 10.
[[noreturn]] void out_of_storage();

// Stores a text value for a host or portable option as its value-list node
// (replacing one the option had), with the value source given; message
// 14.1 and exit 10 when storage runs out.
void store_text_value(uint32_t id, uint32_t source, const char *text, int32_t length, void *context);

// A block that wyrfree frees (as values handed out in fresh memory are):
// `bytes` zero-filled bytes, or null.
void *returned_bytes(void *context, size_t bytes);

// The value-list node of an option id, or null.
OptionValueNode *find_value(uint32_t id);
// A pass-through node answering `name` (its name, or its name less "NO").
PassThroughNode *find_pass_through(const char *name, int32_t length);

// Frees the whole store: both lists, the portable callback blocks and the
// sub-block. The supervisor never needs it (the store lives as long as the
// process); a test that lays an engine out on its own blocks ends with it.
void discard_option_store();
// Frees a pass-through list with its names and values.
void free_pass_through_list(PassThroughNode *head);

// Has the memory manager read its options through the engine.
void register_memory_readers();

// Upper-cases ASCII letters in place.
void upcase(char *text, int32_t length);
bool same_caseless(const char *a, const char *b, int32_t length);

}  // namespace zyn::options
