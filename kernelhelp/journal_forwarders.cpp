// Forwarders from variadic calls to the journal operations, which take
// their further arguments as the address of a va_list.
#include <cstdarg>

#include "kernelhelp.h"

extern "C" {

// Returns before va_start when there is no journal, so that path has no va_list to close. The
// result is kept in rc because va_end must run before the function returns.
TKStatus tklMessageToBuf(TKJournal *journal, const char32_t *text, uint64_t len, char32_t *out, uint64_t cap,
                         uint64_t *outlen, ...) {
  if (!journal) return TK_E_NOOBJECT;
  va_list args;
  va_start(args, outlen);
  TKStatus rc = journal->message_to_buf(journal, text, len, out, cap, outlen, &args);
  va_end(args);
  return rc;
}

// va_start names len because it is the last fixed parameter; a parameter added after it would have
// to take its place there.
TKStatus tklMessageToJnl(TKJournal *journal, int32_t level, const char32_t *text, uint64_t len, ...) {
  if (!journal) return TK_E_NOOBJECT;
  va_list args;
  va_start(args, len);
  TKStatus rc = journal->message_to_jnl(journal, level, text, len, &args);
  va_end(args);
  return rc;
}

TKStatus tklStatusToBuf(TKJournal *journal, int32_t status, char32_t *out, uint64_t cap, uint64_t *outlen, ...) {
  if (!journal) return TK_E_NOOBJECT;
  va_list args;
  va_start(args, outlen);
  TKStatus rc = journal->status_to_buf(journal, status, out, cap, outlen, &args);
  va_end(args);
  return rc;
}

// The int32_t status can anchor va_start because default argument promotion leaves its type
// unchanged.
TKStatus tklStatusToJnl(TKJournal *journal, int32_t level, int32_t status, ...) {
  if (!journal) return TK_E_NOOBJECT;
  va_list args;
  va_start(args, status);
  TKStatus rc = journal->status_to_jnl(journal, level, status, &args);
  va_end(args);
  return rc;
}

}  // extern "C"
