// Host and port resolution of the remote link: a partner's name (a host
// name, a dotted address, or a macro or environment variable holding a host
// word and a port word) becomes an IPv4 address and a port; a port word (a
// number, "__" and a number, or a service name) becomes a port and back.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

constexpr int32_t kScratchRoom = 129;   // a resolved value: 128 bytes and a NUL
constexpr int32_t kPortWordLimit = 64;  // characters of a port word taken

// The access method's control block named `identifier` on the communications
// layer's queue of access methods, or null.
AMCB *vqtzamp(const char *identifier, int32_t length);
// Resolves a partner's name (see resolution.cpp); the port and the port word
// field are written only when the resolved value carried a port word.
int32_t vqtzhst(char *name, int32_t name_length, HostRecord *host, int32_t *port, char *port_word, QLNK *link);
// The first word of the text as a port, into a socket address (network order).
int32_t vqtzprt(SocketAddress *address, const char *word, int32_t length);
int32_t vqtzgpt(const char *word, int32_t length, int32_t *port);
// The service name of a port, upper-cased and blank-padded to `length`.
int32_t vqtzpnm(int32_t port, char *buffer, int32_t length);
// A dotted IPv4 address (host order), 0 for any other text.
uint32_t vqipadd(const char *text);

}  // namespace zyn::rlink
