// Bag option handlers for choices and lists: a word of a choice list, an
// OR of several, and a list of values built as nodes in the caller's pool.
#include <cstring>

#include "bagopt_tokens.h"
#include "util_strings.h"

using namespace zyn::boot;

namespace {

// row->parameter holds the address of a BagChoice array that ends at an entry with null text. The
// first match wins. Separators and empty words answer null, so callers can refuse both with one
// test.
const BagChoice *find_choice(const BagOptionRow *row, const StatementToken *word) {
  if (!word || !word->text || word->length <= 0 || bag_is_separator(word)) return nullptr;
  for (const auto *c = reinterpret_cast<const BagChoice *>(row->parameter); c && c->text; ++c)
    if (wzstcom(word->text, word->length, c->text, static_cast<int32_t>(strlen(c->text))) == 0) return c;
  return nullptr;
}

// Record fields are raw bytes at offsets taken from a table, so they are copied with memcpy and
// need no alignment.
void put32(char *field, int32_t v) { memcpy(field, &v, sizeof v); }
int32_t get32(const char *field) {
  int32_t v;
  memcpy(&v, field, sizeof v);
  return v;
}

// The nodes made so far; everything goes back to the pool unless kept.
class NodeList {
 public:
  NodeList(MemoryPool *pool, const BagListLimits *limits) : pool_(pool), limits_(limits) {}
  // Runs on each early return of the list handler, which therefore needs no cleanup code of its
  // own. The link is read before the node goes back to the pool.
  ~NodeList() {
    if (kept_) return;
    while (first_) {
      BagListNode *next = first_->next;
      free_text(first_->text, first_->length);
      pool_->free(pool_, first_, sizeof(BagListNode), 0);
      first_ = next;
    }
  }
  // Hands the chain over to the caller; from then on the destructor frees nothing.
  BagListNode *keep() {
    kept_ = true;
    return first_;
  }
  // Without limits both this and too_long answer true, so a row that has none refuses its values.
  // Callers must ask before add, which checks nothing itself.
  bool full() const { return !limits_ || count_ >= limits_->item_count; }
  bool too_long(int64_t length) const {
    // An item_length of 0 means that the length is not limited.
    return !limits_ || (limits_->item_length != 0 && length > limits_->item_length);
  }
  // A node of `length` bytes (and a terminator) whose text the caller
  // fills; null when storage ran out.
  char *add(int32_t length, int32_t kind) {
    // The text comes first, so that a failed node allocation has just one block to give back. The
    // terminator and node->next are not written here: both rely on WM_ZERO.
    char *text = alloc_text(length);
    if (!text) return nullptr;
    void *block = pool_->allocate(pool_, sizeof(BagListNode), WM_ZERO);
    // WM_EMPTY_BLOCK is not null, yet it is no usable storage and counts as a failure too.
    if (!block || block == WM_EMPTY_BLOCK) {
      free_text(text, length);
      return nullptr;
    }
    auto *node = static_cast<BagListNode *>(block);
    node->text = text;
    node->length = length;
    node->kind = kind;
    *(last_ ? &last_->next : &first_) = node;
    // Appending at the tail keeps the nodes in the order in which the values were written.
    last_ = node;
    ++count_;
    return text;
  }
  bool add(const char *text, int32_t length, int32_t kind) {
    char *copy = add(length, kind);
    if (copy && length > 0) memcpy(copy, text, static_cast<size_t>(length));
    return copy != nullptr;
  }
  // Scratch text from the same pool.
  char *scratch(int32_t length) { return alloc_text(length); }
  void drop_scratch(char *text, int32_t length) { free_text(text, length); }

