// Routines of the options that hold lists of directories or files: every
// source adds to such a list instead of replacing it (PATH, BUNDLEV and the
// other list options; INSERT and APPEND; the INS_ options), the NO forms of
// LOG and PRINT, and the parse routine of SET.
#include <cstring>

#include "options_message_vector.h"
#include "option_engine.h"
#include "output_state.h"
#include "text_parts.h"

using namespace zyn::options;

namespace {

constexpr int32_t kSetNameBuffer = 1032;  // the SET name and the blank after it
constexpr int32_t kEnvironmentRoom = 8097;
constexpr int32_t kEnvironmentRetryRoom = 16193;

void console(const char *text) {
  void **slots = vector_slots();
  // The text goes through "%s", so a percent sign in it is not taken as a format.
  if (slots && slots[kMvConsole]) reinterpret_cast<vy_console_fn>(slots[kMvConsole])("%s", text);
}

bool starts(const char *text, int32_t length, char c) { return length > 0 && text[0] == c; }
bool is_list(const char *text, int32_t length) {
  return length >= 2 && text[0] == '(' && text[length - 1] == ')';
}
bool is_quoted(const char *text, int32_t length) {
  return length > 0 && (text[0] == '\'' || text[length - 1] == '"');
}

// The inner part of a list: without the parentheses and the blanks next to them.
Part inner(const char *text, int32_t length) {
  // Expects a text that passed is_list. "( a b )" gives "a b"; for "( )" the first loop stops at
  // the closing parenthesis and the length is 0.
  int32_t b = 1, e = length - 1;
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return {text + b, e - b};
}

// Sets an option from a callback with the record's value source and task
// context, as a source would set it.
int32_t set_with_source(const char *name, int32_t name_length, const char *value, int32_t value_length,
                        const WYR_CALLBACK *record) {
  int32_t n = 0;
  // The option is written out as text, such as "-LOG /dev/null", and parsed in a nested
  // vyr_parse_string. The text is released only after that parse has returned.
  char *text = join(record->context, &n, {part("-"), {name, name_length}, part(" "), {value, value_length}});
  if (!text) return RC_NOMEM;
  int32_t rc = vyr_parse_string(text, n, static_cast<uint32_t>(record->source), record->context);
  free_joined(record->context, text, n);
  return rc;
}

bool token_is_equals(const tok_source &tok) { return tok.token && tok.token_length == 1 && tok.token[0] == '='; }

}  // namespace

