// Reports of the host tasks and transactions: wzlstsk writes them into the
// log, wzgttskl builds them as a list of items for the caller.
#include <cstring>

#include "children_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "util_strings.h"

namespace {

constexpr int32_t kNoBlock = 147;
// Numbers in the message set kTaskMessageSet; 161 and 162 are also what wzlstsk returns when it
// finds nothing.
constexpr int32_t kItemFirst = 150, kTaskSecond = 151, kTaskVariable = 158, kTaskNoVariable = 159;
constexpr int32_t kTransactionSecond = 160, kNameNotFound = 161, kNothingThere = 162;
// State messages of wzlstsk by state 0-5, and the state texts of wzgttskl.
constexpr int32_t kStateMessages[] = {152, 154, 157, 155, 156, 153};
// Indexed by state, and not in rising order: state 1 reads text 170, state 3 text 171. A new state
// needs an entry here and in kStateMessages.
constexpr int32_t kStateTexts[] = {168, 170, 173, 171, 172, 169};
constexpr int32_t kVariableLabel = 167, kNoVariableText = 174;
constexpr int32_t kTextRoom = 510;
const char kIndent[] = "     ";
const char kEmpty[] = "";
constexpr int32_t kNoMessageVector = 1;

// Message arguments are 64-bit integers, so a text travels as its address and must stay in place
// until the call returns.
int64_t list_word(const void *p) { return reinterpret_cast<int64_t>(p); }

using namespace zyn::children;

void list_task(const HostTask *t, bool state, bool status) {
  log_message(kItemFirst, list_word(kEmpty), list_word(t->name));
  log_message(kTaskSecond, list_word(kIndent));
  // A state outside the table gets no state line; the rest of the report is still written.
  if (state && t->state >= 0 && t->state <= kTaskEnded) log_message(kStateMessages[t->state], list_word(kIndent));
  if (status) {
    if (t->variable)
      log_message(kTaskVariable, list_word(kIndent), list_word(t->variable));
    else
      log_message(kTaskNoVariable, list_word(kIndent));
  }
}

void list_transaction(Transaction *x, bool state) {
  // The change stays in the record and is more than display: wztrans discards an ended transaction
  // when its name is registered again.
  if (x->completion.posted) x->state = kTransEnded;
  log_message(kItemFirst, list_word(kEmpty), list_word(x->name));
  log_message(kTransactionSecond, list_word(kIndent), x->kind_length, list_word(x->kind));
  if (state && x->state >= 0 && x->state <= kTransRemoteSame) log_message(kStateMessages[x->state], list_word(kIndent));
}

// Text of message (17, number) into `out` (kTextRoom bytes); its length, or
// the reader's error as a negative answer through `rc`.
int32_t read_text(REB *reb, int32_t number, char *out, int32_t *rc) {
  // The reader gets the address of the pointer and of the length, so it may point text at storage
  // of its own; length goes in as the room and comes back as the text's length.
  char *text = out;
  int32_t length = kTextRoom;
  *rc = wkrread(kTaskMessageSet, number, &text, &length, reb);
  // 0 is also the length of an empty text, so callers test rc, not the answer.
  if (*rc != 0) return 0;
  // Brings a text left elsewhere into the caller's buffer. No terminator is added here; new_item
  // works by length and adds its own.
  if (text != out) memmove(out, text, static_cast<size_t>(length));
  return length;
}

// One item with its texts behind it in the same block.
TaskListItem *new_item(REB *reb, int32_t kind, const char *state, int32_t state_length, const char *name,
                       int32_t name_length, const char *second, int32_t second_length, const char *third,
                       int32_t third_length) {
  // The 4 is one NUL for each text: lengths 6, 4, 8 and 0 take 22 bytes behind the item.
  const uint64_t texts = static_cast<uint64_t>(state_length) + name_length + second_length + third_length + 4;
  auto *item = static_cast<TaskListItem *>(alloc_block(pool_of(reb), sizeof(TaskListItem) + texts));
  if (!item) return nullptr;
  char *at = reinterpret_cast<char *>(item + 1);
  // Captures at by reference, so each text starts behind the NUL of the one before: with lengths 6
  // and 4 they start at 0, 7 and 12. An empty text still gets a valid address holding just a NUL.
  auto place = [&at](const char *text, int32_t length, const char **field, int32_t *field_length) {
    if (length > 0) memcpy(at, text, static_cast<size_t>(length));
    at[length] = '\0';
    *field = at;
    *field_length = length;
    at += length + 1;
  };
  item->kind = kind;
  place(state, state_length, &item->state, &item->state_length);
  place(name, name_length, &item->name, &item->name_length);
  place(second, second_length, &item->second, &item->second_length);
  place(third, third_length, &item->third, &item->third_length);
  return item;
}

void free_items(TaskListItem *item) {
  while (item) {
    // Read before the block goes, since the link lies in it. The one free also releases the item's
    // four texts.
    TaskListItem *next = item->next;
    free_block(item);
    item = next;
  }
}

}  // namespace

