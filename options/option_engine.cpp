// The option engine: turns option text from any source into stored values.
// Host and portable values go to the value list, sorted by option id; core
// options and pass-through rows are kept as text for the main image. Each
// value is checked against its row and handed to the option's parse,
// validate and notify routines. A parse error prints one message of set 14
// and ends the process (exit 17, or 10 when storage ran out), except for a
// set made at run time (wyrcset, wyrn6st), which gets the error's code back
// while the process goes on, with the option's value as it was; a
// controlled source (a run-time set) gets 0x8000601F or 0x601F back instead
// for rows that refuse or warn.
#include <cstring>

#include "options_message_vector.h"
#include "qkrn.h"
#include "neighbours.h"
#include "option_engine.h"
#include "option_origin.h"
#include "rc_options.h"

using namespace zyn::options;

extern "C" int32_t hyr_unknown_option(const char *word, int32_t length, tok_source *tok, uint32_t source,
                                      void *context);

namespace {

constexpr int32_t kNameBuffer = 256;      // bytes of an option word
constexpr int32_t kJoinedValue = 520;     // work area of vyr_many_args
constexpr int32_t kDefaultSources = 3;
constexpr const char *kMask = "xxxxxxxx";  // what a password option's value shows

// A set-14 message of the parse, then where the option came from.
void parse_message(int32_t number, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0) {
  message(number, a, b, c);
  tell_origin();
}

uint32_t masked(int32_t code) { return static_cast<uint32_t>(code) & RC_MASK; }
bool is(int32_t code, rc_t which) { return masked(code) == static_cast<uint32_t>(which); }

// The tokenizer's position, saved so that a token read ahead can be put back.
struct Mark {
  TokPosition position;
  const char *token;
  int32_t token_length;
};
Mark mark(const tok_source &t) { return {*t.position, t.token, t.token_length}; }
void restore(tok_source &t, const Mark &m) {
  *t.position = m.position;
  t.token = m.token;
  t.token_length = m.token_length;
}

// A set made at run time, by a module or by the system itself: a value it
// gives that is refused is its caller's error, not the end of the process.
bool run_time(uint32_t source) {
  const uint32_t kind = source & 0xFF000000u;
  return kind == kSourceRunTime || kind == kSourceSystem;
}

// A failed option of the text from `source`, whose message has been
// written: a run-time set gets `code` back, every other source ends the
// process with `exit_code`.
int32_t refuse(uint32_t source, int32_t code, int32_t exit_code) {
  if (!run_time(source)) end_process(exit_code);
  return code;
}

bool token_is(const tok_source &t, const char *word) {
  int32_t n = static_cast<int32_t>(strlen(word));
  return t.token && t.token_length == n && same_caseless(t.token, word, n);
}

// One option being handled: what the steps below pass around.
struct Option {
  uint32_t id = 0;
  const OptionRow *row = nullptr;
  OptionCallbackBlock *callbacks = nullptr;
  bool no_form = false;
  char *name = nullptr;  // the row's own name, NUL-terminated
  int32_t name_length = 0;
  void *context = nullptr;
};

void free_text(void *context, char *text, int32_t length) {
  if (text) context_free(context, text, static_cast<size_t>(length) + 1);
}

void free_value_node(OptionValueNode *node) {
  const OptionRow *row = row_of(node->key & 0xFFFFFF);
  if (row && (row->flags & OPTF_TYPE) == OPTF_CHAR && node->value)
    free_text(node->context, reinterpret_cast<char *>(node->value), node->text_length);
  context_free(node->context, node, sizeof *node);
}

void free_pass_through(PassThroughNode *node) {
  free_text(node->context, node->name, node->name_length);
  free_text(node->context, node->value, node->value_length);
  context_free(node->context, node, sizeof *node);
}

// Inserts before the first node with a greater id; a node with the same id
// is replaced and handed back, unlinked (null when there was none).
OptionValueNode *replace_value(OptionValueNode *node) {
  OptionSubBlock *sb = sub_block();
  uint32_t id = node->key & 0xFFFFFF;
  OptionValueNode **link = &sb->value_head;
  while (*link && ((*link)->key & 0xFFFFFF) < id) link = &(*link)->next;
  OptionValueNode *old = nullptr;
  if (*link && ((*link)->key & 0xFFFFFF) == id) {
    old = *link;
    node->next = old->next;
    old->next = nullptr;
  } else {
    node->next = *link;
  }
  *link = node;
  return old;
}

// Inserts the node; one of the same option goes.
void insert_value(OptionValueNode *node) {
  if (OptionValueNode *old = replace_value(node)) free_value_node(old);
}

// Undoes replace_value: the node goes, and the one it replaced (if any)
// takes its place again.
void restore_value(OptionValueNode *node, OptionValueNode *old) {
  OptionSubBlock *sb = sub_block();
  for (OptionValueNode **link = &sb->value_head; *link; link = &(*link)->next) {
    if (*link != node) continue;
    if (old) {
      old->next = node->next;
      *link = old;
    } else {
      *link = node->next;
    }
    break;
  }
  free_value_node(node);
}

// Puts a node at the head of the pass-through list; an older node of the
// same option goes (unknown words, id 0, are all kept).
void push_pass_through(PassThroughNode *node) {
  OptionSubBlock *sb = sub_block();
  if (node->option_id != 0) {
    for (PassThroughNode **link = &sb->pass_through_head; *link; link = &(*link)->next) {
      if ((*link)->option_id == node->option_id) {
        PassThroughNode *old = *link;
        *link = old->next;
        free_pass_through(old);
        break;
      }
    }
  }
  node->next = sb->pass_through_head;
  sb->pass_through_head = node;
}

PassThroughNode *new_pass_through(void *context, const char *name, int32_t name_length, const char *value,
                                  int32_t value_length, bool has_value) {
  auto *node = static_cast<PassThroughNode *>(context_alloc(context, sizeof(PassThroughNode)));
  if (!node) out_of_storage();
  node->context = context;
  node->name = context_copy(context, name, name_length);
  if (!node->name) out_of_storage();
  node->name_length = name_length;
  if (has_value) {
    node->value = context_copy(context, value, value_length);
    if (!node->value) out_of_storage();
    node->value_length = value_length;
  }
  return node;
}

// Message 14.42 for the option; the code a run-time set gets.
int32_t needs_value(const Option &o, uint32_t source) {
  parse_message(MSG_OPTION_NEEDS_VALUE, word(o.name));
  return refuse(source, RC_OPTION_NO_VALUE, kExitBadOption);
}

// The next token, which must exist; "=" before it is skipped. 0, or the
// code of a run-time set without a value.
int32_t need_value(tok_source &tok, const Option &o, uint32_t source) {
  if (wyrgttk(&tok) != 0) return needs_value(o, source);
  if (tok.token_length >= 1 && tok.token[0] == '=' && wyrgttk(&tok) != 0) return needs_value(o, source);
  return 0;
}

// A warning of the option service (a new locale that may not suit the
// session encoding) is not a failure: the value stands.
bool option_warning(int32_t code) {
  return !(static_cast<uint32_t>(code) & RC_ERROR_BIT) && rc_set(code) == rc_set(RC_OPTION_REPLACED);
}

// Message 14.44 with the value; `code` for a run-time set.
int32_t bad_value(const char *value, const Option &o, uint32_t source, int32_t code) {
  // A password's value is never shown, whatever it is and wherever it came from.
  const bool secret = o.row && (o.row->flags & OPTF_PASSWORD);
  parse_message(MSG_OPTION_BAD_VALUE, word(secret ? kMask : value ? value : ""), word(o.name));
  return refuse(source, code, kExitBadOption);
}

// A character value in upper case outside its quotes (vyr_normalize);
// false after message 14.48 when a quote has no partner (a `secret` value
// shows the mask there).
bool normalise(char *text, int32_t length, bool secret = false) {
  int32_t run = 0;  // start of the run not yet upper-cased
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != '"' && text[i] != '\'') continue;
    upcase(text + run, i - run);
    const char quote = text[i];
    int32_t close = i + 1;
    while (close < length && text[close] != quote) ++close;
    if (close >= length) {
      // The message shows a field of 8 bytes: a shorter text is padded.
      char shown[kNameBuffer];
      int32_t n = length - run < kNameBuffer - 1 ? length - run : kNameBuffer - 1;
      memcpy(shown, text + run, static_cast<size_t>(n));
      while (n < 8) shown[n++] = ' ';
      shown[n] = '\0';
      parse_message(MSG_OPTION_QUOTE, word(secret ? kMask : shown));
      return false;
    }
    i = close;
    run = close + 1;
  }
  if (run < length) upcase(text + run, length - run);
  return true;
}

