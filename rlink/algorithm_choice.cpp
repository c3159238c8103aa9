// Which cipher a link uses: this session's NETENCRALG list against the
// algorithms the partner offers.
#include <cstring>

#include "cipher.h"
#include "cipher_extension.h"
#include "cipher_object.h"
#include "cipher_messages.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "options_services.h"
#include "qkrn.h"
#include "rc_common.h"
#include "rc_comms.h"

namespace zyn::rlink {
namespace {

// NETENCRALG's value is bounded before it sizes the list.
constexpr int32_t kAlgorithmOptionRoom = 4096;

// Quotes, parentheses and commas count as blanks, so a list such as (A, 'B') yields just A and B.
bool separator(char c) { return c == ' ' || c == '"' || c == '\'' || c == '(' || c == ')' || c == ','; }

// The offered name equal to `name` (n bytes), if the partner offers it.
bool offered_has(const char *offered, int64_t length, const char *name, size_t n) {
  // Names are separated by NULs, and strnlen keeps the scan inside the buffer when the last one
  // has none. Lengths are compared first, so AB does not match an offered ABC.
  for (int64_t at = 0; at < length;) {
    const size_t m = strnlen(offered + at, static_cast<size_t>(length - at));
    if (m == n && memcmp(offered + at, name, n) == 0) return true;
    at += static_cast<int64_t>(m) + 1;
  }
  return false;
}

void keep_choice(QLNK *link, LinkCipher *cipher, const char *name, size_t n, char *choice) {
  // The link's earlier cipher is dropped before its pointer is overwritten. The caller has checked
  // that n is below kCipherNameBytes, and choice was cleared by vqtpalg, so the copied name ends
  // in a NUL.
  drop_cipher(link);
  link->cipher = cipher;
  memset(link->cipher_name, 0, sizeof link->cipher_name);
  memcpy(link->cipher_name, name, n);
  memcpy(choice, name, n);
}

// The access method's own list, read on first use.
void own_algorithms(AMCB *amcb) {
  // A list that check_algorithms has stored is used as it stands. When reading fails the field
  // stays null, so the next call tries again.
  if (amcb->algorithms) return;
  char *list = nullptr;
  int32_t count = 0;
  if (getalg(amcb->pool, &list, &count, amcb->reb) != 0 || !list) return;
  const char *at = list;
  for (int32_t i = 0; i < count; i++) at += strlen(at) + 1;
  amcb->algorithms = list;
  amcb->algorithm_count = static_cast<uint32_t>(count);
  // The byte count includes each name's NUL: AB and CDE make 7.
  amcb->algorithm_bytes = static_cast<uint32_t>(at - list);
}

}  // namespace

bool names_algorithms(AMCB *amcb) {
  own_algorithms(amcb);
  // check_algorithms stores its list first and the byte count only after all checks pass, so a
  // list whose check stopped early does not count here.
  return amcb->algorithms && amcb->algorithm_bytes > 0;
}

// The choice buffer must hold kCipherNameBytes. On success it carries the chosen name, or stays
// empty when this session names no algorithms and none of the offered ones can be made.
int32_t vqtpalg(AMCB *amcb, QLNK *link, const char *offered, int64_t length, char *choice) {
  memset(choice, 0, kCipherNameBytes);
  if (extension_maker() && !cipher_extension(amcb)) return RC_RLINK_NO_NAME;
  if (length < 0) length = 0;
  own_algorithms(amcb);
  const char *own = amcb->algorithms;
  const char *own_end = own ? own + amcb->algorithm_bytes : nullptr;
  LinkCipher *cipher = nullptr;
  if (own && own < own_end) {
    // This session's order decides: with own names A, B and an offer of B, A the link gets A. The
    // first shared name is final; if it cannot be made the call fails instead of trying the next.
    for (; own < own_end; own += strlen(own) + 1) {
      const size_t n = strnlen(own, static_cast<size_t>(own_end - own));
      if (n == 0 || !offered_has(offered, length, own, n)) continue;
      // A name no link could keep is as unusable as one that cannot be made.
      if (n >= static_cast<size_t>(kCipherNameBytes) || make_cipher(amcb, own, static_cast<int32_t>(n), &cipher) != 0) {
        if (auto *journal = static_cast<TKJournal *>(amcb->journal); journal && journal->flush) journal->flush(journal);
        wrmksub(1, static_cast<const void *>(own), static_cast<uint64_t>(n));
        return RC_RLINK_ALGORITHM_UNUSABLE;
      }
      keep_choice(link, cipher, own, n, choice);
      break;
    }
    if (!cipher) return RC_RLINK_NO_CIPHER;
  } else {
    // Without an own list the partner's order decides, and a name that cannot be made is passed
    // over for the next one.
    for (int64_t at = 0; at < length && !cipher; ) {
      const size_t n = strnlen(offered + at, static_cast<size_t>(length - at));
      if (n > 0 && n < static_cast<size_t>(kCipherNameBytes) &&
          make_cipher(amcb, offered + at, static_cast<int32_t>(n), &cipher) == 0)
        keep_choice(link, cipher, offered + at, n, choice);
      at += static_cast<int64_t>(n) + 1;
    }
    if (!cipher) return 0;
  }
  log_cipher_choice(amcb, link->cipher_name);
  // The link already holds the cipher here, so it stays there even if this step fails.
  return setEAMParms(amcb, cipher);
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t getalg(void *pool, char **list, int32_t *count, void *owner) {
  *list = nullptr;
  *count = 0;
  char value[kAlgorithmOptionRoom];
  char *into = value;
  int32_t got = kAlgorithmOptionRoom;
  // The row NETENCRALG stands for: the option service answers the alias
  // only when it is set.
  const int32_t rc = wyrcget("NETENCRYPTALGORITHM", 19, 0, 0, 0, &into, &got, owner);
  // The value must have been written into the local buffer; an answer that points elsewhere counts
  // as no list.
  if (rc < 0 || got <= 0 || into != value) return RC_RLINK_NO_ALGORITHM;
  if (got > kAlgorithmOptionRoom) return RC_RLINK_NO_ALGORITHM;
  // Each name needs a NUL, but neighbouring names share at least one separator, so the names take
  // at most got + 1 bytes: "A B C" is 5 characters and becomes 6 bytes.
  const auto bytes = static_cast<uint64_t>(got) + 2;
  auto *names = static_cast<char *>(vmalloc_handler(static_cast<MemoryPool *>(pool), bytes, WM_ZERO | WM_NOWAIT));
  if (!names) return RC_NOMEM;
  int32_t n = 0, out = 0;
  for (int32_t i = 0; i < got;) {
    while (i < got && separator(value[i])) i++;
    // Trailing separators end the scan here; otherwise an empty name would be counted.
    if (i == got) break;
    const int32_t start = out;
    while (i < got && !separator(value[i])) names[out++] = value[i++];
    wzstrup(names + start, out - start);
    names[out++] = '\0';
    n++;
  }
  if (n == 0) {
    // A value made only of separators is reported like an unset one, and the unused block goes
    // back with the size it was allocated with.
    vmfree_handler(static_cast<MemoryPool *>(pool), names, bytes, 0);
    return RC_RLINK_NO_ALGORITHM;
  }
  *list = names;
  *count = n;
  return 0;
}