 private:
  char *alloc_text(int32_t length) {
    void *b = pool_->allocate(pool_, static_cast<uint64_t>(length) + 1, WM_ZERO);
    return b && b != WM_EMPTY_BLOCK ? static_cast<char *>(b) : nullptr;
  }
  void free_text(char *text, int32_t length) {
    // The pool is told the size again, so it must be the allocated one, terminator included. A
    // node's length must not change while the list still owns it.
    if (text) pool_->free(pool_, text, static_cast<uint64_t>(length) + 1, 0);
  }
  MemoryPool *pool_;
  const BagListLimits *limits_;
  BagListNode *first_ = nullptr;
  BagListNode *last_ = nullptr;
  int64_t count_ = 0;
  bool kept_ = false;
};

// The list handler turns kRefused into a message with a marked token, and kNoMemory into a bare
// RC_NOMEM.
enum Step { kOk, kRefused, kNoMemory };

// A quoted value: one node, or with commas, one node per piece after every
// blank is removed.
Step add_quoted(NodeList &nodes, const StatementToken *value) {
  // The two quotes are not part of the value: 'a b, c' has 8 characters and gives 6. A token too
  // short to hold both quotes is refused.
  const int32_t length = static_cast<uint16_t>(value->length) - 2;
  if (length < 0) return kRefused;
  char *text = nodes.scratch(length);
  if (!text) return kNoMemory;
  Step step = kOk;
  // An empty quoted value skips the copy, and the search over zero bytes finds no comma, so it
  // becomes one node with empty text.
  if (length > 0 && !bag_copy_unquoted(value, text)) {
    step = kRefused;
  } else if (!memchr(text, ',', static_cast<size_t>(length))) {
    if (nodes.full() || nodes.too_long(length))
      step = kRefused;
    else if (!nodes.add(text, length, kBagNodeString))
      step = kNoMemory;
  } else {
    // The blanks are squeezed out in place, which works because kept never passes i. The text "a
    // b, c" becomes "ab,c" with kept at 4.
    int32_t kept = 0;
    for (int32_t i = 0; i < length; ++i)
      if (text[i] != ' ') text[kept++] = text[i];
    // For "ab,c" the first round takes 0 to 2 and the second 3 to 4, which equals kept and ends
    // the loop. Empty pieces count as well: "a," gives "a" and an empty node. After a refusal the
    // nodes already added stay in the list for its destructor.
    for (int32_t start = 0; step == kOk;) {
      int32_t end = start;
      while (end < kept && text[end] != ',') ++end;
      if (nodes.full() || nodes.too_long(end - start))
        step = kRefused;
      else if (!nodes.add(text + start, end - start, kBagNodeString))
        step = kNoMemory;
      else if (end == kept)
        break;
      start = end + 1;
    }
  }
  // Reached after success, refusal and lack of storage alike, so the scratch text is returned in
  // each case.
  nodes.drop_scratch(text, length);
  return step;
}

}  // namespace

