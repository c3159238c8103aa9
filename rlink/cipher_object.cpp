// Link ciphers made by the cipher extension. The extension speaks kernel
// text and hands out bytes of its own; this side converts the host name,
// parameter values and error texts, and gives every handed-out buffer back
// through the extension, which wipes it.
#include "cipher_object.h"

#include <cstring>

#include "cipher_extension.h"
#include "cipher_text.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_comms.h"
#include "rc_options.h"
#include "session_services.h"

namespace zyn::rlink {
namespace {

// Room for one parameter's option value.
constexpr int32_t kParameterRoom = 4096;

// The link sees only the base; because it is the first member, its address is also the address of
// the whole block, and of() can cast back. The other fields are what the operations need to reach
// the kit and the pool.
struct KitCipher {
  LinkCipher base;  // first: what the link holds
  AMCB *amcb;
  CiphkitExtension *extension;
  CiphkitCipher *kit;
};

// The cast is unchecked, so it holds only for ciphers whose ops are kKitOps; kit_of tests that
// first.
KitCipher *of(LinkCipher *c) { return reinterpret_cast<KitCipher *>(c); }

// Null bytes force the length to 0, so a caller that tests only the length never sends from a null
// pointer.
void put(CipherBytes *to, uint8_t *bytes, int64_t length) {
  to->bytes = bytes;
  to->length = bytes ? length : 0;
}

// The kit object goes first, while the block still holds its pointers; the pool is read before the
// memset clears amcb.
void destroy(LinkCipher *c) {
  KitCipher *k = of(c);
  k->extension->destroy(k->extension, k->kit);
  auto *pool = static_cast<MemoryPool *>(k->amcb->pool);
  memset(k, 0, sizeof *k);
  vmfree_handler(pool, k, sizeof *k, 0);
}

// A host name that cannot be converted ends the step before the kit is called, with out empty and
// again false. A null host is passed on as empty text.
int32_t initiate(LinkCipher *c, const uint8_t *token, int64_t length, const char *host, CipherBytes *out,
                 bool *again) {
  KitCipher *k = of(c);
  *out = CipherBytes{};
  *again = false;
  KernelChars name;
  const int32_t converted = to_kernel_chars(k->amcb, host ? host : "", host ? static_cast<int64_t>(strlen(host)) : 0, &name);
  if (converted != 0) return converted;
  uint8_t *bytes = nullptr;
  int64_t n = 0;
  int32_t more = 0;
  const TKStatus rc = k->kit->ops->initiate(k->kit, token, length, name.text, name.length, &bytes, &n, &more);
  drop_kernel_chars(k->amcb, &name);
  // Bytes are handed on even when rc reports a failure, so the caller releases out in either case.
  put(out, bytes, n);
  *again = more != 0;
  return rc;
}

int32_t accept(LinkCipher *c, const uint8_t *token, int64_t length, CipherBytes *out, bool *again) {
  KitCipher *k = of(c);
  uint8_t *bytes = nullptr;
  int64_t n = 0;
  int32_t more = 0, self_framed = 0;
  const TKStatus rc = k->kit->ops->accept(k->kit, token, length, &bytes, &n, &more, &self_framed);
  put(out, bytes, n);
  *again = more != 0;
  return rc;
}

int32_t wrap(LinkCipher *c, const uint8_t *in, int64_t length, CipherBytes *out) {
  KitCipher *k = of(c);
  uint8_t *bytes = nullptr;
  int64_t n = 0;
  const TKStatus rc = k->kit->ops->wrap(k->kit, in, length, &bytes, &n);
  put(out, bytes, n);
  return rc;
}

// The kit can hand out two buffers here, the data and a reply for the partner; each needs its own
// release.
int32_t unwrap(LinkCipher *c, const uint8_t *in, int64_t length, CipherBytes *data, CipherBytes *reply) {
  KitCipher *k = of(c);
  uint8_t *bytes = nullptr, *back = nullptr;
  int64_t n = 0, back_length = 0;
  const TKStatus rc = k->kit->ops->unwrap(k->kit, in, length, &bytes, &n, &back, &back_length);
  put(data, bytes, n);
  put(reply, back, back_length);
  return rc;
}

// Goes through the kit with pointer and length, then empties the record, so a second release of
// the same record does nothing.
void release(LinkCipher *c, CipherBytes *bytes) {
  KitCipher *k = of(c);
  if (bytes->bytes) k->kit->ops->release(k->kit, bytes->bytes, bytes->length);
  *bytes = CipherBytes{};
}

int32_t close_step(LinkCipher *c, const uint8_t *answer, int64_t length, CipherBytes *out, bool *more) {
  KitCipher *k = of(c);
  uint8_t *bytes = nullptr;
  int64_t n = 0;
  // Starts at 1, so a successful step that leaves it untouched counts as expecting an answer; a
  // failed step reports no more whatever it holds.
  uint8_t expects = 1;
  const TKStatus rc = k->kit->ops->next_closing_token(k->kit, answer, length, &bytes, &n, nullptr, &expects);
  put(out, bytes, n);
  *more = rc == TK_OK && expects != 0;
  return rc;
}

int32_t transfer_size(LinkCipher *c, int64_t *length) {
  KitCipher *k = of(c);
  *length = 0;
  return k->kit->ops->size_query(k->kit, length);
}

int32_t import_transfer(LinkCipher *c, const uint8_t *bytes, int64_t length) {
  KitCipher *k = of(c);
  return k->kit->ops->import_context(k->kit, bytes, length);
}

// Positional, so the order must match the members of CipherOps. The table's address also serves as
// the mark by which kit_of recognizes these ciphers.
const CipherOps kKitOps = {destroy, initiate, accept, wrap, unwrap, release, close_step, transfer_size, import_transfer};

// One option's text value into `value` (kParameterRoom bytes); false when
// it is not set, empty or longer than the room.
bool option_value(const char *name, int32_t length, char *value, int32_t *value_length) {
  char *into = value;
  int32_t got = kParameterRoom - 1;
  const int32_t rc = wyrcget(name, length, 0, 0, 0, &into, &got, nullptr);
  *value_length = 0;
  // The value counts only if it lies in the caller's buffer, with into unmoved, and got is 1 to
  // 4095.
  if (rc < 0 || got <= 0 || got > kParameterRoom - 1 || into != value) return false;
  *value_length = got;
  return true;
}

}  // namespace

CiphkitCipher *kit_of(LinkCipher *cipher) {
  return cipher && cipher->ops == &kKitOps ? of(cipher)->kit : nullptr;
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

// Asks the extension for a kit cipher of that name and wraps it in a pool block that owns it until
// destroy. The result pointer is null on every failure and is set only once the block is filled
// in.
extern "C" int32_t newCipher(AMCB *amcb, const char *name, int32_t length, LinkCipher **cipher, int32_t) {
  *cipher = nullptr;
  CiphkitExtension *extension = cipher_extension(amcb);
  if (!extension) return RC_RLINK_NO_NAME;
  KernelChars wide;
  if (int32_t rc = to_kernel_chars(amcb, name, length, &wide); rc != 0) return rc;
  // The descriptor points into wide, so wide is dropped only after create returns.
  const CiphkitDescriptor descriptor{wide.text, static_cast<uint64_t>(wide.length), 0};
  CiphkitCipher *kit = extension->create(extension, &descriptor, static_cast<TKJournal *>(amcb->journal));
  drop_kernel_chars(amcb, &wide);
  if (!kit) return RC_NO_TEXT_CONVERSION;
  auto *k = static_cast<KitCipher *>(
      vmalloc_handler(static_cast<MemoryPool *>(amcb->pool), sizeof(KitCipher), WM_ZERO | WM_NOWAIT));
  // No block owns the kit object yet, so it is destroyed here.
  if (!k) {
    extension->destroy(extension, kit);
    return RC_NOMEM;
  }
  k->base.ops = &kKitOps;
  k->base.flags = kit->flags;
  k->amcb = amcb;
  k->extension = extension;
  k->kit = kit;
  *cipher = &k->base;
  // Comes last because setEAMParms finds the kit through ops and kit, which must be set by then.
  setEAMParms(amcb, &k->base);
  return 0;
}

// Asks the kit for its parameter names, looks up an option for each, and passes all the values in
// one call. A failure on the way means the kit is given none of them.
extern "C" int32_t setEAMParms(AMCB *amcb, void *cipher) {
  CiphkitCipher *kit = kit_of(static_cast<LinkCipher *>(cipher));
  if (!kit) return 0;  // a cipher of another kind takes no parameters
  const CiphkitText *names = nullptr;
  int32_t count = 0;
  if (kit->ops->parameter_names(kit, &names, &count) != TK_OK || count < 0 || (count > 0 && !names))
    return RC_CIPHER_NO_PARAMETERS;
  if (count == 0) return 0;
  constexpr int32_t kMostParameters = 64;
  // Bounds the count before it indexes the fixed arrays: 64 names pass, 65 are refused.
  if (count > kMostParameters) return RC_CIPHER_NO_PARAMETERS;
  KernelChars values[kMostParameters];
  const char32_t *pointers[kMostParameters] = {};
  int32_t rc = 0;
  char value[kParameterRoom];
  for (int32_t i = 0; i < count && rc == 0; i++) {
    SessionChars name;
    rc = to_session_chars(amcb, names[i].text, static_cast<int64_t>(names[i].length), &name);
    if (rc == RC_NO_TEXT_CONVERSION) rc = RC_RLINK_CIPHER_TEXT;
    if (rc != 0) break;
    int32_t value_length = 0;
    // Only names of 1 to 63 characters are looked up; another name is treated as an option that is
    // not set.
    const bool have = name.length > 0 && name.length < 64 &&
                      option_value(name.text, static_cast<int32_t>(name.length), value, &value_length);
    drop_session_chars(amcb, &name);
    if (have) {
      rc = to_kernel_chars(amcb, value, value_length, &values[i]);
      if (rc == RC_NO_TEXT_CONVERSION) rc = RC_RLINK_CIPHER_TEXT;
      // Borrows the text owned by values[i], which therefore stays until after set_parameters.
      pointers[i] = values[i].text;
    }
    // Clears the value before the next round, since the buffer is shared by all parameters.
    memset(value, 0, sizeof value);
  }
  // Names and pointers run in parallel, and a parameter without an option keeps a null pointer:
  // with three names and only the second set, the kit gets null, text, null.
  if (rc == 0) kit->ops->set_parameters(kit, names, pointers, count);
  // Parameters may be keys: no copy outlives the call.
  for (int32_t i = 0; i < count; i++) drop_kernel_chars(amcb, &values[i]);
  return rc;
}

namespace zyn::rlink {
namespace {

// The cipher's text of its last failure in session characters (empty for
// a cipher of another kind): 0, RC_NOMEM or RC_RLINK_CIPHER_TEXT.
int32_t failure_text(AMCB *amcb, void *cipher, SessionChars *session) {
  CiphkitCipher *kit = kit_of(static_cast<LinkCipher *>(cipher));
  const char32_t *text = nullptr;
  int64_t length = 0;
  if (kit) kit->ops->error_text(kit, &text, &length);
  // Without a kit or a text this converts length 0, which still yields an allocated, NUL-ended
  // empty string that the caller drops.
  const int32_t rc = to_session_chars(amcb, text, text ? length : 0, session);
  if (rc == RC_NOMEM) return RC_NOMEM;
  return rc != 0 ? RC_RLINK_CIPHER_TEXT : 0;
}

// The status and the text become the substitutions of 0x80005850.
void substitute(int32_t status, const SessionChars &session) {
  // Each substitution is a pointer with its byte length; 4 is the size of status.
  wrmksub(2, static_cast<const void *>(&status), uint64_t{4}, static_cast<const void *>(session.text),
          static_cast<uint64_t>(session.length));
}

}  // namespace

// If the text cannot be fetched, that code is returned and neither substitutions nor a log line
// are made. Otherwise the log shows the text, or the status in hex when the text is empty.
int32_t cipher_failure(AMCB *amcb, const QLNK *link, const char *name, LinkCipher *cipher, int32_t status) {
  SessionChars session;
  if (int32_t rc = failure_text(amcb, cipher, &session); rc != 0) return rc;
  substitute(status, session);
  if (session.length > 0)
    owner_log(amcb, link, "vqtcp: the cipher %s failed: %s", name, session.text);
  else
    owner_log(amcb, link, "vqtcp: the cipher %s failed with status %x.", name, static_cast<uint32_t>(status));
  drop_session_chars(amcb, &session);
  return RC_RLINK_NO_NAME;
}

int32_t link_cipher_failure(AMCB *amcb, const QLNK *link, LinkCipher *cipher, int32_t status) {
  // One byte longer than the field and zero-filled, so the name stays NUL-ended even when
  // cipher_name fills its whole width; an empty field shows as "?".
  char name[sizeof link->cipher_name + 1] = "?";
  if (link->cipher_name[0]) memcpy(name, link->cipher_name, sizeof link->cipher_name);
  return cipher_failure(amcb, link, name, cipher, status);
}

}  // namespace zyn::rlink

// Makes the same substitutions and result as cipher_failure, but writes nothing to a log.
extern "C" int32_t vqeamer(AMCB *amcb, void *cipher, int32_t status) {
  SessionChars session;
  if (int32_t rc = failure_text(amcb, cipher, &session); rc != 0) return rc;
  substitute(status, session);
  drop_session_chars(amcb, &session);
  return RC_RLINK_NO_NAME;
}

extern "C" bool encr_reason(int32_t status) { return status == 70 || status == 80 || status == 81; }
