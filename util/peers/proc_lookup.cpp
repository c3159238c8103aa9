// The peer's socket in the kernel's text tables /proc/net/tcp and
// /proc/net/tcp6, for hosts where the netlink lookup is refused. An
// address there is the kernel's 32-bit words printed in hexadecimal in the
// kernel's own byte order, which is not this program's under an emulator;
// a row matches when both of its addresses name the connection's in one
// and the same order. Every matching row must name a trusted owner's
// socket for the lookup to find one: rows that disagree are not found.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "socket_states.h"
#include "util_peers.h"

namespace zyn::peers {
namespace {

constexpr size_t kLineBytes = 512;

// The 4 or 16 bytes of an address field, its words read in the given byte
// order; false when the field is not hexadecimal words.
bool address_bytes(const char *hex, size_t digits, bool little_endian, uint8_t *out) {
  if (digits != 8 && digits != 32) return false;
  for (size_t word = 0; word < digits / 8; word++) {
    char text[9];
    memcpy(text, hex + word * 8, 8);
    text[8] = '\0';
    char *end = nullptr;
    unsigned long value = strtoul(text, &end, 16);
    if (*end != '\0') return false;
    for (int i = 0; i < 4; i++) {
      int shift = little_endian ? 8 * i : 8 * (3 - i);
      out[word * 4 + i] = static_cast<uint8_t>(value >> shift);
    }
  }
  return true;
}

// True when the field "<hex address>:<hex port>" names `end`, the address
// words read in the given byte order; an IPv6 field must hold an address
// mapped from IPv4.
bool field_names(const char *field, bool little_endian, const sockaddr_in &end) {
  const char *colon = strchr(field, ':');
  if (!colon) return false;
  uint8_t bytes[16];
  size_t digits = static_cast<size_t>(colon - field);
  if (!address_bytes(field, digits, little_endian, bytes)) return false;
  const uint8_t *v4 = bytes;
  if (digits == 32) {
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(bytes, kMapped, sizeof kMapped) != 0) return false;
    v4 = bytes + 12;
  }
  char *stop = nullptr;
  unsigned long port = strtoul(colon + 1, &stop, 16);
  return stop != colon + 1 && port == ntohs(end.sin_port) && memcmp(v4, &end.sin_addr.s_addr, 4) == 0;
}

// Scans one table; *matched counts the rows naming the connection, and
// the lookup stays found only while every one of them names the same
// owned socket's user.
void scan(const char *path, const sockaddr_in &local, const sockaddr_in &peer, int *matched, bool *readable,
          bool *all_owned, uid_t *uid) {
  FILE *f = fopen(path, "re");
  if (!f) return;
  *readable = true;
  char line[kLineBytes];
  bool header = true;
  while (fgets(line, sizeof line, f)) {
    if (header) {  // the column titles
      header = false;
      continue;
    }
    char own[64], remote[64];
    unsigned state = 0;
    unsigned long row_uid = 0;
    unsigned long long inode = 0;
    if (sscanf(line, " %*u: %63s %63s %x %*s %*s %*s %lu %*d %llu", own, remote, &state, &row_uid, &inode) != 5)
      continue;
    bool names_it = false;
    for (bool little : {true, false})
      if (field_names(own, little, peer) && field_names(remote, little, local)) names_it = true;
    if (!names_it) continue;
    if (!owned_connection(state, inode) || (*matched > 0 && *uid != static_cast<uid_t>(row_uid))) *all_owned = false;
    *uid = static_cast<uid_t>(row_uid);
    ++*matched;
  }
  fclose(f);
}

}  // namespace

PeerLookup peer_uid_by_proc(const sockaddr_in &local, const sockaddr_in &peer, uid_t *uid, const char *tcp_table,
                            const char *tcp6_table) {
  int matched = 0;
  bool readable = false, all_owned = true;
  uid_t found = 0;
  scan(tcp_table, local, peer, &matched, &readable, &all_owned, &found);
  scan(tcp6_table, local, peer, &matched, &readable, &all_owned, &found);
  if (!readable) return PeerLookup::unavailable;
  if (matched == 0 || !all_owned) return PeerLookup::not_found;
  *uid = found;
  return PeerLookup::found;
}

}  // namespace zyn::peers
