// Routines that exercise the option engine end to end from test options a
// test build registers (wyrregc): a notify routine that reads the option back
// through the get routines, a parse routine that reads raw tokens, a
// validate routine that answers with the code asked for, and the names of
// the option return codes. Everything they say goes to the log.
#include <cstring>
#include <initializer_list>

#include "options_message_vector.h"
#include "option_engine.h"
#include "rc_options.h"

using namespace zyn::options;

namespace {

// Test callbacks that drive the option engine from the inside and log what they see.
// vyr_test_notify picks a display routine by option name, which reads the option again through
// wyrcget or wyrnget. vyr_testparse pulls tokens with wyrgttk and joins them into a new value, and
// vyr_testvalidate lets the option's text choose the return code. Both hand a changed value back
// through new_value together with RC_OPTION_REPLACED. The table of names below turns the codes of
// the get routines into log text.
struct CodeName {
  const char *name;
  int32_t code;
};
const CodeName kCodeNames[] = {
    {"WYWNSPOP", RC_OPTION_NO_TOKEN_YET}, {"WYWCONFG", RC_OPTION_CONFIG}, {"WYWMINVL", RC_OPTION_MIN}, {"WYWMAXVL", RC_OPTION_MAX},
    {"WYWUSAGE", RC_OPTION_USAGE}, {"WYWPCEOV", RC_OPTION_END_OF_OPTION}, {"WYWPCEOT", RC_OPTION_END_OF_TEXT}, {"WYEBOPNM", RC_OPTION_UNKNOWN},
    {"WYEBOPVL", RC_OPTION_INVALID}, {"WYEONFND", RC_OPTION_NOT_FOUND}, {"WYEONTYP", RC_OPTION_WRONG_TYPE}, {"WYESTMTR", RC_UNKNOWN_STATEMENT},
    {"WYEONTAB", RC_OPTION_NO_TABLE}, {"WYEBUFSM", RC_OPTION_BUFFER_SMALL}, {"WYEBOPNX", RC_OPTION_BAD_NAME}, {"WYEBOPVX", RC_OPTION_REFUSED_VALUE},
    {"WYEONTYX", RC_OPTION_TYPE_MISMATCH}, {"WYERANGE", RC_OPTION_RANGE}, {"WYETOLNG", RC_OPTION_TOO_LONG}, {"WYEPAREN", RC_OPTION_PARENTHESES},
    {"WYEBUFSX", RC_OPTION_BUFFER_SMALL_X}, {"WYWNLANG", RC_OPTION_NO_LANGUAGE}, {"WYEBPARM", RC_OPTION_BAD_PARAMETER}, {"WYWNEWVL", RC_OPTION_REPLACED},
    {"WYWDEFVL", RC_OPTION_DEFAULT}, {"W_OK", 0},
};
// Stops the build when a row is added or dropped without changing the count here.
static_assert(sizeof kCodeNames / sizeof kCodeNames[0] == 26);

// Each argument is widened to 64 bits, the one form the log routine is called with. static_cast
// cannot turn a pointer into a number, so callers pass text through word(). Without a vector or a
// log slot the line is dropped quietly.
template <typename... A>
void say(void *context, const char *format, A... args) {
  void **slots = vector_slots();
  if (slots && slots[kMvRebLog])
    reinterpret_cast<vy_reb_log_fn>(slots[kMvRebLog])(context, format, static_cast<uint64_t>(args)...);
}

// A callback block without a name matches nothing, which keeps strcmp away from a null pointer.
bool name_is(const WYR_CALLBACK *r, const char *name) {
  return r->name && strcmp(r->name, name) == 0;
}

// A work area for values shown in the log; longer values are cut.
constexpr int32_t kShown = 256;

void show_char_option(WYR_CALLBACK *r) {
  char shown[kShown + 1];
  // At most 256 bytes are copied, and the array has one more for the NUL. The log line still gives
  // the full value_length, so a cut value can be recognised.
  int32_t n = r->value.text && r->value_length > 0 ? (r->value_length < kShown ? r->value_length : kShown) : 0;
  if (n > 0) memcpy(shown, r->value.text, static_cast<size_t>(n));
  shown[n] = '\0';
  say(r->context, "Test a notify callback for a CHARACTER option.");
  say(r->context, "From WYR_CALLBACK structure: TESTCHAR = \"%s\" (len = %d)", word(shown), r->value_length);

  // Negative codes end the comparison; zero and positive codes carry a value worth checking. Equal
  // lengths are tested before memcmp, and length 0 counts as equal without looking at either
  // pointer.
  auto compare = [&](int32_t rc, const char *value, int32_t length) {
    if (rc < 0) {
      say(r->context, "  ERROR: rc = %s", word(vyr_rc2text(rc)));
      return;
    }
    bool same = length == r->value_length && (length == 0 || memcmp(value, r->value.text, length) == 0);
    char got[kShown + 1];
    int32_t g = value && length > 0 ? (length < kShown ? length : kShown) : 0;
    if (g > 0) memcpy(got, value, static_cast<size_t>(g));
    got[g] = '\0';
    say(r->context, same ? "  Wyrcget value matches WYR_CALLBACK value." : "  ERROR:");
    say(r->context, "  Length from wyrcget = %d", length);
    say(r->context, "  Value from wyrcget  = %s", word(got));
  };

  say(r->context, "Calling wyrcget with WYR_GET_MEMORY flag...");
  char *fresh = nullptr;
  int32_t length = 0;
  // With WYR_GET_MEMORY the engine supplies the storage and this routine must give it back with
  // wyrfree, after compare has finished reading it.
  int32_t rc = wyrcget(r->name, r->name_length, 0, 0, WYR_GET_MEMORY, &fresh, &length, r->context);
  compare(rc, fresh, length);
  wyrfree(r->context, fresh);

  say(r->context, "Calling wyrcget with my buffer...");
  char buffer[256];
  char *into = buffer;
  // The length works both ways: it goes in as the size of the buffer and is then read as the
  // length of the value, so it must be set again before each call.
  length = sizeof buffer;
  rc = wyrcget(r->name, r->name_length, 0, 0, 0, &into, &length, r->context);
  compare(rc, buffer, length);

  say(r->context, "Calling wyrcget with too small a buffer...");
  char tiny[1];
  into = tiny;
  length = 1;
  rc = wyrcget("TESTCHAR", 8, 0, 0, 0, &into, &length, r->context);
  say(r->context, "  rc = %s", word(vyr_rc2text(rc)));
}

void show_number_option(WYR_CALLBACK *r, const char *heading) {
  say(r->context, heading);
  say(r->context, "From WYR_CALLBACK structure: %s = %d", word(r->name), r->value.number);
  // Shows the text form of the number that wyrcget delivers; both ways of calling it, engine
  // memory and own buffer, end up here.
  auto show = [&](int32_t rc, const char *value, int32_t length) {
    if (rc < 0) {
      say(r->context, "  Error: rc = %s", word(vyr_rc2text(rc)));
      return;
    }
    char got[kShown + 1];
    int32_t g = value && length > 0 ? (length < kShown ? length : kShown) : 0;
    if (g > 0) memcpy(got, value, static_cast<size_t>(g));
    got[g] = '\0';
    say(r->context, "  Returned value = \"%s\" (len = %d)", word(got), length);
  };
  char *fresh = nullptr;
  int32_t length = 0;
  int32_t rc = wyrcget(r->name, r->name_length, 0, 0, WYR_GET_MEMORY, &fresh, &length, r->context);
  show(rc, fresh, length);
  wyrfree(r->context, fresh);
  char buffer[256];
  char *into = buffer;
  length = sizeof buffer;
  rc = wyrcget(r->name, r->name_length, 0, 0, 0, &into, &length, r->context);
  show(rc, buffer, length);
  say(r->context, "Calling wyrnget...");
  double number = 0;
  wyrnget(r->name, r->name_length, 0, 0, 0, &number, r->context);
  // The number arrives as a double and is cut to an integer to suit %d, so a fraction would not
  // show.
  say(r->context, "  Returned value =  %d", static_cast<int32_t>(number));
}

// The joined value of vyr_testparse: "( " and the tokens with a blank each,
// then ")". Tokens that would not fit are left out.
constexpr int32_t kJoined = 520;

// The text is copied into the context's storage because vyr_testparse builds it in a local array
// that is gone when the callback returns. The block is changed only once the copy exists; on null
// the old value stays and the callers answer RC_NOMEM.
char *new_value(WYR_CALLBACK *r, const char *text, int32_t length) {
  char *copy = context_copy(r->context, text, length);
  if (copy) {
    r->value.text = copy;
    r->value_length = length;
  }
  return copy;
}

}  // namespace

