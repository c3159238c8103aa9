// What the remote-link fuzz targets share with their stand-ins of the
// supervisor: the state one input's exchange leaves, the conversation
// pieces a target lends the frame path, and the connection the partner's
// bytes come through.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "records.h"
#include "rlink_conversations.h"

namespace zynfuzz {

// The credentials the one user of the stand-ins signs on with.
inline constexpr char kLinkUser[] = "fuzzuser fuzzpass";
// The one cipher the stand-ins can make.
inline constexpr char kToyCipherName[] = "TOYCIPHER";

struct LinkWorld {
  zyn::rlink::QCCB *free_block;               // taken by the next conversation start
  RlinkApplicationRecord *application;        // what find_appl answers
  bool severed;                               // the link was severed
  bool freed;                                 // a conversation block went back
  bool ended;                                 // a conversation end was handled
  bool cipher_wants_token;                    // the cipher's first context step asks for a token
  uint32_t cipher_flags;                      // of the ciphers made
  bool connected;                             // a connect was asked for
  zyn::rlink::HostRecord connected_to;        // and where
  int connect_socket;                         // when above 0, a connect succeeds on this descriptor
};
extern LinkWorld g_link_world;

// A connection: the element's end and the partner's, which has sent the
// input and shut its sending side.
class Connection {
 public:
  Connection(const uint8_t *partner_bytes, size_t size) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) abort();
    int room = 1 << 20;
    setsockopt(fds_[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(fds_[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    for (size_t done = 0; done < size;) {
      const ssize_t n = send(fds_[1], partner_bytes + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) abort();
      done += static_cast<size_t>(n);
    }
    shutdown(fds_[1], SHUT_WR);
  }
  ~Connection() {
    close(fds_[0]);
    close(fds_[1]);
  }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  int64_t ours() const { return fds_[0]; }
  // What was sent to the partner.
  std::string sent() {
    shutdown(fds_[0], SHUT_WR);
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = recv(fds_[1], chunk, sizeof chunk, 0)) > 0;) out.append(chunk, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2];
};

}  // namespace zynfuzz