// Every blank-separated word of a joined value (a row whose parse routine
// joins the words of the option) must be one of the row's keywords; a
// single value must be one as it stands.
bool in_enumeration(const OptionRow &row, const OptionCallbackBlock *cb, const char *text, int32_t length) {
  auto listed = [&](const char *w, int32_t n) {
    for (int32_t k = 0; k < row.enum_count; ++k) {
      const OptionEnum &e = row.enum_list[k];
      if (e.length_or_value == n && same_caseless(e.text, w, n)) return true;
    }
    return false;
  };
  if (!cb || cb->parse != vyr_many_args) return listed(text, length);
  int32_t words = 0;
  for (int32_t i = 0; i < length;) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    int32_t end = i;
    while (end < length && text[end] != ' ') ++end;
    if (!listed(text + i, end - i)) return false;
    ++words;
    i = end;
  }
  return words > 0;
}

WYR_CALLBACK record_for(const Option &o, tok_source *tok, uint32_t source) {
  WYR_CALLBACK r{};
  r.context = o.context;
  r.name = o.name;
  r.name_length = o.name_length;
  r.tok = tok;
  r.source = static_cast<int32_t>(source);
  r.row = o.row;
  return r;
}

// Value path: takes, checks and stores a host or portable value, then runs
// the notify routine. The token after the option has been read on return.
// 0, or the code of a refused value of a run-time set (its message written,
// the option's value as it was).
int32_t value_path(tok_source &tok, uint32_t source, Option &o) {
  const OptionRow &row = *o.row;
  uint32_t type = o.no_form ? OPTF_BOOL : (row.flags & OPTF_TYPE);
  OptionCallbackBlock *cb = o.callbacks;
  WYR_CALLBACK rec = record_for(o, &tok, source);

  // Taking the value.
  char *text = nullptr;
  int32_t text_length = 0;
  if (type == OPTF_CHAR || type == OPTF_INT || type == OPTF_LONG) {
    if (cb && cb->parse) {
      Mark before = mark(tok);
      if (wyrgttk(&tok) != 0 || !token_is(tok, "=")) restore(tok, before);
      int32_t code = cb->parse(&rec);
      if (is(code, RC_OPTION_REPLACED)) {
        text = rec.value.text;
        text_length = text ? rec.value_length : 0;
      } else if (is(code, RC_OPTION_REFUSED_VALUE) || is(code, RC_OPTION_INVALID)) {
        return bad_value(rec.value.text, o, source, code);
      } else if (is(code, RC_NOMEM)) {
        out_of_storage();
      } else if (code != 0) {
        return needs_value(o, source);
      }
      if (!text) {
        text = context_copy(o.context, "", 0);
        if (!text) out_of_storage();
      }
    } else {
      if (int32_t code = need_value(tok, o, source)) return code;
      text = context_copy(o.context, tok.token, tok.token_length);
      if (!text) out_of_storage();
      text_length = tok.token_length;
    }
  }

  // Checking and storing.
  auto *node = static_cast<OptionValueNode *>(context_alloc(o.context, sizeof(OptionValueNode)));
  if (!node) out_of_storage();
  node->context = o.context;
  node->key = source | o.id;
  // A refused value of a run-time set gives back what this path holds.
  auto give_back = [&](int32_t allocated) {
    free_text(o.context, text, allocated);
    context_free(o.context, node, sizeof *node);
  };

  if (type == OPTF_CHAR) {
    const int32_t allocated = text_length;  // the block holds allocated + 1 bytes
    int32_t shown = text_length;
    if ((row.flags & OPTF_STRIP_QUOTES) && shown > 1 && (text[0] == '"' || text[0] == '\'')) {
      memmove(text, text + 1, static_cast<size_t>(shown - 2));
      shown -= 2;
      text[shown] = '\0';
    }
    if ((row.flags & OPTF_NORMALISE) && !normalise(text, shown, row.flags & OPTF_PASSWORD)) {
      give_back(allocated);
      return refuse(source, RC_OPTION_INVALID, kExitBadOption);
    }
    int32_t code = 0;
    if (row.max_text_length > 0 && shown > row.max_text_length) code = RC_OPTION_REFUSED_VALUE;
    if (code == 0 && (row.flags & OPTF_ENUM) && !in_enumeration(row, cb, text, shown)) code = RC_OPTION_REFUSED_VALUE;
    if (code == 0 && cb && cb->validate) {
      rec.value.text = text;
      rec.value_length = shown;
      code = cb->validate(&rec);
    }
    const char *stored = text;
    int32_t stored_length = shown;
    if (is(code, RC_OPTION_REPLACED)) {
      stored = rec.value.text;
      stored_length = rec.value.text ? rec.value_length : 0;
    } else if (code != 0) {
      int32_t refused;
      if (is(code, RC_OPTION_REFUSED_VALUE) || is(code, RC_OPTION_INVALID)) {
        refused = bad_value(text, o, source, code);
      } else {
        if (is(code, RC_OPTION_TOO_LONG))
          parse_message(MSG_OPTION_TOO_LONG, word(o.name), 32);
        else if (is(code, RC_OPTION_PARENTHESES))
          parse_message(MSG_OPTION_PARENTHESES, word(o.name));
        else if (is(code, RC_OPTION_RANGE))
          parse_message(MSG_OPTION_RANGE, word(o.name), 1, 32);
        refused = refuse(source, code < 0 ? code : RC_OPTION_INVALID, kExitBadOption);
      }
      give_back(allocated);
      return refused;
    }
    char *copy = context_copy(o.context, stored ? stored : "", stored_length);
    if (!copy) out_of_storage();
    if (stored != text && stored) free_text(o.context, const_cast<char *>(stored), stored_length);
    free_text(o.context, text, allocated);
    node->value = static_cast<int64_t>(reinterpret_cast<uintptr_t>(copy));
    node->text_length = stored_length;
  } else if (type == OPTF_INT || type == OPTF_LONG) {
    int64_t v = 0;
    int32_t c = type == OPTF_INT ? wyrst2l(text, text_length, &v) : wyrst26(text, text_length, &v);
    int32_t code = 0;
    const bool unconverted = c != 0 && c != RC_OPTION_MIN && c != RC_OPTION_MAX;
    if (c == RC_OPTION_MIN)
      v = row.minimum;
    else if (c == RC_OPTION_MAX)
      v = row.maximum;
    else if (unconverted)
      code = c;
    if (code == 0) {
      if (row.flags & OPTF_ENUM) {
        code = RC_OPTION_REFUSED_VALUE;
        for (int32_t k = 0; k < row.enum_count; ++k)
          if (row.enum_list[k].length_or_value == v) code = 0;
      }
      if (v < row.minimum || (v > row.maximum && row.minimum != row.maximum)) code = RC_OPTION_REFUSED_VALUE;
      if (cb && cb->validate) {
        rec.value.number = v;
        code = cb->validate(&rec);
      }
    }
    if (is(code, RC_OPTION_REPLACED)) {
      v = rec.value.number;
    } else if (code != 0) {
      int32_t refused;
      if (unconverted || is(code, RC_OPTION_REFUSED_VALUE) || is(code, RC_OPTION_INVALID)) {
        refused = bad_value(text, o, source, code);
      } else {
        if (is(code, RC_OPTION_RANGE)) parse_message(MSG_OPTION_RANGE, word(o.name), 1, 256);
        refused = refuse(source, code < 0 ? code : RC_OPTION_INVALID, kExitBadOption);
      }
      give_back(text_length);
      return refused;
    }
    free_text(o.context, text, text_length);
    node->value = v;
  } else if (type == OPTF_BOOL) {
    int64_t v = o.no_form ? 0 : 1;
    if (!o.no_form) {
      Mark before = mark(tok);
      int32_t r = wyrgttk(&tok);
      if (r == 0 && token_is(tok, "OFF"))
        v = 0;
      else if (r != 0 || !token_is(tok, "ON"))
        restore(tok, before);
    }
    if (row.flags & OPTF_NO_FORM) {
      // A NO form of a non-boolean option clears it.
      vyr_clear_option(o.id & kTagMask, static_cast<int32_t>(o.id & kRowMask));
      rec.flags |= kCallbackClearedByNo;
    } else if (cb && cb->validate) {
      rec.value.number = v;
      if (is(cb->validate(&rec), RC_OPTION_REPLACED)) v = static_cast<int32_t>(rec.value.number);
    }
    node->value = v;
  } else {
    context_free(o.context, node, sizeof *node);
    parse_message(MSG_OPTION_ERROR);
    return refuse(source, RC_OPTION_TYPE_MISMATCH, kExitBadOption);
  }
  OptionValueNode *replaced = replace_value(node);

  wyrgttk(&tok);
  int32_t refused = 0;
  if (cb && cb->notify) {
    if ((row.flags & OPTF_TYPE) == OPTF_CHAR && !o.no_form) {
      rec.value.text = reinterpret_cast<char *>(node->value);
      rec.value_length = node->text_length;
    } else {
      rec.value.number = node->value;
      rec.value_length = 0;
    }
    int32_t code = cb->notify(&rec);
    if (is(code, RC_OPTION_REFUSED_VALUE) || is(code, RC_OPTION_INVALID)) {
      refused = bad_value((row.flags & OPTF_TYPE) == OPTF_CHAR ? rec.value.text : "", o, source, code);
    } else if (is(code, RC_OPTION_RANGE)) {
      parse_message(MSG_OPTION_RANGE, word(o.name), 1, 32);
      refused = refuse(source, code, kExitBadOption);
    } else if (is(code, RC_OPTION_BAD_NAME) || is(code, RC_OPTION_UNKNOWN)) {
      parse_message(MSG_OPTION_UNKNOWN, word(o.name));
      refused = refuse(source, code, kExitBadOption);
    } else if (code != 0 && !option_warning(code)) {
      refused = refuse(source, code, code);
    }
  }
  // A value its notify routine refused at run time is not kept.
  if (refused != 0) {
    restore_value(node, replaced);
    return refused;
  }
  if (replaced) free_value_node(replaced);
  return 0;
}

