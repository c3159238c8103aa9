// The argument vector of a child started in split mode: the command cut into
// words at blanks, with single and double quotes and the backslash as a
// shell reader would take them, but without any expansion. The first word,
// the program, is taken exactly as written.
#include <cstring>

#include "children_internal.h"

namespace zyn::children {

namespace {
const char kIconic[] = "-iconic";
}  // namespace

int32_t split_vector_entries(const char *text, int32_t n) {
  int32_t blanks = 0;
  for (int32_t i = 0; i < n; ++i) blanks += text[i] == ' ';
  return blanks + 3;  // one word more than blanks, "-iconic" and the null
}

int32_t split_words(const char *text, int32_t n, int32_t iconic, char *words, char **argv) {
  int32_t at = 0;
  while (at < n && text[at] == ' ') ++at;
  int32_t argc = 0;
  char *out = words;

  // The program: up to the next blank, unchanged.
  argv[argc++] = out;
  while (at < n && text[at] != ' ') *out++ = text[at++];
  *out++ = '\0';

  bool in_single = false, in_double = false;
  bool started = false;  // a word is being built (it may still be empty)
  bool quoted = false;   // the word holds a quote or an escape
  char *word = out;
  auto finish = [&] {
    *out++ = '\0';
    // Only a bare "&" (a shell's background mark) is dropped; a quoted or
    // escaped one is an argument like any other.
    if (!quoted && strcmp(word, "&") == 0) {
      out = word;
    } else {
      argv[argc++] = word;
    }
    word = out;
    started = quoted = false;
  };
  for (; at < n; ++at) {
    const char c = text[at];
    if (c == ' ' && !in_single && !in_double) {
      if (started) finish();
      continue;
    }
    started = true;
    if (c == '"' && !in_single) {
      in_double = !in_double;
      quoted = true;
    } else if (c == '\'' && !in_double) {
      in_single = !in_single;
      quoted = true;
    } else if (c == '\\') {
      quoted = true;
      if (at + 1 < n) *out++ = text[++at];
    } else {
      *out++ = c;
    }
  }
  if (started) finish();
  if (iconic) argv[argc++] = const_cast<char *>(kIconic);
  argv[argc] = nullptr;
  return argc;
}

}  // namespace zyn::children
