// Reading and changing options at run time: text and numeric gets and sets
// by name, option id or fixed number, freeing returned values, registering
// routines for an option, and the output-mode bits of a session record.
// Sets are parsed by the option engine with a run-time value source; once
// the main image has taken the options over, every routine forwards to the
// main image's routine in the message and output vector.
#include <cmath>
#include <cstring>

#include "memory_services.h"
#include "options_message_vector.h"
#include "option_engine.h"
#include "rc_options.h"
#include "util_services.h"

using namespace zyn::options;

namespace {

// The flag is read afresh on each call, so a routine starts forwarding as soon as the main image
// has taken the options over.
bool delegated() { return option_flags() & OPT_DELEGATED; }

// The slot is cast without a check, so F must be the exact type of the routine kept at that word.
// A null result, from a missing vector or an empty slot, makes the callers carry on with their own
// local code.
template <typename F>
F main_routine(int word) {
  void **slots = vector_slots();
  return slots ? reinterpret_cast<F>(slots[word]) : nullptr;
}

// The option a get or set names: by name (an unknown name starting with NO
// is looked up without it when `allow_no`), or by id or fixed number.
struct Named {
  // Meaningful only together with a row. Callers test row, because a failed lookup leaves id at 0
  // and an id can also be built for which row_of finds nothing.
  uint32_t id = 0;
  const OptionRow *row = nullptr;  // null: no table knows the name
};

// The lookup runs on an upper-cased copy, so the caller's text is never changed. An empty name, or
// one longer than 256 bytes, counts as unknown, which also keeps the copy inside its buffer.
Named by_name(const char *name, int32_t length, bool allow_no) {
  Named n;
  if (!name || length <= 0) return n;
  char upper[260];
  if (length > 256) return n;
  memcpy(upper, name, static_cast<size_t>(length));
  upcase(upper, length);
  uint32_t tag = 0;
  int32_t index = vyr_get_option_index(upper, length, &tag);
  // The whole name is tried first, so an option whose own name begins with NO is found as itself.
  // The length test leaves at least one character after the prefix.
  if (index < 0 && allow_no && length > 2 && upper[0] == 'N' && upper[1] == 'O')
    index = vyr_get_option_index(upper + 2, length - 2, &tag);
  if (index < 0) return n;
  // An id is the table tag in the high bits joined with the row index in the low ones; row_of,
  // find_value and the kTagMask tests rely on this layout.
  n.id = tag | static_cast<uint32_t>(index);
  n.row = row_of(n.id);
  return n;
}

// With WYR_BY_ID the number already holds tag and row index, and both are taken as they are.
// Otherwise its low part is a fixed number, which the index lookup turns into a row; a null name
// is what asks for that kind of lookup.
Named by_number(uint32_t number, int32_t flags) {
  Named n;
  uint32_t tag = number & kTagMask;
  int32_t index;
  if (flags & WYR_BY_ID)
    index = static_cast<int32_t>(number & kRowMask);
  else
    index = vyr_get_option_index(nullptr, static_cast<int32_t>(number & kRowMask), &tag);
  if (index < 0) return n;
  n.id = tag | static_cast<uint32_t>(index);
  n.row = row_of(n.id);
  return n;
}

uint32_t set_source(int32_t flags) { return (flags & WYR_SYSTEM_SET) ? kSourceSystem : kSourceRunTime; }

// Parses "name" or "name value" built in the context's pool.
int32_t parse_set(const char *name, int32_t name_length, const char *value, int32_t value_length, uint32_t source,
                  void *context) {
  // The blank is counted only when there is a value: a 4-byte name with a 3-byte value gives 4 + 1
  // + 3 = 8, and 9 bytes are asked for. The last byte stays zero from the allocation and ends the
  // text.
  int32_t total = name_length + (value ? 1 + value_length : 0);
  char *text = static_cast<char *>(context_alloc(context, static_cast<size_t>(total) + 1));
  // Does not return, so a set that finds no storage ends the process instead of giving the caller
  // a code.
  if (!text) out_of_storage();
  memcpy(text, name, static_cast<size_t>(name_length));
  if (value) {
    text[name_length] = ' ';
    memcpy(text + name_length + 1, value, static_cast<size_t>(value_length));
  }
  int32_t rc = vyr_parse_string(text, total, source, context);
  // The size must be the one asked for above, since context_free takes it from the caller. The
  // text is gone after this, so only the result code outlives the parse.
  context_free(context, text, static_cast<size_t>(total) + 1);
  return rc;
}

// Blocks handed out with WYR_GET_MEMORY carry their size and a mark, so
// that wyrfree frees them exactly and leaves other pointers alone.
struct ReturnedHeader {
  // Tested by wyrfree before it believes the length beside it, and cleared when the block is
  // freed.
  uint32_t mark;
  int32_t length;  // text bytes; the block holds length + 1 after the header
};
constexpr uint32_t kReturnedMark = 0x57595246;  // "WYRF"

// Puts the header in front of the text and returns the address just behind it. For 5 bytes of text
// the block is 8 + 5 + 1 = 14 bytes, and the zero fill supplies the closing NUL. Returns null when
// storage runs out, which deliver reports as RC_NOMEM.
char *returned_block(void *context, const char *text, int32_t length) {
  auto *h = static_cast<ReturnedHeader *>(context_alloc(context, sizeof(ReturnedHeader) + length + 1));
  if (!h) return nullptr;
  h->mark = kReturnedMark;
  h->length = length;
  char *out = reinterpret_cast<char *>(h + 1);
  if (length > 0) memcpy(out, text, static_cast<size_t>(length));
  return out;
}

// The row's default as text: decimal digits, ON/OFF or the default text.
int32_t format_default(const OptionRow &row, const OptionValueNode *node, char *digits, const char **text,
                       int32_t *length) {
  // With a node its value is used, without one the row's default. The resulting text is borrowed
  // from the node, the row or the caller's digits buffer, so it must be used while that lives and
  // must not be freed. The digits buffer needs room for 22 bytes.
  switch (row.flags & OPTF_TYPE) {
    case OPTF_CHAR:
      // A character node keeps the address of its text in the integer field value. For the
      // default, the row's default_value is not a number but the length of default_text.
      if (node) {
        *text = reinterpret_cast<const char *>(node->value);
        *length = node->text_length;
      } else {
        *text = row.default_text;
        *length = row.default_text ? static_cast<int32_t>(row.default_value) : 0;
      }
      return 0;
    case OPTF_INT:
    case OPTF_LONG: {
      *length = signed_decimal(node ? node->value : row.default_value, digits);
      *text = digits;
      return 0;
    }
    case OPTF_BOOL: {
      bool on = node ? node->value != 0 : row.default_value != 0;
      *text = on ? "ON" : "OFF";
      *length = on ? 2 : 3;
      return 0;
    }
    // A row of no known type means the option table itself is unusable, so the process ends here
    // and the outputs are never left unset.
    default:
      message(MSG_OPTION_ERROR);
      end_process(kExitBadOption);
  }
}

// Hands a text to the caller: expanded when asked, into fresh memory or the
// caller's buffer (`with_nul`: the buffer must hold the NUL too).
int32_t deliver(const char *text, int32_t length, bool expand, int32_t flags, char **value, int32_t *value_length,
                bool with_nul, void *context) {
  // Stays null unless expansion took place, which is how the end of the routine knows whether
  // there is something to free.
  char *expanded = nullptr;
  int32_t expanded_length = 0;
  // Expansion comes before the size check, because the caller's buffer has to hold the expanded
  // text, which can be longer or shorter than the stored one.
  if (expand && length > 0) {
    int32_t rc = hz_expand_env(text, length, &expanded, &expanded_length, nullptr);
    if (rc != 0) {
      *value_length = 0;
      if (flags & WYR_GET_MEMORY) *value = nullptr;
      return rc;
    }
    text = expanded;
    length = expanded_length;
  }
  int32_t rc = 0;
  // Tested before the buffer is looked at, so an empty text succeeds even with no buffer. Nothing
  // is written to a caller's buffer then, not even a NUL; the zero length is the only sign.
  if (length == 0) {
    *value_length = 0;
    if (flags & WYR_GET_MEMORY) *value = nullptr;
  } else if (flags & WYR_GET_MEMORY) {
    *value = returned_block(context, text, length);
    *value_length = *value ? length : 0;
    if (!*value) rc = RC_NOMEM;
  } else if (!*value || *value_length < length + (with_nul ? 1 : 0)) {
    *value_length = 0;
    // On entry value_length is the buffer's size, on return the text's length. It has just been
    // set to 0, so a caller that tries again must set the size anew. Five bytes of text fit a
    // buffer of 5 without the NUL but need 6 with it.
    rc = RC_OPTION_BUFFER_SMALL;
  } else {
    memcpy(*value, text, static_cast<size_t>(length));
    if (with_nul) (*value)[length] = '\0';
    *value_length = length;
  }
  // Freed only now because text points into it until the copy is made; the branches above set rc
  // and fall through to here instead of returning.
  if (expanded) hz_expand_env_free(expanded, nullptr);
  return rc;
}

// True when `name` is the row's own name or its NO form.
bool same_caseless_name(const char *name, int32_t length, const OptionRow *row) {
  // The lengths are compared first, so a shorter name is never read past its end and a mere prefix
  // does not match.
  if (length == row->name_length && same_caseless(name, row->name, length)) return true;
  return length == row->name_length + 2 && same_caseless(name, "NO", 2) &&
         same_caseless(name + 2, row->name, row->name_length);
}

int32_t text_get(const Named &n, const char *name, int32_t length, int32_t flags, char **value,
                 int32_t *value_length, uint32_t *source, void *context) {
  const OptionRow *row = n.row;
  // Refusal is tested before the ignore flag, so a row with both is refused. An ignored option
  // answers success with an empty text and leaves source untouched.
  if (row && (row->flags & OPTF_REFUSE)) return RC_OPTION_REFUSED;
  if (row && (row->flags & OPTF_IGNORE)) {
    *value_length = 0;
    if (flags & WYR_GET_MEMORY) *value = nullptr;
    return 0;
  }
  // Decides where the value is looked for: in the value list, or among the pass-through nodes for
  // core options, pass-through rows and names that no table knows.
  bool value_list = row && (n.id & kTagMask) != kTagCore && !(row->flags & OPTF_PASS_THROUGH);
  if (!value_list) {
    // A get by number brings no name, so the row's own is used; wyrcgef has already turned away a
    // number without a row.
    if (!name) {
      name = row ? row->name : nullptr;
      length = row ? row->name_length : 0;
    }
    PassThroughNode *node = name ? find_pass_through(name, length) : nullptr;
    // The text is kept under the option's own name: a name that stands for
    // it (an alias) reads the option's node.
    if (!node && row && name && !same_caseless_name(name, length, row))
      node = find_pass_through(row->name, row->name_length);
    if (node) {
      if (source) *source = node->source;
      if (row && (row->flags & OPTF_TYPE) == OPTF_BOOL) {
        // A switch kept as a pass-through node has its state in its name: a leading NO means OFF.
        // NOTES is the exception, as its first two letters belong to the name, so NOTES reads as
        // ON, while NONOTES has 7 letters and reads as OFF.
        bool off = node->name_length >= 2 && same_caseless(node->name, "NO", 2) &&
                   !(node->name_length == 5 && same_caseless(node->name, "NOTES", 5));
        return deliver(off ? "OFF" : "ON", off ? 3 : 2, false, flags, value, value_length, true, context);
      }
      // Either the caller's flag or the row's own is enough to have the text expanded.
      bool expand = (flags & WYR_EXPAND) || (row && (row->flags & OPTF_EXPAND));
      return deliver(node->value, node->value ? node->value_length : 0, expand, flags, value, value_length, true,
                     context);
    }
    // Past this point row is not null, which the default formatting below depends on.
    if (!row) {
      *value_length = 0;
      if (flags & WYR_GET_MEMORY) *value = nullptr;
      return RC_OPTION_UNKNOWN;
    }
  }
  // A core or pass-through option without a node arrives here too and is answered from its row's
  // default.
  OptionValueNode *node = value_list ? find_value(n.id) : nullptr;
  if (!node && (flags & WYR_NEED_VALUE)) return RC_OPTION_NO_VALUE;
  // The top byte of a node's key is the value source. It is stored before delivery, so the caller
  // has it even when the buffer proves too small.
  if (source) *source = node ? (node->key & 0xFF000000u) : kSourceDefaults;
  char digits[24];
  const char *text = nullptr;
  int32_t text_length = 0;
  format_default(*row, node, digits, &text, &text_length);
  bool expand = (flags & WYR_EXPAND) || (row->flags & OPTF_EXPAND);
  int32_t rc = deliver(text, text_length, expand, flags, value, value_length, false, context);
  if (rc != 0) return rc;
  if (row->flags & OPTF_WARN) return RC_OPTION_WARNING_ROW;
  // Tells a value that was set from one taken from the row. A delivery error comes before this,
  // and so does the row's warning, so a caller that gets the warning cannot tell the two apart by
  // the code and needs source for that.
  return node ? 0 : RC_OPTION_DEFAULT;
}

// Numeric get of a known option.
int32_t number_get(const Named &n, int64_t *value, uint32_t *source) {
  *value = 0;
  // Core options have no node in the value list and are reported as unknown. Since value was
  // zeroed first, each error return leaves 0 there, and an ignored option reads as 0 with success.
  if (!n.row || (n.id & kTagMask) == kTagCore) return RC_OPTION_UNKNOWN;
  if ((n.row->flags & OPTF_TYPE) == OPTF_CHAR) return RC_OPTION_WRONG_TYPE;
  if (n.row->flags & OPTF_REFUSE) return RC_OPTION_REFUSED;
  if (n.row->flags & OPTF_IGNORE) return 0;
  OptionValueNode *node = find_value(n.id);
  *value = node ? node->value : n.row->default_value;
  if (source) *source = node ? (node->key & 0xFF000000u) : kSourceDefaults;
  return (n.row->flags & OPTF_WARN) ? RC_OPTION_WARNING_ROW : 0;
}

// Converting a double outside the 64-bit range is undefined in C++, so such values are clamped
// first and NaN becomes the maximum. In range the fraction is dropped towards zero: 2.9 gives 2
// and -2.9 gives -2.
int64_t number_from_double(double value) {
  if (std::isnan(value)) return INT64_MAX;
  // The constant has no exact double and rounds up to 2 to the 63rd, the first value that no
  // longer fits, so the test must include equality.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// The memory manager's readers: its options by name, through the engine.
bool read_number(const char *name, int64_t *value) {
  Named n = by_name(name, static_cast<int32_t>(strlen(name)), false);
  int64_t v = 0;
  // Only a negative code counts as failure, and the caller's value is then left as it was.
  if (number_get(n, &v, nullptr) < 0) return false;
  *value = v;
  return true;
}
// Gives the node's own text, not a copy, so the reader must not free it. An option without a node
// yields null even when its row has a default text.
const char *read_text(const char *name) {
  Named n = by_name(name, static_cast<int32_t>(strlen(name)), false);
  if (!n.row || (n.row->flags & OPTF_TYPE) != OPTF_CHAR) return nullptr;
  OptionValueNode *node = find_value(n.id);
  return node ? reinterpret_cast<const char *>(node->value) : nullptr;
}
void set_number(const char *name, int64_t value) {
  Named n = by_name(name, static_cast<int32_t>(strlen(name)), false);
  // Set by id with the system source. The null context is replaced by the current task's in
  // wyrn6st, and the result is dropped, so a refused set goes unnoticed here.
  if (n.row) wyrn6st(n.id, WYR_BY_ID | WYR_SYSTEM_SET, value, nullptr);
}

}  // namespace

namespace zyn::options {

void *returned_bytes(void *context, size_t bytes) {
  // The upper limit keeps the size within the header's 32-bit length.
  if (bytes == 0 || bytes > static_cast<size_t>(INT32_MAX)) return nullptr;
  auto *h = static_cast<ReturnedHeader *>(context_alloc(context, sizeof(ReturnedHeader) + bytes));
  if (!h) return nullptr;
  h->mark = kReturnedMark;
  // wyrfree adds 1 for a NUL, so one byte less is recorded. For 16 bytes the header holds 15, and
  // 8 + 15 + 1 gives back the 24 that were allocated.
  h->length = static_cast<int32_t>(bytes - 1);
  return h + 1;
}

void register_memory_readers() {
  // Static because the address is handed on and must stay valid after this returns.
  static const VmOptionReaders readers = {read_number, read_text, set_number};
  vm_set_option_readers(&readers);
}

}  // namespace zyn::options

extern "C" {

int32_t wyrcset(const char *name, int32_t length_or_number, int32_t spare1, int32_t spare2, int32_t flags,
                const char *value, int32_t value_length, void *context) {
  if (delegated()) {
    if (auto f = main_routine<decltype(&wyrcset)>(kMvWyrcset))
      return f(name, length_or_number, spare1, spare2, flags, value, value_length, context);
  }
  if (!context) context = current_reb();
  if (!name) {
    // With no name, length_or_number is the number. The test is signed, so an id with its top bit
    // set is turned away as well.
    if (length_or_number <= 0) return RC_OPTION_UNKNOWN;
    Named n = by_number(static_cast<uint32_t>(length_or_number), flags);
    if (!n.row) return RC_OPTION_UNKNOWN;
    name = n.row->name;
    length_or_number = n.row->name_length;
  }
  if (length_or_number <= 0) return RC_OPTION_UNKNOWN;
  // A null or empty value is parsed as the bare name, without a trailing blank.
  bool has_value = value && value_length > 0;
  return parse_set(name, length_or_number, has_value ? value : nullptr, has_value ? value_length : 0,
                   set_source(flags), context);
}

int32_t wyrcgef(const char *name, int32_t length, int32_t spare1, int32_t spare2, int32_t flags, char **value,
                int32_t *value_length, uint32_t *source, void *context) {
  if (delegated()) {
    if (auto f = main_routine<decltype(&wyrcgef)>(kMvWyrcgef))
      return f(name, length, spare1, spare2, flags, value, value_length, source, context);
  }
  if (!context) context = current_reb();
  if (!value || !value_length) return RC_OPTION_BAD_PARAMETER;
  Named n = name ? by_name(name, length, true) : by_number(static_cast<uint32_t>(length), flags);
  // Only a number without a row ends here. An unknown name goes on, because a pass-through node
  // may hold it although no table does.
  if (!name && !n.row) {
    *value_length = 0;
    return RC_OPTION_UNKNOWN;
  }
  return text_get(n, name, length, flags, value, value_length, source, context);
}

int32_t wyrcget(const char *name, int32_t length, int32_t spare1, int32_t spare2, int32_t flags, char **value,
                int32_t *value_length, void *context) {
  return wyrcgef(name, length, spare1, spare2, flags, value, value_length, nullptr, context);
}

int32_t wyrnset(const char *name, int32_t length, int32_t, int32_t, int32_t flags, double value, void *context) {
  // The name is resolved here, even when the options are delegated; wyrn6st then does the
  // forwarding with the id.
  Named n = by_name(name, length, false);
  if (!n.row) return RC_OPTION_UNKNOWN;
  return wyrn6st(n.id, flags | WYR_BY_ID, number_from_double(value), context);
}

int32_t wyrn6st(uint32_t number, int32_t flags, int64_t value, void *context) {
  if (delegated()) {
    if (auto f = main_routine<decltype(&wyrn6st)>(kMvWyrn6st)) return f(number, flags, value, context);
  }
  if (!context) context = current_reb();
  Named n = by_number(number, flags);
  if (!n.row) return RC_OPTION_UNKNOWN;
  const OptionRow &row = *n.row;
  if (row.flags & OPTF_REFUSE) return RC_OPTION_REFUSED;
  if (row.flags & OPTF_IGNORE) return 0;
  int32_t rc;
  switch (row.flags & OPTF_TYPE) {
    case OPTF_CHAR:
      return RC_OPTION_REFUSED_VALUE;
    case OPTF_BOOL: {
      char text[260];
      int32_t k = 0;
      // A switch is set by its name alone: 0 parses the name with NO in front, any other value the
      // plain name.
      if (value == 0) {
        text[k++] = 'N';
        text[k++] = 'O';
      }
      memcpy(text + k, row.name, static_cast<size_t>(row.name_length));
      rc = parse_set(text, k + row.name_length, nullptr, 0, set_source(flags), context);
      break;
    }
    default: {
      char digits[24];
      const char *text = nullptr;
      int32_t n_digits = 0;
      // A temporary node carries the number, so format_default writes it as decimal text instead
      // of the row's default; -5 is parsed as the row's name, a blank and "-5".
      OptionValueNode fake{};
      fake.value = value;
      format_default(row, &fake, digits, &text, &n_digits);
      rc = parse_set(row.name, row.name_length, text, n_digits, set_source(flags), context);
      break;
    }
  }
  return (row.flags & OPTF_WARN) ? RC_OPTION_WARNING_ROW : rc;
}

int32_t wyrngef(const char *name, int32_t length, int32_t, int32_t, int32_t flags, double *value, uint32_t *source,
                void *context) {
  *value = 0;
  // Looked up before the delegation test because the main image's routine takes an id, not a name.
  Named n = by_name(name, length, false);
  if (delegated()) {
    if (!n.row) return RC_OPTION_UNKNOWN;
    if (auto f = main_routine<decltype(&wyrn6gf)>(kMvWyrn6gf)) {
      int64_t v = 0;
      int32_t rc = f(n.id, flags | WYR_BY_ID, &v, source, context);
      *value = static_cast<double>(v);
      return rc;
    }
  }
  int64_t v = 0;
  int32_t rc = number_get(n, &v, source);
  *value = static_cast<double>(v);
  return rc;
}

int32_t wyrnget(const char *name, int32_t length, int32_t spare1, int32_t spare2, int32_t flags, double *value,
                void *context) {
  return wyrngef(name, length, spare1, spare2, flags, value, nullptr, context);
}

int32_t wyrn6gf(uint32_t number, int32_t flags, int64_t *value, uint32_t *source, void *context) {
  if (delegated()) {
    if (auto f = main_routine<decltype(&wyrn6gf)>(kMvWyrn6gf)) return f(number, flags, value, source, context);
  }
  return number_get(by_number(number, flags), value, source);
}

// A null context stands for the current task's, as it does for the gets.
int32_t wyrfree(void *context, char *value) {
  if (delegated()) {
    if (auto f = main_routine<decltype(&wyrfree)>(kMvWyrfree)) return f(context, value);
  }
  if (!value) return 0;
  auto *h = reinterpret_cast<ReturnedHeader *>(value) - 1;
  if (h->mark != kReturnedMark || h->length < 0) return 0;
  h->mark = 0;
  // Rebuilds the size used at allocation: for 5 bytes of text 8 + 5 + 1 = 14, the same sum as in
  // returned_block.
  context_free(context, h, sizeof(ReturnedHeader) + static_cast<size_t>(h->length) + 1);
  return 0;
}

int32_t wyrspin(int32_t mode, uint32_t *session_flags) {
  // The mode goes into the upper half of the word, so mode 2 sets 0x20000. Bits are only added;
  // those of an earlier mode stay set.
  if (session_flags) *session_flags |= static_cast<uint32_t>(mode) << 16;
  return 0;
}

void wyrregc(const OptionRegistration *record) {
  if (!record) return;
  if (delegated()) {
    if (auto f = main_routine<decltype(&wyrregc)>(kMvWyrregc)) return f(record);
  }
  // The name field need not end with a NUL, so its length is held within the field. A negative
  // length becomes 0, which by_name treats as an unknown option.
  int32_t length = record->name_length;
  if (length < 0) length = 0;
  if (length > static_cast<int32_t>(sizeof record->name)) length = sizeof record->name;
  Named n = by_name(record->name, length, false);
  if (!n.row) {
    void **slots = vector_slots();
    if (slots && slots[kMvRebLog])
      reinterpret_cast<vy_reb_log_fn>(slots[kMvRebLog])(current_reb(), "WARNING: WYRREGC: Unknown option");
    return;
  }
  OptionBlock *ob = option_block();
  uint32_t tag = n.id & kTagMask;
  if (!ob || tag == kTagCore) return;  // core options have no routines in the host
  OptionCallbackBlock ***array = tag == kTagHost ? &ob->host_callbacks : &ob->portable_callbacks;
  int32_t count = tag == kTagHost ? ob->host_count : ob->portable_count;
  int32_t index = static_cast<int32_t>(n.id & kRowMask);
  if (index >= count) return;
  // The pointer array is made on the first registration for its table. The null context takes it
  // from the general pool, so it is not tied to the task that registers.
  if (!*array) {
    *array = static_cast<OptionCallbackBlock **>(
        context_alloc(nullptr, sizeof(OptionCallbackBlock *) * static_cast<size_t>(count)));
    if (!*array) return;
    // The sub-block keeps a second pointer to the same array, and both must change together.
    if (OptionSubBlock *sb = ob->sub_block) {
      if (tag == kTagHost)
        sb->host_callbacks = *array;
      else
        sb->portable_callbacks = *array;
    }
  }
  // A reference to the array's slot, so the allocation below is stored in the array itself.
  OptionCallbackBlock *&block = (*array)[index];
  if (!block) {
    block = static_cast<OptionCallbackBlock *>(context_alloc(nullptr, sizeof(OptionCallbackBlock)));
    if (!block) return;
  }
  // Only routines present in the record replace earlier ones. Several calls can therefore fill one
  // block piece by piece, and a null entry does not remove a routine.
  if (record->parse) block->parse = record->parse;
  if (record->validate) block->validate = record->validate;
  if (record->notify) block->notify = record->notify;
  if (record->spare_routine) block->spare_routine = record->spare_routine;
}

}  // extern "C"