// A number the main image reads with a published range is refused here, at
// start-up, when it is no number or lies outside its range: read later, it
// could only fall back to its default without a word.
int32_t pass_through_number(const tok_source &tok, const Option &o, uint32_t source) {
  const OptionRow &row = *o.row;
  const uint32_t type = row.flags & OPTF_TYPE;
  if (!(row.flags & OPTF_RANGE) || (type != OPTF_INT && type != OPTF_LONG)) return 0;
  int64_t v = 0;
  const int32_t c = type == OPTF_INT ? wyrst2l(tok.token, tok.token_length, &v) : wyrst26(tok.token, tok.token_length, &v);
  if (c == 0 && v >= row.minimum && v <= row.maximum) return 0;
  if (c == RC_OPTION_MIN || c == RC_OPTION_MAX) return 0;  // the words MIN and MAX
  char *shown = context_copy(o.context, tok.token, tok.token_length);
  if (!shown) out_of_storage();
  const int32_t refused = bad_value(shown, o, source, RC_OPTION_REFUSED_VALUE);
  free_text(o.context, shown, tok.token_length);
  return refused;
}

// Pass-through path: core options and pass-through rows are kept as text.
// 0, or the code of a run-time set whose option lacks its value.
int32_t pass_through_path(tok_source &tok, uint32_t source, Option &o) {
  const OptionRow &row = *o.row;
  OptionBlock *ob = option_block();
  if (o.no_form && (o.id & kTagMask) == kTagPortable && row.name_length == 8 && !memcmp(row.name, "AUTOEXEC", 8))
    ob->no_autoexec = 1;
  bool boolean = (row.flags & OPTF_TYPE) == OPTF_BOOL;
  PassThroughNode *node;
  if (boolean || (o.no_form && (row.flags & OPTF_NO_FORM))) {
    char name[kNameBuffer + 3];
    int32_t n = 0;
    if (o.no_form) {
      name[n++] = 'N';
      name[n++] = 'O';
    }
    memcpy(name + n, o.name, static_cast<size_t>(o.name_length));
    n += o.name_length;
    node = new_pass_through(o.context, name, n, nullptr, 0, false);
  } else {
    if (int32_t code = need_value(tok, o, source)) return code;
    if (int32_t code = pass_through_number(tok, o, source)) return code;
    node = new_pass_through(o.context, o.name, o.name_length, tok.token, tok.token_length, true);
  }
  node->row_flags = row.flags;
  node->source = source;
  node->option_id = o.id;
  push_pass_through(node);
  wyrgttk(&tok);
  return 0;
}

