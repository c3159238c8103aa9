// Host debug statements: the main image hands over a statement its own
// language does not know; the five below are recognised by their first word,
// the rest of the statement up to ";" is collected into words, and the
// report routine of the image or memory manager runs. Also `vy_whine`.
#include <cstring>

#include "debug_statements.h"
#include "general_storage.h"
#include "neighbours.h"
#include "output_state.h"
#include "util_strings.h"

using namespace zyn::options;

namespace zyn::options {

namespace {

// CDE and RTM are the supervisor's statements: reached through its hooks,
// and answered 0 before it registers them.
int32_t run_cde(int32_t count, char **words, char *text, int32_t length) {
  auto f = neighbours().cde;
  return f ? f(count, words, text, length) : 0;
}
int32_t run_rtm(int32_t count, char **words, char *text, int32_t length) {
  auto f = neighbours().rtm;
  return f ? f(count, words, text, length) : 0;
}

}  // namespace

const StatementRow vystmt_handlers[kStatementRows] = {
    {"CDE", 3, &run_cde, 0},
    {"WMMARK", 6, &vm_mark, 0},
    {"WMLEAK", 6, &vm_leak, kStatementNoWords},
    {"WMSNAP", 6, &vmsnap2, 0},
    {"RTM", 3, &run_rtm, 0},
};

namespace {

constexpr int32_t kWordGrowth = 32;
constexpr int32_t kTextGrowth = 128;

// A word is preceded by its block size, since unquoting shortens it.
char *alloc_word(int32_t length) {
  const size_t size = sizeof(uint64_t) + static_cast<size_t>(length) + 1;
  auto *block = static_cast<char *>(general_alloc(size));
  if (!block) return nullptr;
  const uint64_t header = size;
  memcpy(block, &header, sizeof header);
  return block + sizeof header;
}

void free_word(char *word) {
  char *block = word - sizeof(uint64_t);
  uint64_t size;
  memcpy(&size, block, sizeof size);
  general_free(block, static_cast<size_t>(size));
}

// What a statement collects: its words (each a NUL-terminated copy) and,
// for handlers that want it, the statement text joined from the raw tokens.
struct Collected {
  char **words = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  char *text = nullptr;
  int32_t text_length = 0;
  int32_t text_capacity = 0;

  ~Collected() {
    for (int32_t k = 0; k < count; ++k) free_word(words[k]);
    general_free(words, sizeof(char *) * static_cast<size_t>(capacity));
    general_free(text, static_cast<size_t>(text_capacity));
  }

  bool add_word(const StatementToken &t) {
    if (count == capacity) {
      auto **grown = static_cast<char **>(general_alloc(sizeof(char *) * static_cast<size_t>(capacity + kWordGrowth)));
      if (!grown) return false;
      if (count > 0) memcpy(grown, words, sizeof(char *) * static_cast<size_t>(count));
      general_free(words, sizeof(char *) * static_cast<size_t>(capacity));
      words = grown;
      capacity += kWordGrowth;
    }
    const int32_t n = t.text && t.length > 0 ? t.length : 0;
    char *word = alloc_word(n);
    if (!word) return false;
    if (n > 0) memcpy(word, t.text, static_cast<size_t>(n));
    word[n] = '\0';
    if (n > 0 && (word[0] == '\'' || word[0] == '"')) wzstrpq(word, n);
    words[count++] = word;
    return true;
  }

  // Appends the token's leading blanks and raw text, growing by 128 bytes
  // or by the piece's size when that is larger.
  bool add_text(const StatementToken &t) {
    const int32_t blanks = t.blanks > 0 ? t.blanks : 0;
    const int32_t raw = t.raw && t.length > 0 ? t.length : 0;
    const int32_t piece = blanks + raw;
    if (text_length + piece + 1 > text_capacity) {
      const int32_t grow = piece + 1 > kTextGrowth ? piece + 1 : kTextGrowth;
      char *grown = static_cast<char *>(general_alloc(static_cast<size_t>(text_capacity + grow)));
      if (!grown) return false;
      if (text_length > 0) memcpy(grown, text, static_cast<size_t>(text_length));
      general_free(text, static_cast<size_t>(text_capacity));
      text = grown;
      text_capacity += grow;
    }
    memset(text + text_length, ' ', static_cast<size_t>(blanks));
    if (raw > 0) memcpy(text + text_length + blanks, t.raw, static_cast<size_t>(raw));
    text_length += piece;
    text[text_length] = '\0';
    return true;
  }
};

bool ends_statement(const StatementToken *t) {
  return !t || t->kind == kTokenEndOfInput || (t->text && t->length > 0 && t->text[0] == ';');
}

}  // namespace

int32_t run_statement(const StatementRow *table, int32_t rows, void *handle) {
  void **slots = vector_slots();
  if (!slots || !slots[kMvFirstToken] || !slots[kMvNextToken]) return RC_UNKNOWN_STATEMENT;
  auto first = reinterpret_cast<vy_first_token_fn>(slots[kMvFirstToken]);
  auto next = reinterpret_cast<vy_next_token_fn>(slots[kMvNextToken]);

  StatementToken *token = first(handle);
  if (!token || !token->text) return RC_UNKNOWN_STATEMENT;
  const StatementRow *row = nullptr;
  for (int32_t r = 0; r < rows && !row; ++r)
    if (wzstcom(token->text, token->length, table[r].name, table[r].name_length) == 0) row = &table[r];
  if (!row) return RC_UNKNOWN_STATEMENT;

  Collected c;
  const bool want_words = !(row->flags & kStatementNoWords);
  const bool want_text = row->flags & kStatementJoinedText;
  for (; !ends_statement(token); token = next(handle, token)) {
    if (want_words && !c.add_word(*token)) return RC_NOMEM;
    if (want_text && !c.add_text(*token)) return RC_NOMEM;
  }
  return row->handler(want_words ? c.count : 0, want_words ? c.words : nullptr, c.text, c.text_length);
}

}  // namespace zyn::options

extern "C" {

int32_t wystmt(void *handle) { return run_statement(vystmt_handlers, kStatementRows, handle); }

// Writes "WHINE: " and the text after its first (name length + 2) bytes.
int32_t vy_whine(void *, const char **name, const char *text, int32_t length) {
  const int32_t skip = (name && *name ? static_cast<int32_t>(strlen(*name)) : 0) + 2;
  const int32_t rest = text && length > skip ? length - skip : 0;
  char line[512];
  int32_t n = 0;
  memcpy(line, "WHINE: ", 7);
  n = 7;
  const int32_t room = static_cast<int32_t>(sizeof line) - 1 - n;
  const int32_t take = rest < room ? rest : room;
  if (take > 0) memcpy(line + n, text + skip, static_cast<size_t>(take));
  n += take;
  line[n] = '\0';
  void **slots = vector_slots();
  // The complaint is text, not a format: it travels as the value of "%s".
  if (slots && slots[kMvRebLog]) reinterpret_cast<vy_reb_log_fn>(slots[kMvRebLog])(current_reb(), "%s", line);
  return 0;
}

}  // extern "C"
