// The developer trace's options: ZYNTRACE chooses the trace classes,
// ZYNTRACELOC the destination (the log, standard output, a file, or a
// command fed through a pipe), ZYNTRACETEXT writes a line of free text and
// STSUFFIX turns the suffix on or off.
#include <cctype>
#include <cstring>

#include "base_gcb.h"
#include "boot_host_services.h"
#include "boot_supervisor.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_options.h"
#include "trace_internal.h"

namespace zyn::boot {
namespace {

// Class text past this many characters is ignored, not refused.
constexpr int32_t kMostClassText = 250;
constexpr size_t kWorkBufferBytes = 8096;
constexpr size_t kMostCommand = 127;
// The class table is one flat run of bytes: group g starts at g * kTraceClassesPerGroup, and a
// non-zero byte means the class is on.
constexpr int kClassBytes = kTraceGroups * kTraceClassesPerGroup;

// Does nothing until both the anchor and its vagc block are in place, so a call before the area is
// laid out is harmless.
void set_classes_given(bool given) {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->vagc) return;
  if (given)
    g->vagc->flags_b |= VAGC_B_TRACE_CLASSES;
  else
    g->vagc->flags_b &= ~VAGC_B_TRACE_CLASSES;
}

// Turns the classes off but leaves the VAGC_B_TRACE_CLASSES flag as it was.
void clear_classes() {
  if (uint8_t *table = trace_class_table()) memset(table, 0, kClassBytes);
}

// Reads the class groups of a ZYNTRACE value into the table.
void read_classes(uint8_t *table, const char *text, int32_t length) {
  // A lone "*" turns on every class of every group; inside a longer value it covers only its own
  // group.
  if (length == 1 && text[0] == '*') {
    memset(table, 1, kClassBytes);
    return;
  }
  // The new value replaces the old one entirely, so classes from an earlier ZYNTRACE do not
  // linger.
  memset(table, 0, kClassBytes);
  int32_t at = 0;
  // Commas separate groups by position, and an empty group still uses up its place. With "ab,,*"
  // group 0 gets a and b, group 1 stays empty and group 2 gets all its classes. Text beyond the
  // last group is ignored.
  for (int group = 0; group < kTraceGroups && group < length && at < length; ++group) {
    uint8_t *classes = table + group * kTraceClassesPerGroup;
    for (; at < length && text[at] != ','; ++at) {
      const char c = text[at];
      if (c == '*') {
        memset(classes, 1, kTraceClassesPerGroup);
        while (at < length && text[at] != ',') ++at;
        break;
      }
      // Case does not matter: "C" and "c" both set byte 2 of the group. Characters that are not
      // letters are passed over. The cast matters because isalpha is undefined for negative char
      // values.
      if (isalpha(static_cast<unsigned char>(c))) classes[tolower(static_cast<unsigned char>(c)) - 'a'] = 1;
    }
    ++at;  // the comma
  }
}

// Only the token is raised to upper case, so the keyword must be passed in capitals. Comparing
// lengths first rules out prefixes and keeps the loop inside both strings.
bool same_keyword(const char *token, size_t length, const char *keyword) {
  if (strlen(keyword) != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (toupper(static_cast<unsigned char>(token[i])) != keyword[i]) return false;
  return true;
}

// Copies a token into the work buffer, without the quotes around it.
size_t take_token(char *work, const char *token, int32_t token_length) {
  size_t n = token_length > 0 ? static_cast<size_t>(token_length) : 0;
  // Quotes go only as a matching pair: 'ab' gives ab, a lone quote stays, and two quotes alone
  // give an empty token.
  if (n >= 2 && (token[0] == '"' || token[0] == '\'') && token[n - 1] == token[0]) {
    ++token;
    n -= 2;
  }
  if (n > kWorkBufferBytes - 1) n = kWorkBufferBytes - 1;
  // The source may be the work buffer itself, as in the FILE branch of vatrloc, so the copy has to
  // allow overlap.
  memmove(work, token, n);
  work[n] = '\0';
  return n;
}

// The first token of the value; a leading "=" (or a lone "=" before it) is
// passed over. 0 or the option code of what is missing.
int32_t first_token(tok_source *tok) {
  if (!tok || wyrgttk(tok) != 0) return RC_OPTION_NO_VALUE;
  if (tok->token_length == 1 && tok->token[0] == '=') {
    if (wyrgttk(tok) != 0) return RC_OPTION_INVALID;
  } else if (tok->token_length > 0 && tok->token[0] == '=') {
    // The token is changed in place: "=STDOUT" becomes "STDOUT" and its length drops from 7 to 6,
    // which is what the caller then reads from the record.
    ++tok->token;
    --tok->token_length;
  }
  return 0;
}

}  // namespace
}  // namespace zyn::boot

using namespace zyn::boot;

