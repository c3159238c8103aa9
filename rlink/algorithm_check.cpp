// The server's check of the algorithms it offers: each must be made and
// take a first accept step, so that a partner is never offered a cipher
// this session cannot run.
#include <cstring>

#include "cipher.h"
#include "cipher_extension.h"
#include "kernelhelp.h"
#include "options_services.h"
#include "cipher_object.h"
#include "qkrn.h"
#include "rc_comms.h"
#include "start_settings.h"
#include "target_start.h"

namespace zyn::rlink {
namespace {

int32_t load_cipher_extension(AMCB *amcb) { return cipher_extension(amcb) ? 0 : RC_RLINK_NO_NAME; }

// One algorithm: made, set up, one accept step without a token, destroyed.
int32_t check_one(AMCB *amcb, const char *name, int32_t length) {
  LinkCipher *cipher = nullptr;
  // A name no link could keep is as unusable as one that cannot be made.
  if (length <= 0 || length >= kCipherNameBytes || make_cipher(amcb, name, length, &cipher) != 0 || !cipher) {
    if (auto *journal = static_cast<TKJournal *>(amcb->journal); journal && journal->flush) journal->flush(journal);
    wrmksub(1, static_cast<const void *>(name), static_cast<uint64_t>(length));
    return RC_RLINK_ALGORITHM_UNUSABLE;
  }
  int32_t rc = setEAMParms(amcb, cipher);
  if (rc == 0) {
    CipherBytes out;
    bool again = false;
    rc = cipher->ops->accept(cipher, nullptr, 0, &out, &again);
    cipher->ops->release(cipher, &out);
    // What the cipher says is wrong (a key or certificate file, and why)
    // goes to the log of the session that starts serving.
    if (rc != 0) {
      char text[kCipherNameBytes];
      memcpy(text, name, static_cast<size_t>(length));
      text[length] = '\0';
      rc = cipher_failure(amcb, nullptr, text, cipher, rc);
    }
  }
  cipher->ops->destroy(cipher);
  return rc;
}

}  // namespace

int32_t check_algorithms(AMCB *amcb) {
  if (int32_t rc = load_cipher_extension(amcb); rc != 0) return rc;
  char *list = nullptr;
  int32_t count = 0;
  // An empty NETENCRALG offers nothing.
  if (int32_t rc = getalg(amcb->pool, &list, &count, amcb->reb); rc != 0) return rc == RC_RLINK_NO_ALGORITHM ? 0 : rc;
  amcb->algorithms = list;
  amcb->algorithm_count = static_cast<uint32_t>(count);
  amcb->algorithm_bytes = 0;
  const char *at = list;
  for (int32_t i = 0; list && i < count; i++) {
    const auto n = static_cast<int32_t>(strlen(at));
    if (int32_t rc = check_one(amcb, at, n); rc != 0) return rc;
    at += n + 1;
  }
  amcb->algorithm_bytes = static_cast<uint32_t>(at - list);
  if (count > 0) amcb->security_flags |= kSecurityEncryptionOffered;
  return 0;
}

}  // namespace zyn::rlink
