// The stand-in socket services' name routines: the local host name, dotted
// addresses both ways, host names through getaddrinfo and TCP services
// through the services database (Debian's netbase). Every name is copied
// into a bounded buffer of the module's before the host sees it.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

#include "rc_sockets.h"
#include "zynpor_calls.h"

namespace zyn::zynpor {
namespace {

constexpr int64_t kNameRoom = 256;  // longest name looked up, NUL included

// Copies a counted name, cut at a NUL, into `room`; false when it is empty,
// too long or not given.
bool copy_name(const char *name, int64_t length, char (&room)[kNameRoom]) {
  if (!name || length <= 0) return false;
  // The scan stops at the smaller of `length` and 256, so the caller's text needs no NUL. A
  // 255-byte name still fits with its terminator; a result of 256 means no NUL was found in time,
  // and the name is refused, not cut short.
  const size_t n = strnlen(name, static_cast<size_t>(length < kNameRoom ? length : kNameRoom));
  if (n == 0 || n >= static_cast<size_t>(kNameRoom)) return false;
  memcpy(room, name, n);
  room[n] = '\0';
  return true;
}

}  // namespace

bool dotted_address(const char *text, int64_t length, in_addr *out) {
  char room[16];
  if (!text || length <= 0 || length >= static_cast<int64_t>(sizeof room)) return false;
  memcpy(room, text, static_cast<size_t>(length));
  room[length] = '\0';
  return inet_pton(AF_INET, room, out) == 1;
}

int32_t wqsin2a(uint32_t address, char *text, int64_t *length) {
  if (!text || !length) return RC_SOCKET_BAD_ARGUMENT;
  const in_addr a{htonl(address)};
  char room[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, room, sizeof room);
  const int64_t used = static_cast<int64_t>(strlen(room));
  if (*length < used + 1) return RC_SOCKET_BAD_ARGUMENT;
  memcpy(text, room, static_cast<size_t>(used) + 1);
  *length = used;
  return 0;
}

int32_t wqshost(char *buffer, int64_t room) {
  if (!buffer || room <= 0) return RC_SOCKET_BAD_ARGUMENT;
  char name[kNameRoom] = {};
  // The last byte is withheld from the host and stays zero, so `strlen` finds an end even if a
  // long name was cut without a terminator.
  if (gethostname(name, sizeof name - 1) != 0) return RC_SOCKET_HOST_ERROR;
  const int64_t n = static_cast<int64_t>(strlen(name));
  if (n == 0) return RC_SOCKET_NOT_FOUND;
  if (n + 1 > room) return RC_SOCKET_BAD_ARGUMENT;
  memcpy(buffer, name, static_cast<size_t>(n) + 1);
  return 0;
}

int32_t wqsiadr(const char *text, int64_t length, int64_t *out) {
  if (!out) return RC_SOCKET_BAD_ARGUMENT;
  *out = 0;
  in_addr a{};
  if (!dotted_address(text, length, &a)) return RC_SOCKET_NOT_FOUND;
  *out = ntohl(a.s_addr);
  return 0;
}

int32_t wqsghbn(const char *name, int64_t length, int64_t, int64_t, int64_t *out) {
  if (!out) return RC_SOCKET_BAD_ARGUMENT;
  *out = 0;
  char host[kNameRoom];
  if (!copy_name(name, length, host)) return RC_SOCKET_NOT_FOUND;
  addrinfo hints{};
  // Asking for IPv4 alone is what makes the cast to `sockaddr_in` below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return RC_SOCKET_NOT_FOUND;
  *out = ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
  // The address has to be read before this, since the list owns it.
  freeaddrinfo(found);
  return 0;
}

int32_t wqsgsbn(const char *name, int64_t length, int64_t *out) {
  if (!out) return RC_SOCKET_BAD_ARGUMENT;
  *out = 0;
  char service[kNameRoom];
  if (!copy_name(name, length, service)) return RC_SOCKET_NOT_FOUND;
  servent entry{}, *result = nullptr;
  char scratch[1024];
  // An unknown service can return 0 with a null `result`, so both are tested. The entry's strings
  // live in `scratch`.
  if (getservbyname_r(service, "tcp", &entry, scratch, sizeof scratch, &result) != 0 || !result)
    return RC_SOCKET_NOT_FOUND;
  *out = ntohs(static_cast<uint16_t>(result->s_port));
  return 0;
}

int32_t wqsgsbp(int32_t port, char *buffer, int64_t *length) {
  if (!buffer || !length || *length <= 0) return RC_SOCKET_BAD_ARGUMENT;
  // The room is saved before `*length` is cleared, so later failures report length 0.
  const int64_t room = *length;
  *length = 0;
  if (port <= 0 || port > 0xFFFF) return RC_SOCKET_NOT_FOUND;
  servent entry{}, *result = nullptr;
  char scratch[1024];
  if (getservbyport_r(htons(static_cast<uint16_t>(port)), "tcp", &entry, scratch, sizeof scratch, &result) != 0 ||
      !result)
    return RC_SOCKET_NOT_FOUND;
  const int64_t n = static_cast<int64_t>(strlen(result->s_name));
  if (n + 1 > room) return RC_SOCKET_BAD_ARGUMENT;
  memcpy(buffer, result->s_name, static_cast<size_t>(n) + 1);
  *length = n;
  return 0;
}

}  // namespace zyn::zynpor