extern "C" {

// Appends the record's value to the option's current value and hands the joined text back in the
// record with RC_OPTION_REPLACED. With "/a" current, "/b" gives "( /a /b )". Nothing is stored
// here; the record carries the result to the caller.
int32_t vyr_add_path(WYR_CALLBACK *record) {
  if (!record->value.text || record->value_length <= 0) return RC_OPTION_INVALID;
  const char *value = record->value.text;
  int32_t value_length = record->value_length;
  char *current = nullptr;
  int32_t current_length = 0;
  read_option(record->name, record->context, &current, &current_length);
  // Only the inside of a new list is joined, since the result gets its own parentheses: "(/b /c)"
  // shrinks from 7 bytes to the 5 of "/b /c". A lone "(" becomes an empty value.
  if (starts(value, value_length, '(')) {
    ++value;
    value_length = value_length >= 2 ? value_length - 2 : 0;
  }
  int32_t n = 0;
  char *result;
  if (!current || current_length == 0) {
    // JREOPTIONS gets its parentheses with the first value already, while the other options keep a
    // first value as it came and become a list with the second.
    if (record->name_length == 10 && memcmp(record->name, "JREOPTIONS", 10) == 0)
      result = join(record->context, &n, {part("( "), {value, value_length}, part(" )")});
    else
      result = join(record->context, &n, {{value, value_length}});
  } else if (starts(current, current_length, '(')) {
    // Cuts just the closing parenthesis. The blank before it stays and keeps the entries apart: "(
    // /a )" and "/b" give "( /a /b )".
    result = join(record->context, &n, {{current, current_length - 1}, {value, value_length}, part(" )")});
  } else {
    result = join(record->context, &n,
                  {part("( "), {current, current_length}, part(" "), {value, value_length}, part(" )")});
  }
  wyrfree(record->context, current);
  if (!result) {
    console("vyr_add_path: Out of memory.");
    return RC_NOMEM;
  }
  record->value.text = result;
  record->value_length = n;
  return RC_OPTION_REPLACED;
}

// Puts the new value in front of the current value of the option named after the first four
// characters of the record's name. The joined text goes back in the record, as in vyr_add_path,
// but new entries come first here.
int32_t vyr_handle_ins(WYR_CALLBACK *record) {
  const char *value = record->value.text ? record->value.text : "";
  int32_t value_length = record->value.text ? record->value_length : 0;
  if (value_length == 2 && value[0] == '(' && value[1] == ')') {
    // Empties the option: the engine stores an empty value.
    record->value.text = nullptr;
    record->value_length = 0;
    return RC_OPTION_REPLACED;
  }
  if (record->name_length <= 4) return RC_OPTION_INVALID;
  char *target = nullptr;
  int32_t target_length = 0;
  {
    char name[64];
    int32_t k = record->name_length - 4;
    // read_option gets a terminated name, so at most 63 characters fit beside the terminator; a
    // longer name is refused before anything is allocated.
    if (k >= static_cast<int32_t>(sizeof name)) return RC_OPTION_INVALID;
    memcpy(name, record->name + 4, static_cast<size_t>(k));
    name[k] = '\0';
    read_option(name, record->context, &target, &target_length);
  }
  bool list = false;
  Part items{value, value_length};
  // The list flag decides the quoting below: list items are joined as they stand, while a single
  // value is put in quotes as one entry.
  if (starts(value, value_length, '(')) {
    list = true;
    int32_t b = 1, e = value_length - 1;
    while (b < e && value[b] == ' ') ++b;
    while (e > b && value[e - 1] == ' ') --e;
    items = {value + b, e - b};
  }
  if (items.length > 0 && (items.text[0] == '\'' || items.text[items.length - 1] == '"')) {
    items = {items.text + 1, items.length >= 2 ? items.length - 2 : 0};
  }
  int32_t n = 0;
  char *result;
  // Nothing to add: the current value, or an empty text if there is none, goes back as a copy,
  // because the target is freed below.
  if (items.length == 0) {
    result = join(record->context, &n, {{target, target ? target_length : 0}});
  } else if (!target || target_length == 0) {
    result = list ? join(record->context, &n, {part("( "), items, part(" )")})
                  : join(record->context, &n, {part("'"), items, part("'")});
  } else if (target[0] == '(') {
    // Drops the current list's opening parenthesis and the blanks after it, and keeps its closing
    // one to end the new list. With "( 'a' )" current, the value b gives "( 'b' 'a' )".
    int32_t b = 1;
    while (b < target_length && target[b] == ' ') ++b;
    Part rest{target + b, target_length - b};
    result = list ? join(record->context, &n, {part("( "), items, part(" "), rest})
                  : join(record->context, &n, {part("( '"), items, part("' "), rest});
  } else {
    // A current value that is not a list becomes the last entry unchanged, so both parentheses are
    // added here.
    Part whole{target, target_length};
    result = list ? join(record->context, &n, {part("( "), items, part(" "), whole, part(" )")})
                  : join(record->context, &n, {part("( '"), items, part("' "), whole, part(" )")});
  }
  wyrfree(record->context, target);
  if (!result) {
    console("vyr_handle_insert: Out of memory.");
    return RC_NOMEM;
  }
  record->value.text = result;
  record->value_length = n;
  return RC_OPTION_REPLACED;
}

int32_t vyr_insert(WYR_CALLBACK *record) {
  tok_source *tok = record->tok;
  static const char *const kTargets[] = {"HELPLOC", "MAPS", "MSG", "SAMPLOC", "ZYNAUTOS", "SET", "ZYNHELP"};
  // Sixteen characters and the terminator just fill the 17-byte target below. The upper bound also
  // protects the memcpy.
  if (!tok || wyrgttk(tok) != 0 || !tok->token || tok->token_length <= 0 || tok->token_length > 16)
    return RC_OPTION_INVALID;
  char target[17];
  int32_t target_length = tok->token_length;
  memcpy(target, tok->token, static_cast<size_t>(target_length));
  target[target_length] = '\0';
  upcase(target, target_length);
  bool known = false;
  for (const char *t : kTargets)
    if (static_cast<int32_t>(strlen(t)) == target_length && memcmp(t, target, static_cast<size_t>(target_length)) == 0)
      known = true;
  if (!known) return RC_OPTION_INVALID;
  const bool is_set = target_length == 3 && memcmp(target, "SET", 3) == 0;
  const bool insert = record->name_length >= 1 && (record->name[0] == 'I' || record->name[0] == 'i');
  void *ctx = record->context;

  // The new value and the current one.
  char *variable = nullptr;
  int32_t variable_length = 0;
  char *value = nullptr;
  int32_t value_length = 0;
  char *current = nullptr;  // fresh memory (wyrfree) for an option, context block for a variable
  int32_t current_length = 0;
  int32_t current_block = 0;
  int32_t rc = 0;
  if (is_set) {
    if (wyrgttk(tok) != 0) return RC_OPTION_INVALID;
    // A token points into the parsed text without a terminator, and the next wyrgttk overwrites
    // its pointer and length, so the name is copied before the value is read.
    variable = context_copy(ctx, tok->token, tok->token_length);
    variable_length = tok->token_length;
    if (!variable) return RC_NOMEM;
  }
  // Also fails when the next option starts too early: in "-INSERT MAPS -LOG" the tokenizer answers
  // end of option at "-LOG", and no value is taken.
  if (wyrgttk(tok) != 0) {
    free_joined(ctx, variable, variable_length);
    return RC_OPTION_INVALID;
  }
  value = context_copy(ctx, tok->token, tok->token_length);
  value_length = tok->token_length;
  if (!value) {
    free_joined(ctx, variable, variable_length);
    return RC_NOMEM;
  }
  uint32_t tag = 0;
  int32_t index = -1;
  if (!is_set) {
    // The tag and index found here serve twice: to normalize the new value and, in store, to clear
    // the old one.
    index = vyr_get_option_index(target, target_length, &tag);
    vyr_normalize(value, value_length, tag, index);
    int32_t get = read_option(target, ctx, &current, &current_length);
    // A value answered with RC_OPTION_DEFAULT does not count as current, so the new value takes
    // its place instead of joining it.
    if (get == RC_OPTION_DEFAULT) {
      wyrfree(ctx, current);
      current = nullptr;
      current_length = 0;
    }
  } else {
    // The variable's value: an unset variable has none. A value beyond the
    // first buffer is read again into one that holds it, as large as the
    // lookup reported when that is more than the second size.
    int32_t room = value_length + kEnvironmentRoom;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Remembers the size of the buffer in use, because release must give context_free the same
      // size after a retry has changed it.
      current_block = room;
      current = static_cast<char *>(context_alloc(ctx, static_cast<size_t>(room) + 1));
      if (!current) {
        rc = RC_NOMEM;
        break;
      }
      rc = wzosvar(variable, variable_length, current, room, &current_length);
      // Only the first attempt is repeated. If the second buffer is too small as well, the code
      // stays in rc and is returned after the release.
      if (rc == WZ_TARGET_TOO_SMALL && attempt == 0) {
        context_free(ctx, current, static_cast<size_t>(room) + 1);
        current = nullptr;
        room = value_length + kEnvironmentRetryRoom;
        if (current_length > room) room = current_length;
        continue;
      }
      break;
    }
    // An unset variable is no failure: with length 0 the new value is stored alone. The buffer
    // stays allocated until release.
    if (rc == WZ_ENV_NOT_SET) {
      rc = 0;
      current_length = 0;
    }
  }
  // Every exit from here on must call this once. The current value has two kinds of storage: a
  // variable's buffer goes back through context_free with its size, an option's value through
  // wyrfree.
  auto release = [&]() {
    free_joined(ctx, variable, variable_length);
    free_joined(ctx, value, value_length);
    if (is_set) {
      if (current) context_free(ctx, current, static_cast<size_t>(current_block) + 1);
    } else {
      wyrfree(ctx, current);
    }
  };
  if (rc != 0) {
    release();
    return rc;
  }

  // Both values are brought to a form that fits inside one list: a list loses its parentheses, and
  // a bare value is marked for quotes, so that a blank in it does not split the entry. The parts
  // point into current and value and copy nothing.
  Part now{current, current ? current_length : 0};
  bool quote_now = false;
  if (is_list(now.text, now.length))
    now = inner(now.text, now.length);
  else if (now.length > 0 && !is_quoted(now.text, now.length))
    quote_now = true;
  Part add{value, value_length};
  bool quote_add = false;
  if (is_list(add.text, add.length)) {
    add = inner(add.text, add.length);
    // Adding an empty list, "()" or "( )", succeeds and leaves the option or variable as it was.
    if (add.length == 0) {
      release();
      return 0;
    }
  } else if (!is_quoted(add.text, add.length)) {
    quote_add = true;
  }

  auto store = [&](const char *text, int32_t length) -> int32_t {
    if (is_set) return vzosset(variable, variable_length, text, length);
    // The text to store already holds the old entries. Without the clear, an option whose own
    // routine adds to its value would get them twice.
    vyr_clear_option(tag, index);
    return set_with_source(target, target_length, text, length, record);
  };
  if (now.length == 0) {
    // The part still points into the copied value, so the store must come before the release.
    // RC_OPTION_WARNING_ROW counts as success here and at the end.
    rc = store(add.text, add.length);
    release();
    return rc == 0 || rc == RC_OPTION_WARNING_ROW ? 0 : rc;
  }
  Part q_now = part(quote_now ? "'" : "");
  Part q_add = part(quote_add ? "'" : "");
  int32_t n = 0;
  // The quote parts are empty where no quotes are needed, so one join per order covers quoted,
  // bare and list values alike.
  char *combined =
      insert ? join(ctx, &n, {part("( "), q_add, add, q_add, part(" "), q_now, now, q_now, part(" )")})
             : join(ctx, &n, {part("( "), q_now, now, q_now, part(" "), q_add, add, q_add, part(" )")});
  if (!combined) {
    release();
    return RC_NOMEM;
  }
  rc = store(combined, n);
  free_joined(ctx, combined, n);
  release();
  return rc == 0 || rc == RC_OPTION_WARNING_ROW ? 0 : rc;
}