// A word that is no option: the host's handler may take it (as the program
// to run); otherwise it goes to the main image with the value after "=".
void unknown_word(tok_source &tok, uint32_t source, void *context, const char *word_with_prefix,
                  int32_t word_length, const char *bare, int32_t bare_length) {
  if (hyr_unknown_option(word_with_prefix, word_length, &tok, source, context) == 0) {
    wyrgttk(&tok);
    return;
  }
  const char *value = nullptr;
  int32_t value_length = 0;
  bool has_value = false;
  int32_t rc = wyrgttk(&tok);
  if (rc == 0 && token_is(tok, "=")) {
    rc = wyrgttk(&tok);
    if (rc == 0) {
      value = tok.token;
      value_length = tok.token_length;
      has_value = true;
      rc = wyrgttk(&tok);
    }
  }
  PassThroughNode *node = new_pass_through(context, bare, bare_length, value, value_length, has_value);
  node->source = source;
  node->option_id = 0;
  push_pass_through(node);
}

}  // namespace

namespace zyn::options {

void store_text_value(uint32_t id, uint32_t source, const char *text, int32_t length, void *context) {
  if (!sub_block()) return;
  auto *node = static_cast<OptionValueNode *>(context_alloc(context, sizeof(OptionValueNode)));
  char *copy = node ? context_copy(context, text ? text : "", length) : nullptr;
  if (!copy) out_of_storage();
  node->context = context;
  node->key = (source & 0xFF000000u) | (id & 0xFFFFFF);
  node->text_length = length;
  node->value = static_cast<int64_t>(reinterpret_cast<uintptr_t>(copy));
  insert_value(node);
}

void free_pass_through_list(PassThroughNode *head) {
  while (PassThroughNode *n = head) {
    head = n->next;
    free_pass_through(n);
  }
}

void discard_option_store() {
  OptionBlock *ob = option_block();
  OptionSubBlock *sb = ob ? ob->sub_block : nullptr;
  if (!sb) return;
  while (OptionValueNode *n = sb->value_head) {
    sb->value_head = n->next;
    free_value_node(n);
  }
  free_pass_through_list(sb->pass_through_head);
  sb->pass_through_head = nullptr;
  if (OptionCallbackBlock **blocks = ob->portable_callbacks) {
    for (int32_t k = 0; k < ob->portable_count; ++k)
      if (blocks[k]) context_free(nullptr, blocks[k], sizeof(OptionCallbackBlock));
    context_free(nullptr, blocks, sizeof(OptionCallbackBlock *) * static_cast<size_t>(ob->portable_count));
  }
  ob->portable_callbacks = nullptr;
  ob->sub_block = nullptr;
  context_free(nullptr, sb, sizeof *sb);
}

}  // namespace zyn::options