extern "C" {

// With all set the name is ignored and everything is listed. Otherwise tasks are searched before
// transactions and the first match ends the search, so a task hides a transaction of the same
// name.
int32_t wzlstsk(int32_t all, const char *name, int32_t name_length, int32_t show_state, int32_t show_status) {
  if (!have_message_vector()) return kNoMessageVector;
  WZHTGCB *b = host_block();
  if (!b) {
    log_message(kNoBlock);
    return RC_NOMEM;
  }
  // Asking for neither part means both; asking for one leaves the other out.
  if (!show_state && !show_status) show_state = show_status = 1;
  bool any = false;
  const int32_t n = name ? (name_length > 0 ? name_length : 0) : 0;
  for (HostTask *t = b->tasks; t; t = t->next) {
    // Lengths are compared first, so a name that merely begins like the wanted one does not match:
    // "ab" never finds "abc".
    if (!all && !(name && t->name_length == n && wzbcup(t->name, name, n) == 0)) continue;
    list_task(t, show_state, show_status);
    any = true;
    if (!all) return 0;
  }
  // Transactions have no variable line, so show_status has no effect on them.
  for (Transaction *x = b->transactions; x; x = x->next) {
    if (!all && !(name && x->name_length == n && wzbcup(x->name, name, n) == 0)) continue;
    list_transaction(x, show_state);
    any = true;
    if (!all) return 0;
  }
  if (all) {
    if (any) return 0;
    log_message(kNothingThere);
    return kNothingThere;
  }
  char shown[256];
  // Longer names are cut to fit with their NUL: 300 bytes give m = 255 and the NUL goes to
  // shown[255]. A null name has n = 0 and is shown as empty.
  const int32_t m = n < static_cast<int32_t>(sizeof shown) - 1 ? n : static_cast<int32_t>(sizeof shown) - 1;
  if (m > 0) memcpy(shown, name, static_cast<size_t>(m));
  shown[m] = '\0';
  log_message(kNameNotFound, list_word(shown));
  return kNameNotFound;
}

// The list is handed over only once complete, so after any error the caller finds null there.
// Items come from the pool pool_of picks for reb.
int32_t wzgttskl(REB *reb, TaskListItem **list) {
  *list = nullptr;
  if (!have_message_vector()) return kNoMessageVector;
  WZHTGCB *b = host_block();
  if (!b) {
    log_message(kNoBlock);
    return RC_NOMEM;
  }
  // Brings states up to date before they are turned into texts: a posted completion with code 1
  // gives kTransRemoteNoSecond, any other code kTransEnded. A state of kTransCompleted, set by
  // wztrcmpl, is left alone.
  for (Transaction *x = b->transactions; x; x = x->next)
    if ((x->state == kTransRegistered || x->state == kTransRemoteBoth || x->state == kTransRemoteNoSecond) &&
        x->completion.posted)
      x->state = x->completion.code == 1 ? kTransRemoteNoSecond : kTransEnded;
  // Nothing to report is a success with a null list, unlike wzlstsk, which returns 162 when asked
  // for all.
  if (!b->tasks && !b->transactions) return 0;

  char state[kTextRoom], label[kTextRoom];
  int32_t rc = 0;
  // Each item goes in front of the list, so the order is reversed: tasks A, B and then transaction
  // X come out as X, B, A.
  TaskListItem *built = nullptr;
  for (HostTask *t = b->tasks; t; t = t->next) {
    // A state outside the table is shown as ended, which also keeps the index within kStateTexts.
    const int32_t s = t->state >= 0 && t->state <= kTaskEnded ? t->state : kTaskEnded;
    const int32_t state_length = read_text(reb, kStateTexts[s], state, &rc);
    // Each read happens only if the one before succeeded, because read_text overwrites rc and
    // would hide the first error.
    int32_t label_length = rc == 0 ? read_text(reb, kVariableLabel, label, &rc) : 0;
    char none[kTextRoom];
    const char *third = t->variable;
    int32_t third_length = t->variable_length;
    // A task without a variable shows message text 174 instead. The buffer lives for this round
    // only, which is enough because new_item copies it.
    if (rc == 0 && !third) {
      third_length = read_text(reb, kNoVariableText, none, &rc);
      third = none;
    }
    TaskListItem *item = rc == 0 ? new_item(reb, 0, state, state_length, t->name, t->name_length, label,
                                            label_length, third, third_length)
                                 : nullptr;
    // A null item with rc 0 means storage ran out; otherwise rc is the reader's error. Either way
    // the items built so far are freed.
    if (!item) {
      free_items(built);
      return rc != 0 ? rc : RC_NOMEM;
    }
    item->next = built;
    built = item;
  }
  for (Transaction *x = b->transactions; x; x = x->next) {
    // A transaction completed while waited for shows as ended.
    const int32_t s = x->state >= 0 && x->state <= kTransRemoteSame ? x->state : kTransEnded;
    const int32_t state_length = read_text(reb, kStateTexts[s], state, &rc);
    // Kind 1 marks a transaction, 0 a task. The second text is the transaction's kind where a task
    // has its label, and the third is empty.
    TaskListItem *item =
        rc == 0 ? new_item(reb, 1, state, state_length, x->name, x->name_length, x->kind, x->kind_length, kEmpty, 0)
                : nullptr;
    if (!item) {
      free_items(built);
      return rc != 0 ? rc : RC_NOMEM;
    }
    item->next = built;
    built = item;
  }
  *list = built;
  return 0;
}

}  // extern "C"