extern "C" {

int32_t vatrcls(WYR_CALLBACK *record) {
  TraceStream *stream = trace_stream();
  uint8_t *table = trace_class_table();
  if (!stream || !table) return 0;
  const char *text = record->value.text;
  int32_t length = text ? record->value_length : 0;
  if (length > kMostClassText) length = kMostClassText;
  // An empty or missing value switches tracing off and is not an error.
  if (length <= 0) {
    clear_classes();
    stream->destination = TRACE_TO_NONE;
    return 0;
  }
  set_classes_given(true);
  // The line buffer is obtained before the table is touched, so when that fails the classes keep
  // their former settings.
  if (!trace_line_buffer(stream)) return RC_NOMEM;
  read_classes(table, text, length);
  // Classes without a destination go to standard output; a destination already chosen is kept.
  if (stream->destination == TRACE_TO_NONE) {
    stream->destination = TRACE_TO_DESCRIPTOR;
    stream->descriptor = 1;
  }
  return 0;
}

int32_t vatrloc(WYR_CALLBACK *record) {
  TraceStream *stream = trace_stream();
  if (!stream) return 0;
  // The old file or pipe is closed first, because the branches below overwrite the fields that
  // refer to it.
  if (stream->destination == TRACE_TO_FILE_OR_PIPE) close_trace_destination(stream);
  auto *work = static_cast<char *>(heap_alloc(kWorkBufferBytes));
  if (!work) return RC_NOMEM;
  int32_t code = first_token(record->tok);
  if (code != 0) {
    heap_free(work, kWorkBufferBytes);
    return code;
  }
  size_t length = take_token(work, record->tok->token, record->tok->token_length);
  // A command-line word "FILE name" arrives as one token: its name is the rest.
  size_t name_at = 0;
  // For "FILE a.log" name_at becomes 5 and length is cut to 4, so the keyword test below still
  // matches FILE.
  if (length > 5 && same_keyword(work, 4, "FILE") && (work[4] == ' ' || work[4] == '\t')) {
    name_at = 5;
    while (name_at < length && (work[name_at] == ' ' || work[name_at] == '\t')) ++name_at;
    length = 4;
  }

  if (length == 0) {
    stream->destination = TRACE_TO_NONE;
    clear_classes();
  } else if (same_keyword(work, length, "ZYNLOG")) {
    stream->destination = TRACE_TO_LOG;
    stream->descriptor = 0;
  } else if (same_keyword(work, length, "STDOUT")) {
    stream->destination = TRACE_TO_DESCRIPTOR;
    stream->descriptor = 1;
  } else if (same_keyword(work, length, "FILE")) {
    if (name_at > 0) {
      const size_t rest = strlen(work + name_at);
      // The name slides to the front with its terminator, then loses its own quotes; from here on
      // the work buffer holds the name, not FILE.
      memmove(work, work + name_at, rest + 1);
      length = take_token(work, work, static_cast<int32_t>(rest));
    } else if (wyrgttk(record->tok) != 0) {
      heap_free(work, kWorkBufferBytes);
      return RC_OPTION_INVALID;
    } else {
      length = take_token(work, record->tok->token, record->tok->token_length);
    }
    void *file = nullptr;
    if (length > 0 && trace_file_open(work, static_cast<int32_t>(length), &file) == 0) {
      stream->file = file;
      stream->descriptor = 0;
      stream->destination = TRACE_TO_FILE_OR_PIPE;
      set_classes_given(false);
    } else {
      stream->destination = TRACE_TO_NONE;
      clear_classes();
      // A refused file does not return at once: the value is still stored below and this code is
      // answered at the end.
      code = RC_OPTION_REFUSED_VALUE;
    }
  } else {
    // A command of the user's own, started as written through the shell.
    if (length > kMostCommand) work[kMostCommand] = '\0';
    const int32_t descriptor = hapopen(work);
    if (descriptor < 0) {
      stream->destination = TRACE_TO_NONE;
      stream->descriptor = 0;
      clear_classes();
    } else {
      stream->destination = TRACE_TO_FILE_OR_PIPE;
      stream->descriptor = descriptor;
      // A null file beside a descriptor marks a pipe; the FILE branch sets the opposite pair.
      stream->file = nullptr;
    }
  }

  char *copy = zyn::options::option_value_copy(record->context, work, static_cast<int32_t>(length));
  heap_free(work, kWorkBufferBytes);
  if (!copy) {
    // Without a stored value the option fails, so a destination just opened is closed again.
    if (stream->destination == TRACE_TO_FILE_OR_PIPE) close_trace_destination(stream);
    return RC_NOMEM;
  }
  record->value.text = copy;
  record->value_length = static_cast<int32_t>(length);
  return code != 0 ? code : RC_OPTION_REPLACED;
}

int32_t vatrtxt(WYR_CALLBACK *record) {
  TraceStream *stream = trace_stream();
  const char *text = record->value.text;
  const int32_t length = text ? record->value_length : 0;
  if (!stream || length <= 0) return 0;
  // Free text needs somewhere to go, so standard output is chosen, and it stays chosen afterwards.
  if (stream->destination == TRACE_TO_NONE) {
    stream->destination = TRACE_TO_DESCRIPTOR;
    stream->descriptor = 1;
  }
  stream->flags |= TRACE_TEXT_LINE;
  // The user's text is passed as an argument, not as the format, so a percent sign in it prints as
  // written; the precision bounds the read to the value's length. The flag is set for this one
  // call only.
  vatrace("%.*s", static_cast<int>(length), text);
  stream->flags &= ~TRACE_TEXT_LINE;
  return 0;
}

int32_t vatrsuf(WYR_CALLBACK *record) {
  if (TraceStream *stream = trace_stream()) {
    // The flag records "off", so a non-zero value clears it and a zeroed flag word means the
    // suffix is on.
    if (record->value.number)
      stream->flags &= ~TRACE_SUFFIX_OFF;
    else
      stream->flags |= TRACE_SUFFIX_OFF;
  }
  return 0;
}

}  // extern "C"
