// The settings a server session's start and a link's allocation read:
// options converted to the host encoding, environment numbers, and the
// security flags of the control block they set.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// Security flags of the control block (1, users are authenticated, is in
// hello_steps.h).
constexpr uint32_t kSecurityScrambled = 2;         // credentials travel scrambled or encrypted
constexpr uint32_t kSecurityEncryptionOffered = 4;  // encryption is available
constexpr uint32_t kSecurityEncryptionRequired = 8; // encryption is required

constexpr int32_t kSettingRoom = 257;           // a value of at most 256 bytes and a NUL

// The option's value in the host encoding (NUL-terminated, at most
// kSettingRoom - 1 bytes); false when it cannot be read or converted.
bool option_text(const char *name, char *value, int32_t *length);
// The environment variable as a decimal number without a sign: false when
// it is not set; *valid false when it is set but is no such number (or
// does not fit 31 bits).
bool environment_number(const char *name, int64_t *number, bool *valid);
// NETENCRYPT: sets or clears kSecurityEncryptionRequired.
void read_netencrypt(AMCB *amcb);
// NETSCRAMBLEDLOGON and the bounds of what a peer may cost (TCPHELLOWAIT,
// TCPSENDSTALL, TCPSENDQUEUE, TCPLOGONDELAY) into the control block; an
// option that cannot be read keeps its default.
void read_link_bounds(AMCB *amcb);
constexpr int64_t kDefaultHelloWaitMs = 30000;
constexpr int64_t kDefaultSendStallMs = 60000;
constexpr int64_t kDefaultSendQueueBytes = 1 << 20;
constexpr int64_t kDefaultLogonDelayMs = 2000;
// True when the option IPADDRESS is on or cannot be read.
bool announce_address();
// AUTHENCR from the macro variable, else the environment, else the option:
// "REQUIRED" in either case sets kSecurityScrambled.
void read_authencr(AMCB *amcb, void *reb);

}  // namespace zyn::rlink
