// The listen port range: the debug variables PORTFIRST and PORTLAST, or,
// only when both are 0, the options TCPPORTFIRST and TCPPORTLAST.
#include <cstring>

#include "host_text.h"
#include "options_services.h"
#include "session_services.h"
#include "trace.h"
#include "util_strings.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kOptionRoom = 128;
constexpr int64_t kHighestPort = 65535;

// The option's value as a port; `port` stays as it was when the option is
// missing, empty, not a number or no port.
void option_port(const char *name, uint32_t *port) {
  char text[kOptionRoom + 1];
  char *value = text;
  int32_t length = kOptionRoom + 1;
  const int32_t rc = wyrcget(name, static_cast<int32_t>(strlen(name)), 0, 0, 0, &value, &length, nullptr);
  if (rc < 0 || length <= 0 || length > kOptionRoom) return;
  char host[kOptionRoom];
  int32_t used = 0;
  if (!recode(text, length, host, kOptionRoom, &used, false)) return;
  int32_t taken = 0;
  int64_t number = 0;
  if (wzrlchr(host, used, 1, &taken, &number) != 0) return;
  while (taken < used && host[taken] == ' ') taken++;
  if (taken != used || number < 0 || number > kHighestPort) return;
  *port = static_cast<uint32_t>(number);
}

}  // namespace

void getports(AMCB *amcb) {
  amcb->first_port = static_cast<uint32_t>(vqtdnum("PORTFIRST", 0));
  amcb->last_port = static_cast<uint32_t>(vqtdnum("PORTLAST", 0));
  if (amcb->first_port == 0 && amcb->last_port == 0) {
    option_port("TCPPORTFIRST", &amcb->first_port);
    option_port("TCPPORTLAST", &amcb->last_port);
  }
  if (amcb->trace_flags & 0xFFFF) {
    vqtdlog(amcb->trace_record, "TCP: PORTFIRST=%d.%n", static_cast<int32_t>(amcb->first_port));
    vqtdlog(amcb->trace_record, "TCP: PORTLAST=%d.%n", static_cast<int32_t>(amcb->last_port));
  }
}

}  // namespace zyn::rlink
