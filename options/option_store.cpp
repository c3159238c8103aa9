// The option store's plumbing: where option values get their storage, how a
// row and its callback block are found from an option id, the messages of a
// failed parse and the end of the process that follows them.
#include <cstring>
#include <unistd.h>

#include "base_gcb.h"
#include "general_storage.h"
#include "options_message_vector.h"
#include "option_engine.h"
#include "rc_options.h"
#include "neighbours.h"

namespace zyn::options {

// The context argument is not used here: each block comes from general_alloc. The zero fill is
// relied on: context_copy writes no terminator, and build_callback_blocks sets only four fields.
// Null means no storage, and callers must test for it.
void *context_alloc(void *, size_t bytes) {
  void *block = general_alloc(bytes);
  if (block) memset(block, 0, bytes);
  return block;
}

// The size must be given again at release, so a caller has to keep the length it allocated with,
// for example length + 1 for a context_copy.
void context_free(void *, void *block, size_t bytes) { general_free(block, bytes); }

// Three characters take a block of four bytes, the last one left zero as the terminator. Length 0
// gives an empty string and never reads text; a negative length gives null.
char *context_copy(void *context, const char *text, int32_t length) {
  if (length < 0) return nullptr;
  char *copy = static_cast<char *>(context_alloc(context, static_cast<size_t>(length) + 1));
  if (copy && length > 0) memcpy(copy, text, static_cast<size_t>(length));
  return copy;
}

char *option_value_copy(void *context, const char *text, int32_t length) { return context_copy(context, text, length); }

// Sets the count on every path, 0 with a null table for an unknown tag. Host rows come from the
// sub-block once there is one, otherwise from the built-in table.
const OptionRow *table_of(uint32_t tag, int32_t *count) {
  OptionSubBlock *sb = sub_block();
  switch (tag & kTagMask) {
    case kTagHost:
      if (sb) {
        *count = static_cast<int32_t>(sb->host_count);
        return sb->host_table;
      }
      *count = kHostRows;
      return box_opt_table;
    case kTagPortable:
      *count = kPortableRows;
      return pkt_opt_table;
    case kTagCore:
      *count = kCoreRows;
      return cortable;
    default:
      *count = 0;
      return nullptr;
  }
}

const OptionRow *row_of(uint32_t id) {
  int32_t count = 0;
  const OptionRow *table = table_of(id, &count);
  int32_t index = static_cast<int32_t>(id & kRowMask);
  // A row number at or past the table's count gives null, so callers have to test the result.
  return table && index < count ? &table[index] : nullptr;
}

OptionCallbackBlock *callbacks_of(uint32_t id) {
  OptionBlock *ob = option_block();
  if (!ob) return nullptr;
  int32_t index = static_cast<int32_t>(id & kRowMask);
  switch (id & kTagMask) {
    case kTagHost:
      return ob->host_callbacks && index < ob->host_count ? ob->host_callbacks[index] : nullptr;
    case kTagPortable:
      return ob->portable_callbacks && index < ob->portable_count ? ob->portable_callbacks[index] : nullptr;
    default:
      return nullptr;  // core options have no routines in the host
  }
}

// Fills blocks, an array of count pointers indexed by row number, from the sparse callback rows.
// Rows numbered outside the array are passed over. On false, the blocks already built stay in the
// array.
bool build_callback_blocks(OptionCallbackBlock **blocks, int32_t count, const OptionCallbackRow *rows,
                           int32_t row_count) {
  for (int32_t k = 0; k < row_count; ++k) {
    const OptionCallbackRow &r = rows[k];
    if (r.row_index < 0 || r.row_index >= count) continue;
    auto *block = static_cast<OptionCallbackBlock *>(context_alloc(nullptr, sizeof(OptionCallbackBlock)));
    if (!block) return false;
    block->parse = r.parse;
    block->validate = r.validate;
    block->notify = r.notify;
    block->spare_routine = r.spare_routine;
    blocks[r.row_index] = block;
  }
  return true;
}

// Without a message vector, or with its slot empty, the message is dropped without a sign.
void message(int32_t number, uint64_t a, uint64_t b, uint64_t c) {
  void **slots = vector_slots();
  if (slots && slots[kMvRebMessageLog])
    reinterpret_cast<vy_reb_msg_log_fn>(slots[kMvRebMessageLog])(current_reb(), MSG_SET_SUPERVISOR, number, a, b, c);
}

void end_process(int32_t code) {
  // An exit status carries eight bits, so 256 would reach the parent as 0 and look like success.
  // Such codes are logged in full and replaced by kExitBadOption.
  if (code <= 0 || code > 255) {
    void **slots = vector_slots();
    if (slots && slots[kMvRebLog])
      reinterpret_cast<vy_reb_log_fn>(slots[kMvRebLog])(current_reb(),
                                                        "%1zAN OPTION ROUTINE FAILED WITH CODE %8x",
                                                        static_cast<uint64_t>(static_cast<uint32_t>(code)));
    code = kExitBadOption;
  }
  // When terminate is missing or comes back, control falls through to the dump and _exit, so this
  // function does not return.
  GCB *gcb = v_global_gcb_anchor;
  if (gcb && gcb->vagc && neighbours().terminate) neighbours().terminate(code);
  // No supervisor runs (a tool or a test driver): the queued lines are the
  // only account of the failure.
  dump_queue_to_stderr();
  _exit(code);
}

void out_of_storage() {
  message(MSG_NO_MEMORY);
  end_process(kExitNoStorage);
}

// The list must stay in ascending order of the low 24 key bits, because the walk stops at the
// first larger id: with nodes 2, 4 and 7, a search for 5 ends at 7.
OptionValueNode *find_value(uint32_t id) {
  OptionSubBlock *sb = sub_block();
  for (OptionValueNode *n = sb ? sb->value_head : nullptr; n; n = n->next) {
    uint32_t node_id = n->key & 0xFFFFFF;
    if (node_id == id) return n;
    if (node_id > id) break;
  }
  return nullptr;
}

PassThroughNode *find_pass_through(const char *name, int32_t length) {
  OptionSubBlock *sb = sub_block();
  for (PassThroughNode *n = sb ? sb->pass_through_head : nullptr; n; n = n->next) {
    if (n->name_length == length && same_caseless(n->name, name, length)) return n;
    // A stored name may have two more characters in front, as "--ABC" has for a search of "ABC";
    // those two are skipped without being compared.
    if (n->name_length == length + 2 && same_caseless(n->name + 2, name, length)) return n;
  }
  return nullptr;
}

void upcase(char *text, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

// Reads length bytes of both texts, so callers compare the lengths first. Only the letters a to z
// are folded.
bool same_caseless(const char *a, const char *b, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace zyn::options