extern "C" {

const char *vyr_rc2text(int32_t code) {
  if (code == 0) return "???";
  for (const CodeName &c : kCodeNames)
    if (c.code == code) return c.name;
  return "???";
}

int32_t vyr_dummy(void) { return 0; }

// Names are compared exactly, and an option that is not listed here is passed over without a log
// line. The answer is 0 in every case, so the callback cannot refuse a value.
int32_t vyr_test_notify(WYR_CALLBACK *r) {
  if (name_is(r, "TESTCHAR") || name_is(r, "HTESTCHAR") || name_is(r, "AATESTALIAS"))
    show_char_option(r);
  else if (name_is(r, "TESTBOOL") || name_is(r, "HTESTBOOL"))
    show_number_option(r, "Test a notify callback for a BOOLEAN option.");
  else if (name_is(r, "TESTLONG") || name_is(r, "HTESTLONG"))
    show_number_option(r, "Test a notify callback for a LONG option.");
  else if (name_is(r, "TESTDBL"))
    say(r->context, "Test a notify callback for a DOUBLE option.");
  return 0;
}

// Reads tokens until wyrgttk answers something other than 0. The tokens a and bc become "( a bc
// )", with n going 2, 4, 7 and then 8 for the closing parenthesis.
int32_t vyr_testparse(WYR_CALLBACK *r) {
  tok_source *tok = r->tok;
  say(r->context, "Testing a parsing callback.");
  char shown[kShown + 1];
  // Reads the current token afresh at each call into the one shared buffer, so its result holds
  // only until the next call.
  auto show_token = [&]() {
    int32_t n = tok->token && tok->token_length > 0 ? (tok->token_length < kShown ? tok->token_length : kShown) : 0;
    if (n > 0) memcpy(shown, tok->token, static_cast<size_t>(n));
    shown[n] = '\0';
    return word(shown);
  };
  say(r->context, "WYR_CALLBACK->tok_source->token = \"%s\"", show_token());
  char joined[kJoined + 2];
  int32_t n = 0;
  joined[n++] = '(';
  joined[n++] = ' ';
  int32_t rc = wyrgttk(tok);
  // One leading "=" is skipped, so "NAME = value" and "NAME value" give the same list. A second
  // "=" would be kept as a token.
  if (rc == 0 && tok->token_length == 1 && tok->token[0] == '=') rc = wyrgttk(tok);
  while (rc == 0) {
    say(r->context, "Token = \"%s\"", show_token());
    // Counts the token and its blank. From n = 2 a token of 516 bytes still fits (519 < 520) and
    // one of 517 is left out, while shorter ones after it may still go in. This leaves room for
    // the closing parenthesis.
    if (n + tok->token_length + 1 < kJoined) {
      memcpy(joined + n, tok->token, static_cast<size_t>(tok->token_length));
      n += tok->token_length;
      joined[n++] = ' ';
    }
    rc = wyrgttk(tok);
  }
  say(r->context, rc == RC_OPTION_END_OF_OPTION ? "Wyrgttk returned WYWPCEOV (Token = \"%s\")" : "Wyrgttk returned WYWPCEOT (Token = \"%s\")",
      show_token());
  joined[n++] = ')';
  if (!new_value(r, joined, n)) return RC_NOMEM;
  say(r->context, "New value = \"%s\"", word(r->value.text));
  return RC_OPTION_REPLACED;
}

int32_t vyr_testvalidate(WYR_CALLBACK *r) {
  say(r->context, "Testing a validation callback.");
  const char *v = r->value.text ? r->value.text : "";
  int32_t length = r->value.text ? r->value_length : 0;
  // Only the beginning has to match, so "WYERANGE5" also selects WYERANGE. The length is tested
  // first because memcmp must not read beyond a shorter value.
  auto starts = [&](const char *name) {
    int32_t k = static_cast<int32_t>(strlen(name));
    return length >= k && memcmp(v, name, static_cast<size_t>(k)) == 0;
  };
  const bool delegated = option_flags() & OPT_DELEGATED;
  const uint64_t name_length = static_cast<uint64_t>(r->name_length);
  if (starts("WYEBOPVX")) {
    say(r->context, "Validate callback returning WYEBOPVX...");
    // wrmksub takes pairs of an address and a 64-bit length, and the first argument must equal the
    // number of pairs. A variadic call converts nothing to uint64_t, hence the casts here and the
    // uint64_t{2} below. This code puts the refused value first and the name second; the others
    // start with the name.
    if (delegated) wrmksub(2, v, static_cast<uint64_t>(length), r->name, name_length);
    return RC_OPTION_REFUSED_VALUE;
  }
  if (starts("WYETOLNG")) {
    say(r->context, "Validate callback returning WYETOLNG...");
    if (delegated) wrmksub(2, r->name, name_length, "32", uint64_t{2});
    return RC_OPTION_TOO_LONG;
  }
  if (starts("WYEPAREN")) {
    say(r->context, "Validate callback returning WYEPAREN...");
    if (delegated) wrmksub(1, r->name, name_length);
    return RC_OPTION_PARENTHESES;
  }
  if (starts("WYERANGE")) {
    say(r->context, "Validate callback returning WYERANGE...");
    if (delegated) wrmksub(3, r->name, name_length, "1", uint64_t{1}, "32", uint64_t{2});
    return RC_OPTION_RANGE;
  }
  if (starts("WYWNEWVL")) {
    say(r->context, "Validate callback returning WYWNEWVL...");
    if (!new_value(r, "NewValue", 8)) return RC_NOMEM;
    return RC_OPTION_REPLACED;
  }
  if (starts("W_OK")) {
    say(r->context, "Validate callback returning W_OK...");
    return 0;
  }
  // A value that names none of the codes is accepted like W_OK, but the log then lists the words
  // that can be used.
  say(r->context, "Valid validate callback arguments:");
  for (const char *name : {"WYEBOPVX", "WYETOLNG", "WYEPAREN", "WYERANGE", "WYWNEWVL", "W_OK"})
    say(r->context, "      %s", word(name));
  return 0;
}

}  // extern "C"