// Reads the name and value tokens and hands them back as one text with a single blank between
// them. An "=" before the name is skipped, so "SET=A 'b c'" gives "A 'b c'"; the tokenizer leaves
// the quotes on the value.
int32_t vyr_set_parse(WYR_CALLBACK *record) {
  tok_source *tok = record->tok;
  if (!tok || wyrgttk(tok) != 0) return RC_OPTION_NO_VALUE;
  if (token_is_equals(*tok) && wyrgttk(tok) != 0) return RC_OPTION_NO_VALUE;
  // The name and its blank must fit the name buffer; a longer name is refused.
  if (tok->token_length <= 0 || tok->token_length + 1 > kSetNameBuffer) return RC_OPTION_INVALID;
  char name[kSetNameBuffer];
  int32_t name_length = tok->token_length;
  memcpy(name, tok->token, static_cast<size_t>(name_length));
  // The blank takes the place of a terminator, so the buffer is not a C string; the join below
  // passes name_length + 1 to include the blank. The name had to be copied before the next wyrgttk
  // replaces the token.
  name[name_length] = ' ';
  if (wyrgttk(tok) != 0 || tok->token_length <= 0 || tok->token[0] == ';') return RC_OPTION_INVALID;
  int32_t n = 0;
  char *value = join(record->context, &n, {{name, name_length + 1}, {tok->token, tok->token_length}});
  if (!value) return RC_NOMEM;
  record->value.text = value;
  record->value_length = n;
  return RC_OPTION_REPLACED;
}

int32_t vyr_log(WYR_CALLBACK *record) {
  // Without the cleared-by-NO flag nothing is done, and the value is left to the caller.
  if (!(record->flags & kCallbackClearedByNo)) return 0;
  if (OptionBlock *ob = option_block()) ob->no_log = 1;
  // The lengths are counted by hand, 3 for the name and 9 for the path, and must change with the
  // texts. The result of this nested set is not passed on.
  set_with_source("LOG", 3, "/dev/null", 9, record);
  return 0;
}

// Works for PRINT as vyr_log does for LOG: it marks no_print in the option block, if there is one,
// and points the option at /dev/null.
int32_t vyr_print(WYR_CALLBACK *record) {
  if (!(record->flags & kCallbackClearedByNo)) return 0;
  if (OptionBlock *ob = option_block()) ob->no_print = 1;
  set_with_source("PRINT", 5, "/dev/null", 9, record);
  return 0;
}

}  // extern "C"