extern "C" {

int32_t vabagopt_doxor_choice(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                              int32_t *count, void *record) {
  int32_t rc = 0;
  StatementToken *value = bag_after_equals(keyword, source, count, &rc);
  if (!value) return rc;
  *count += 1;
  // The field is written only after the word was found, so a refusal leaves its old value.
  const BagChoice *choice = find_choice(row, value);
  if (!choice) return bag_refuse(keyword, value);
  put32(bag_field(row, record), choice->value);
  return 0;
}

int32_t vabagopt_dochoice(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                          int32_t *count, void *record) {
  char *field = bag_field(row, record);
  // Cleared first because the list form ORs into it; bits from an earlier use of the option do not
  // survive.
  put32(field, 0);
  int32_t rc = 0;
  StatementToken *token = bag_after_equals(keyword, source, count, &rc);
  if (!token) return rc;
  *count += 1;
  if (!bag_is(token, '(')) {
    const BagChoice *choice = find_choice(row, token);
    if (!choice) return bag_refuse(keyword, token);
    put32(field, choice->value);
    return 0;
  }
  // Starting as true refuses "()" and "(,"; being set again at each comma refuses "(A,)" and
  // "(A,,B)".
  bool after_separator = true;  // right after "(" or ","
  for (StatementToken *previous = token;;) {
    StatementToken *t = bag_next(source, previous);
    // The input ended before ")". There is no token to mark, so the last one read is marked
    // instead.
    if (!t) return bag_refuse(keyword, previous);
    *count += 1;
    if (bag_is(t, ')') || bag_is(t, ',')) {
      if (after_separator) return bag_refuse(keyword, t);
      if (bag_is(t, ')')) return 0;
      after_separator = true;
    } else {
      const BagChoice *choice = find_choice(row, t);
      if (!choice) return bag_refuse(keyword, t);
      // With A as 1 and B as 4, (A,B) stores 5. A repeated word changes nothing. If a later word
      // is refused, the bits gathered so far remain in the field.
      put32(field, get32(field) | choice->value);
      after_separator = false;
    }
    previous = t;
  }
}

int32_t vabagopt_dolist(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *pool,
                        int32_t *count, void *record) {
  char *field = bag_field(row, record);
  BagListNode *none = nullptr;
  // The field holds a null list until the whole value has been accepted, so no failure leaves a
  // pointer to freed nodes.
  memcpy(field, &none, sizeof none);
  int32_t rc = 0;
  StatementToken *equals_value = bag_after_equals(keyword, source, count, &rc);
  if (!equals_value) return rc;
  if (!pool) return RC_NOMEM;
  NodeList nodes(pool, reinterpret_cast<const BagListLimits *>(row->parameter));
  bool open = false;
  bool after_separator = true;  // nothing but "=" yet, or right after "(" or ","
  StatementToken *previous = nullptr;
  // The first token was already read by bag_after_equals. Later ones follow previous, which is set
  // before it is first needed.
  for (StatementToken *t = equals_value;; t = bag_next(source, previous)) {
    if (!t) return bag_refuse(keyword, previous);
    *count += 1;
    previous = t;
    // The "=" of a NAME=VALUE pair is consumed further down, so one that is met here stands where
    // a value belongs.
    if (bag_is(t, ';') || bag_is(t, '=')) return bag_refuse(keyword, t);
    if (bag_is(t, '(')) {
      if (open) return bag_refuse(keyword, t);
      open = true;
      continue;
    }
    if (bag_is(t, ')')) {
      if (!open || after_separator) return bag_refuse(keyword, t);
      break;
    }
    if (bag_is(t, ',')) {
      if (!open || after_separator) return bag_refuse(keyword, t);
      after_separator = true;
      continue;
    }
    Step step = kOk;
    if (t->kind == kTokenNumber) {
      double d = 0;
      if (nodes.full() || !bag_number(t, &d)) return bag_refuse(keyword, t);
      // A number node carries the raw bytes of the double, not digits, so its reader must copy
      // them out according to the node's kind.
      char bytes[sizeof d];
      memcpy(bytes, &d, sizeof d);
      step = nodes.add(bytes, sizeof d, kBagNodeNumber) ? kOk : kNoMemory;
    } else if (t->kind == kTokenQuoted) {
      step = add_quoted(nodes, t);
    } else {
      // Looks up to two tokens ahead without counting them. If they form no pair, previous stays
      // at t and the loop asks for the successor of t again.
      StatementToken *equals = bag_next(source, t);
      StatementToken *value = bag_is(equals, '=') ? bag_next(source, equals) : nullptr;
      const int32_t name_length = static_cast<uint16_t>(t->length);
      if (nodes.full()) return bag_refuse(keyword, t);
      if (value && !bag_is_separator(value)) {
        const int32_t value_length = static_cast<uint16_t>(value->length);
        // The pair is joined into one text, so blanks around "=" are lost: AB = CDE becomes AB=CDE
        // with 2 + 1 + 3 = 6 bytes.
        const int32_t joined = name_length + 1 + value_length;
        *count += 2;
        // Moves past the "=" and the value, so that the next round does not read them again.
        previous = value;
        if (nodes.too_long(joined)) return bag_refuse(keyword, value);
        char *text = nodes.add(joined, kBagNodeWord);
        if (!text) return RC_NOMEM;
        memcpy(text, t->text, static_cast<size_t>(name_length));
        text[name_length] = '=';
        memcpy(text + name_length + 1, value->text, static_cast<size_t>(value_length));
      } else {
        if (nodes.too_long(name_length)) return bag_refuse(keyword, t);
        step = nodes.add(t->text, name_length, kBagNodeWord) ? kOk : kNoMemory;
      }
    }
    if (step == kNoMemory) return RC_NOMEM;
    if (step == kRefused) return bag_refuse(keyword, previous);
    // Without parentheses one value ends the option, though a quoted one with commas may have made
    // several nodes.
    if (!open) break;
    after_separator = false;
  }
  // The last step that can fail is behind, so ownership passes to the record here and not earlier.
  BagListNode *first = nodes.keep();
  memcpy(field, &first, sizeof first);
  return 0;
}

}  // extern "C"
