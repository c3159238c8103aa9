// The steps of a server session's start (inittarg, target_start.cpp) kept
// in files of their own.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// Checks every algorithm the cipher extension offers; sets
// kSecurityEncryptionOffered when there is at least one and all passed.
int32_t check_algorithms(AMCB *amcb);
// Connects to the spawner's daemon when ZYNDAEMONPORT names one.
int32_t connect_daemon(AMCB *amcb);
// Takes over the socket the spawner handed down and starts the
// send/receive task on it.
int32_t take_over_socket(AMCB *amcb);
// The two announcement lines (the address line only with `address`), in
// the session encoding; their total length (52 + 59, or 59).
constexpr int32_t kAddressLineBytes = 52;
constexpr int32_t kPortLineBytes = 59;
int32_t announcement_lines(const char *address, uint32_t port, char *lines);
// Sends the lines as the daemon message, or shows them.
int32_t announce(AMCB *amcb, const char *address, uint32_t port);

}  // namespace zyn::rlink
