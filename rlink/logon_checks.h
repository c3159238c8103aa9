// The server's log-on checks. A check costs a password hash, far more than
// anything else a connection asks of the send/receive task, so it runs on
// a few worker threads of the access method's own while the task serves
// every other connection: the hello that asked waits in the receive state
// kReceiveLogonCheck, and its step goes on when the verdict is in. The
// checks waiting for a worker are bounded; when they are all taken, the
// address with most of them gives way to an address with fewer, or else
// the new attempt is refused unchecked. Workers take the address served
// longest ago first, each address's attempts oldest first.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

enum class Verdict : int32_t {
  accepted,   // the user signed on: the link is verified
  refused,    // wrong user or password, or no credentials to check
  unchecked,  // no worker could take the check: refused at once
};

// The hello's step once its check is over, in the send/receive task.
using CheckDone = void (*)(AMCB *amcb, SocketElement *element, Verdict verdict);

constexpr int32_t kLogonWorkers = 2;
constexpr int32_t kWaitingChecks = 16;  // waiting for a worker, at most

// Checks the credential text ("user.password", host encoding) received on
// the element, whose link it verifies: `done` is called when the verdict
// is in, at once for a text that names no user and password or that finds
// no room. The text may be wiped as soon as this returns.
void check_logon(AMCB *amcb, SocketElement *element, const char *text, int32_t length, CheckDone done);
// In the send/receive task: hands the verdicts that are in to their hellos.
void finish_logon_checks(AMCB *amcb);
// The element goes: its check is given up (a check under way ends unseen).
void drop_logon_check(SocketElement *element);
// The send/receive task stops, or the access method ends: the workers
// stop and are waited for.
void end_logon_checks(AMCB *amcb);

}  // namespace zyn::rlink
