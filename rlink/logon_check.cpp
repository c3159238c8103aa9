// The server's check of a credential text a client sent ("user.password"):
// the user is signed on through the task manager's host log-on; success
// marks the link verified with the user's short name and identity. Nothing
// of the text is traced, and it is read where it lies, never copied.
#include <cstring>

#include "credentials.h"
#include "tasks_identity.h"
#include "trace.h"

namespace zyn::rlink {

// The part of the user name after its first "\" or, without one, after its
// first "/": the name without its domain.
void keep_short_name(QLNK *link, const char *user, int32_t length) {
  const void *cut = memchr(user, '\\', static_cast<size_t>(length));
  if (!cut) cut = memchr(user, '/', static_cast<size_t>(length));
  const char *name = cut ? static_cast<const char *>(cut) + 1 : user;
  int32_t n = static_cast<int32_t>(user + length - name);
  if (n > kShortUserName) n = kShortUserName;
  memset(link->user_name, ' ', sizeof link->user_name);
  memcpy(link->user_name, name, static_cast<size_t>(n));
}

bool split_credential(const char *text, int32_t length, int32_t *user_length, const char **password,
                      int32_t *password_length) {
  if (!text || length <= 0 || text[0] == ' ') return false;
  const auto *dot = static_cast<const char *>(memchr(text, '.', static_cast<size_t>(length)));
  if (!dot) return false;
  const char *end = text + length;
  const char *pass = dot + 1;
  if (pass >= end || *pass == ' ') return false;
  // The password ends at a blank, or at the NUL a short field is padded with.
  const char *stop = pass;
  while (stop < end && *stop != ' ' && *stop != '\0') stop++;
  *user_length = static_cast<int32_t>(dot - text);
  *password = pass;
  *password_length = static_cast<int32_t>(stop - pass);
  return *password_length > 0 && *user_length > 0;
}

void forget_user(QLNK *link) {
  if (!link) return;
  if (link->user_identity) wtidfre(link->user_identity);
  link->user_identity = nullptr;
  link->user_flags &= static_cast<uint8_t>(~kUserVerified);
  memset(link->user_name, 0, sizeof link->user_name);
}

void vqtzsec(AMCB *amcb, QLNK *link, const char *text, int32_t length) {
  if (amcb && (amcb->trace_flags & kTraceCalls)) vqtdlog(amcb->trace_record, "TCP-vqtzsec().%n");
  int32_t user_length = 0, password_length = 0;
  const char *password = nullptr;
  if (!link || !split_credential(text, length, &user_length, &password, &password_length)) return;
  void *identity = nullptr;
  if (wtidhst(&identity, text, user_length, password, password_length, nullptr, 0) != 0 || !identity) return;
  forget_user(link);
  link->user_flags |= kUserVerified;
  keep_short_name(link, text, user_length);
  link->user_identity = identity;
}

}  // namespace zyn::rlink
