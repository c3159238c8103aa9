// Exact reads from a socket element: rounds of a readiness wait and one
// receive until the count is complete, with at most as many rounds as bytes
// asked for; in telnet mode the first three bytes are looked at first.
#include <chrono>

#include "rc_comms.h"
#include "session_services.h"
#include "socket_layer.h"

namespace zyn::rlink {
namespace {

constexpr uint8_t kTelnetCommand = 255;  // IAC
constexpr uint8_t kTelnetDo = 253;
constexpr uint8_t kTelnetDont = 254;
constexpr int64_t kTelnetProbe = 3;
constexpr int32_t kDefaultWait = -1;

// The wait before the next receive: the default one, or what is left
// until the deadline, rounded up (0 once it has passed, never before).
int32_t round_wait(const Deadline *deadline) {
  if (!deadline) return kDefaultWait;
  const auto now = std::chrono::steady_clock::now();
  if (now >= *deadline) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
  return left.count() > kLongestSelect ? kLongestSelect : static_cast<int32_t>(left.count());
}

// Reads `count` bytes to `area`; the running total grows by what arrives.
int32_t read_rounds(SocketElement *e, uint8_t *area, int64_t count, int64_t *sum, int64_t *total,
                    const Deadline *deadline = nullptr) {
  e->receive_pointer = area;
  e->receive_count = count;
  for (int64_t round = 0; round < count;) {
    int32_t ready = 0;
    const int32_t wait = round_wait(deadline);
    if (wait == 0) return RC_RLINK_TIMED_OUT;
    if (int32_t rc = vqtzsel(e, e->socket, wait, &ready); rc != 0) return rc;
    // A wait of at most the longest select that found nothing goes on
    // while the deadline leaves time.
    if (!ready && deadline) continue;
    if (!ready) return RC_RLINK_TIMED_OUT;
    int32_t got = 0;
    if (vqtzrd(e, &got) != 0) return RC_RLINK_READ_FAILED;
    // A readiness that a receive finds nothing behind (the socket is
    // non-blocking; a closed one fails above) is waited out within the
    // deadline.
    if (got == 0 && deadline) continue;
    if (got <= 0) return RC_RLINK_READ_FAILED;
    round++;
    *sum += got;
    if (total) *total = *sum;
    if (got >= e->receive_count) return 0;
    e->receive_pointer += got;
    e->receive_count -= got;
  }
  return RC_RLINK_READ_FAILED;
}

}  // namespace

int32_t read_exact_by(SocketElement *e, uint8_t *into, int64_t count, Deadline deadline) {
  if (!e || count < 0 || (count > 0 && !into)) return RC_RLINK_READ_FAILED;
  int64_t sum = 0;
  const int32_t rc = read_rounds(e, into, count, &sum, nullptr, &deadline);
  e->receive_pointer = nullptr;
  e->receive_count = 0;
  return rc;
}

int32_t vqtzrb(AMCB *, SocketElement *e, int64_t *total, int32_t telnet) {
  if (total) *total = 0;
  if (!e) return RC_RLINK_READ_FAILED;
  uint8_t *const start = e->receive_pointer;
  const int64_t count = e->receive_count;
  if (count < 0 || (count > 0 && !start)) return RC_RLINK_READ_FAILED;
  int64_t sum = 0;
  int32_t rc = 0;
  if (telnet == 1 && count >= kTelnetProbe) {
    rc = read_rounds(e, start, kTelnetProbe, &sum, total);
    if (rc == 0 && start[0] == kTelnetCommand && (start[1] == kTelnetDo || start[1] == kTelnetDont))
      rc = RC_RLINK_READ_FAILED;  // a telnet server asks for options: not a remote-link partner
    if (rc == 0) rc = read_rounds(e, start + kTelnetProbe, count - kTelnetProbe, &sum, total);
  } else {
    rc = read_rounds(e, start, count, &sum, total);
  }
  e->receive_pointer = start;
  e->receive_count = count;
  return rc;
}

}  // namespace zyn::rlink