extern "C" {

void vyrinit(const OptionRow *host_table, int32_t host_count, const uint32_t *host_map, int32_t host_map_size) {
  OptionBlock *ob = option_block();
  if (!ob) return;
  ob->portable_count = kPortableRows;
  auto **portable = static_cast<OptionCallbackBlock **>(
      context_alloc(nullptr, sizeof(OptionCallbackBlock *) * kPortableRows));
  const OptionCallbackRow *rows = neighbours().portable_callback_rows;
  if (!portable || (rows && !build_callback_blocks(portable, kPortableRows, rows, kPortableCallbackRows)))
    out_of_storage();
  auto *sb = static_cast<OptionSubBlock *>(context_alloc(nullptr, sizeof(OptionSubBlock)));
  if (!sb) out_of_storage();

  ob->host_table = host_table;
  ob->host_count = host_count;
  ob->portable_table = pkt_opt_table;
  ob->portable_callbacks = portable;
  ob->prefix = '-';
  sb->host_table = host_table;
  sb->host_count = host_count;
  sb->host_callbacks = ob->host_callbacks;
  sb->constant409 = 409;
  sb->portable_table = pkt_opt_table;
  sb->portable_count = kPortableRows;
  sb->portable_callbacks = portable;
  sb->constant610 = 610;
  sb->core_table = cortable;
  sb->core_count = kCoreRows;
  sb->host_map = host_map;
  sb->portable_map = pkt_f2vtable;
  sb->core_map = cor_f2vtable;
  sb->host_map_size = host_map_size;
  sb->portable_map_size = kPortableMapSize;
  sb->core_map_size = kCoreMapSize;
  ob->sub_block = sb;

  if (void **slots = vector_slots()) {
    slots[kMvWyrcset] = reinterpret_cast<void *>(&wyrcset);
    slots[kMvWyrn6st] = reinterpret_cast<void *>(&wyrn6st);
    slots[kMvWyrcgef] = reinterpret_cast<void *>(&wyrcgef);
    slots[kMvWyrn6gf] = reinterpret_cast<void *>(&wyrn6gf);
  }
  zyn::options::register_memory_readers();

  for (int k = 0; k < kDefaultSources; ++k)
    vyr_parse_string(vyr_defaults[k], static_cast<int32_t>(strlen(vyr_defaults[k])), kSourceDefaults,
                     current_reb());
}

int32_t vyrterm(void) {
  OptionBlock *ob = option_block();
  if (ob && ob->security_provider) {
    // The provider is a kernel extension instance: its third word is the
    // release operation the loader wrote.
    auto *provider = static_cast<TKInstance *>(ob->security_provider);
    ob->security_provider = nullptr;
    if (provider->release) provider->release(provider);
  }
  return 0;
}

int32_t vyr_parse_string(const char *text, int32_t length, uint32_t source, void *context) {
  if (length <= 0 || !text) return 0;
  OptionBlock *ob = option_block();
  if (!ob || !ob->sub_block) return 0;
  // The tokenizer writes into the text, and sources may be read-only.
  char *work = context_copy(context, text, length);
  if (!work) out_of_storage();
  TokPosition position{work, work, work + length, RC_OPTION_NO_TOKEN_YET, 0};
  tok_source tok{nullptr, 0, 0, &position};
  const ParseOrigin origin(source, &position);
  const bool controlled = source & kSourceControlled;
  const bool bare_names = source & (kSourceControlled | kSourceSystem);
  uint32_t last_row_flags = 0;

  // A refused option of a run-time set ends the parse with its code; the
  // rest of the text is not read.
  auto refused = [&](int32_t code) {
    context_free(context, work, static_cast<size_t>(length) + 1);
    return code;
  };

  int32_t rc = wyrgttk(&tok);
  while (rc != RC_OPTION_END_OF_TEXT) {
    if (rc == RC_OPTION_END_OF_OPTION) {
      rc = wyrgttk(&tok);
      continue;
    }
    ob->prefix = '-';
    if (tok.token_length > kNameBuffer) {
      char cut[kNameBuffer];
      memcpy(cut, tok.token, kNameBuffer - 1);
      cut[kNameBuffer - 1] = '\0';
      parse_message(MSG_OPTION_UNKNOWN, word(cut));
      return refused(refuse(source, RC_OPTION_UNKNOWN, kExitBadOption));
    }
    char buffer[kNameBuffer + 8];
    int32_t n = tok.token_length;
    memcpy(buffer, tok.token, static_cast<size_t>(n));
    buffer[n] = '\0';
    upcase(buffer, n);
    if (n == 1 && buffer[0] == '-') {
      memcpy(buffer, "-STDIO", 7);
      n = 6;
    }
    const char *name = buffer;
    int32_t name_length = n;
    bool dashed = false;
    if (name[0] == '-' || name[0] == '\x01') {
      dashed = true;
      ++name;
      --name_length;
    } else if ((n == 12 && memcmp(buffer, "+SYNCHRONOUS", 12) == 0) || (n == 3 && memcmp(buffer, "+RV", 3) == 0)) {
      dashed = true;
      ob->prefix = '+';
      ++name;
      --name_length;
    }
    if (name_length > 0 && name[0] == '$') {
      ++name;
      --name_length;
    }

    uint32_t tag = 0;
    int32_t index = -1;
    bool no_form = false;
    if (dashed || bare_names) {
      index = vyr_get_option_index(name, name_length, &tag);
      if (index < 0 && name_length > 2 && name[0] == 'N' && name[1] == 'O') {
        const char *rest = name + 2;
        int32_t rest_length = name_length - 2;
        if (rest_length > 0 && rest[0] == '$') {
          ++rest;
          --rest_length;
        }
        index = vyr_get_option_index(rest, rest_length, &tag);
        if (index >= 0) {
          no_form = true;
          const OptionRow *row = row_of(tag | static_cast<uint32_t>(index));
          if (!row || !(row->flags & (OPTF_BOOL | OPTF_NO_FORM))) {
            parse_message(MSG_OPTION_UNKNOWN, word(buffer));
            return refused(refuse(source, RC_OPTION_UNKNOWN, kExitBadOption));
          }
        }
      }
    }
    if (index < 0) {
      unknown_word(tok, source, context, buffer, n, name, name_length);
      rc = tok.position->last;
      continue;
    }

    Option o;
    o.id = tag | static_cast<uint32_t>(index);
    o.row = row_of(o.id);
    o.no_form = no_form;
    o.context = context;
    o.callbacks = callbacks_of(o.id);
    if (controlled && (o.row->flags & (OPTF_REFUSE | OPTF_IGNORE))) {
      // The rest of the text is not read.
      return refused((o.row->flags & OPTF_REFUSE) ? RC_OPTION_REFUSED : 0);
    }
    last_row_flags = o.row->flags;
    o.name_length = o.row->name_length;
    o.name = context_copy(nullptr, o.row->name, o.name_length);
    if (!o.name) out_of_storage();

    const int32_t code = (o.id & kTagMask) == kTagCore || (o.row->flags & OPTF_PASS_THROUGH)
                             ? pass_through_path(tok, source, o)
                             : value_path(tok, source, o);
    context_free(nullptr, o.name, static_cast<size_t>(o.name_length) + 1);
    if (code != 0) return refused(code);
    rc = tok.position->last;
  }
  context_free(context, work, static_cast<size_t>(length) + 1);
  return controlled && (last_row_flags & OPTF_WARN) ? RC_OPTION_WARNING_ROW : 0;
}

void vyr_normalize(char *text, int32_t length, uint32_t tag, int32_t index) {
  if (index >= 0) {
    const OptionRow *row = row_of((tag & kTagMask) | static_cast<uint32_t>(index));
    if (!row || !(row->flags & OPTF_NORMALISE)) return;
    if (!normalise(text, length, row->flags & OPTF_PASSWORD)) end_process(kExitBadOption);
    return;
  }
  if (!normalise(text, length)) end_process(kExitBadOption);
}

int32_t vyr_many_args(WYR_CALLBACK *record) {
  tok_source *tok = record->tok;
  if (wyrgttk(tok) != 0) return RC_OPTION_NO_VALUE;
  if (token_is(*tok, "=") && wyrgttk(tok) != 0) return RC_OPTION_NO_VALUE;
  char joined[kJoinedValue];
  int32_t n = 0;
  int32_t rc = 0;
  while (rc == 0) {
    // A joined value beyond the work area is refused, never cut.
    if (n + tok->token_length + 1 > kJoinedValue) return RC_OPTION_INVALID;
    memcpy(joined + n, tok->token, static_cast<size_t>(tok->token_length));
    n += tok->token_length;
    joined[n++] = ' ';
    Mark before = mark(*tok);
    rc = wyrgttk(tok);
    if (rc != 0) restore(*tok, before);
  }
  if (n > 0) --n;  // the last blank
  if (n == 0) return RC_OPTION_INVALID;
  char *copy = context_copy(record->context, joined, n);
  if (!copy) return RC_NOMEM;
  record->value.text = copy;
  record->value_length = n;
  return RC_OPTION_REPLACED;
}

void vyr_clear_option(uint32_t tag, int32_t index) {
  OptionSubBlock *sb = sub_block();
  if (!sb) return;
  uint32_t id = (tag & kTagMask) | static_cast<uint32_t>(index);
  for (OptionValueNode **link = &sb->value_head; *link; link = &(*link)->next) {
    if (((*link)->key & 0xFFFFFF) == id) {
      OptionValueNode *old = *link;
      *link = old->next;
      free_value_node(old);
      return;
    }
  }
}

}  // extern "C"
