// Transactions: named units of work another component completes by name,
// kept beside the host tasks so that a task can wait for both alike.
#include <cstring>

#include "children_internal.h"
#include "rc_common.h"
#include "rc_util.h"
#include "tasks_services.h"
#include "util_strings.h"

namespace {

const char kDefaultKind[] = "Transaction";
const char kRemoteLinkKind[] = "ZYN/REMLINK Process";
constexpr size_t kRemoteLinkCompared = 19;
const char kTransactionPrefix[] = "transaction";
constexpr int32_t kTransactionNameRoom = 40;

}  // namespace

using namespace zyn::children;

extern "C" {

int32_t wztrans(char *name, int32_t name_length, const char *kind, int32_t kind_length, ECB **completion,
                ECB **second) {
  WZHTGCB *b = host_block();
  if (!b) return RC_NOMEM;
  settle_remote_transactions(b);

  MemoryPool *pool = lasting_pool();
  auto *x = static_cast<Transaction *>(alloc_block(pool, sizeof(Transaction)));
  if (!x) return RC_NOMEM;
  x->second = static_cast<ECB *>(alloc_block(pool, sizeof(ECB)));
  if (!kind) {
    kind = kDefaultKind;
    kind_length = sizeof kDefaultKind - 1;
  }
  if (kind_length < 0) kind_length = 0;
  x->kind = copy_text(pool, kind, kind_length);
  x->kind_length = kind_length;
  if (!x->second || !x->kind) {
    discard_transaction(b, x);
    return RC_NOMEM;
  }

  // A field that begins with a NUL is as empty as one of blanks.
  const int32_t given =
      name && name_length > 0 ? wzstrip(name, static_cast<int32_t>(strnlen(name, static_cast<size_t>(name_length)))) : 0;
  if (given <= 0) {
    char generated[kTransactionNameRoom];
    const int32_t prefix = sizeof kTransactionPrefix - 1;
    memcpy(generated, kTransactionPrefix, prefix);
    const int32_t n =
        prefix + decimal_text(b->transaction_counter++, generated + prefix, kTransactionNameRoom - prefix - 1);
    x->name = copy_text(pool, generated, n);
    x->name_length = n;
    // An empty field given by the caller receives the name, its NUL inside the field.
    if (name && name_length > 0) {
      const int32_t copied = n < name_length - 1 ? n : name_length - 1;
      memcpy(name, generated, static_cast<size_t>(copied));
      name[copied] = '\0';
    }
  } else {
    block_get(b, false);
    int32_t rc = 0;
    if (find_task(b, name, given, false)) {
      rc = WZ_NAME_IN_USE;
    } else if (Transaction *old = find_transaction(b, name, given, false)) {
      if (old->state == kTransEnded || old->state == kTransRemoteSame)
        discard_transaction(b, old);
      else
        rc = WZ_NAME_IN_USE;
    }
    block_free(b);
    if (rc != 0) {
      discard_transaction(b, x);
      return rc;
    }
    x->name = copy_text(pool, name, given);
    x->name_length = given;
  }
  if (!x->name) {
    discard_transaction(b, x);
    return RC_NOMEM;
  }

  x->state = kTransRegistered;
  if (static_cast<size_t>(kind_length) >= kRemoteLinkCompared && memcmp(kind, kRemoteLinkKind, kRemoteLinkCompared) == 0) {
    if (second && static_cast<void *>(second) == static_cast<void *>(completion))
      x->state = kTransRemoteSame;
    else if (!second)
      x->state = kTransRemoteNoSecond;
    else
      x->state = kTransRemoteBoth;
  }
  wtgclr(&x->completion);
  wtgclr(x->second);
  x->owner_key = running_owner();
  x->next = b->transactions;
  b->transactions = x;
  // With one address for both (a remote-link process in state 5) the caller
  // keeps the completion event.
  if (second) *second = x->second;
  if (completion) *completion = &x->completion;
  return 0;
}

int32_t wztrcmpl(const char *name, int32_t name_length) {
  WZHTGCB *b = existing_host_block();
  if (!b || !name || name_length <= 0) return 0;
  const int32_t n = wzstrip(name, name_length);
  block_get(b, false);
  if (Transaction *x = find_transaction(b, name, n, false)) {
    if (x->waited_for) {
      wtgpost(&x->completion, 0);
      x->state = kTransCompleted;
    } else {
      discard_transaction(b, x);
    }
  }
  block_free(b);
  return 0;
}

}  // extern "C"
