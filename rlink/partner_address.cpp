// Where a link's partner is: a joined link's, a remote definition's, or
// the partner name and the link's remote text; for sign-on links, a
// host at the telnet service. Texts of any length are measured against
// the fields before anything is copied.
#include <cstring>

#include "host_text.h"
#include "link_allocate.h"
#include "options_services.h"
#include "remote_definition.h"
#include "rc_comms.h"
#include "resolution.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr char kTelnet[] = "telnet";

// Length up to the first blank or NUL, so a text that starts with a blank yields 0.
int32_t word_length(const char *text, int32_t length) {
  int32_t n = 0;
  while (n < length && text[n] != ' ' && text[n] != '\0') n++;
  return n;
}

// Length without leading blanks and without trailing blanks or NULs: "  host  " with length 8
// gives start 2, n 6 and so 4. Stopping at start keeps an all-blank text at 0 instead of going
// negative.
int32_t stripped_length(const char *text, int32_t length) {
  int32_t start = 0;
  while (start < length && text[start] == ' ') start++;
  int32_t n = length;
  while (n > start && (text[n - 1] == ' ' || text[n - 1] == '\0')) n--;
  return n - start;
}

// Skips the same leading blanks as stripped_length, so the two results describe one piece of text.
const char *stripped(const char *text, int32_t length) {
  int32_t start = 0;
  while (start < length && text[start] == ' ') start++;
  return text + start;
}

constexpr int32_t kShownBytes = 256;  // of a refused text in its substitution value

// The text (its first kShownBytes), in the host encoding, as the
// substitution value of `code`.
int32_t refuse(int32_t code, const char *text, int32_t length) {
  if (!text || length <= 0) return code;
  const int32_t shown = length < kShownBytes ? length : kShownBytes;
  // Four host bytes for each session byte leave room for text that grows when recoded.
  char host[4 * kShownBytes];
  int32_t used = 0;
  if (recode(text, shown, host, sizeof host, &used, false))
    wrmksub(1, static_cast<const void *>(host), static_cast<uint64_t>(used));
  return code;
}

// Borrowed pointers into the definition, the link or kTelnet. The texts need not end in NUL, so
// only the lengths bound them.
struct Partner {
  const char *host = nullptr;
  int32_t host_length = 0;
  const char *service = nullptr;
  int32_t service_length = 0;
};

// Checks both lengths before either text is used, because partner_address copies by these lengths
// into fixed fields.
int32_t from_definition(QLNK *link, const RemoteDefinition &d, bool sign_on, Partner *p) {
  if (d.host_length < 0 || d.host_length > kLongestHost || (d.host_length > 0 && !d.host_name))
    return refuse(RC_RLINK_HOST_NOT_FOUND, d.host_name, d.host_length);
  if (d.service_length < 0 || d.service_length > kLongestService || (d.service_length > 0 && !d.service))
    return refuse(RC_RLINK_BAD_PORT_WORD, d.service, d.service_length);
  // A sign-on definition without a host carries the host in its service text, and the port word
  // becomes telnet.
  if (sign_on && d.host_length == 0) {
    p->host = stripped(d.service, d.service_length);
    p->host_length = stripped_length(d.service, d.service_length);
    p->service = kTelnet;
    p->service_length = sizeof kTelnet - 1;
    link->break_enabled = 1;
    return 0;
  }
  p->host = d.host_name;
  p->host_length = word_length(d.host_name, d.host_length);
  p->service = d.service;
  p->service_length = word_length(d.service, d.service_length);
  return 0;
}

void from_remote_text(QLNK *link, bool sign_on, Partner *p) {
  // The stored length is clamped to the field, so the scans below stay inside remote_text.
  const int32_t remote = link->remote_length < 0 ? 0
                         : link->remote_length > static_cast<int32_t>(sizeof link->remote_text)
                             ? static_cast<int32_t>(sizeof link->remote_text)
                             : link->remote_length;
  if (sign_on && link->partner[0] == ' ') {
    p->host = stripped(link->remote_text, remote);
    // Only the first word counts as host: "  hosta 23" strips to 8 bytes, of which word_length
    // keeps 5.
    p->host_length = word_length(p->host, stripped_length(link->remote_text, remote));
    p->service = kTelnet;
    p->service_length = sizeof kTelnet - 1;
  } else {
    p->host = link->partner;
    p->host_length = word_length(link->partner, sizeof link->partner);
    p->service = link->remote_text;
    p->service_length = word_length(link->remote_text, remote);
  }
  if (sign_on) link->break_enabled = 1;
}

}  // namespace

bool signs_on(const QLNK *link) {
  const auto *application = static_cast<const RlinkApplication *>(link->application);
  return application && memcmp(application->name, kRlinkSignOnApplication, 8) == 0;
}

bool to_be_started(const QLNK *link) { return link->spawn_request || (link->flag_byte & kGridFlag); }

// Fills in the link's host name, port word and peer address, and returns 0 or the first failing
// step's code. A joined link takes its partner's resolved address and needs no text at all.
int32_t partner_address(QLNK *link) {
  const bool sign_on = signs_on(link);
  if (QLNK *joined = link->joined) {
    link->peer = joined->peer;
    link->peer_port = joined->peer_port;
    link->one_shot_port = static_cast<int32_t>(joined->peer_port);
    return 0;
  }
  Partner p;
  if (const auto *d = static_cast<const RemoteDefinition *>(link->remote_definition)) {
    if (int32_t rc = from_definition(link, *d, sign_on, &p); rc != 0) return rc;
  } else {
    from_remote_text(link, sign_on, &p);
  }
  // Both fields are cleared first, so a shorter text leaves no bytes of an earlier one behind and
  // strnlen below finds its end.
  memset(link->host_name, 0, sizeof link->host_name);
  memset(link->port_word, 0, sizeof link->port_word);
  memcpy(link->host_name, p.host, static_cast<size_t>(p.host_length));
  memcpy(link->port_word, p.service, static_cast<size_t>(p.service_length));
  // A partner still to be started has no address to resolve yet; its texts are stored and the
  // lookups skipped.
  if (!to_be_started(link)) {
    int32_t resolved_port = 0;
    if (int32_t rc = vqtzhst(link->host_name, p.host_length, &link->peer, &resolved_port, link->port_word, link); rc != 0)
      return rc;
    // Without a port word peer_port keeps the value it had.
    if (link->port_word[0] != '\0') {
      int32_t port = 0;
      if (int32_t rc = vqtzgpt(link->port_word, static_cast<int32_t>(strnlen(link->port_word, kPortWordRoom)), &port);
          rc != 0)
        return rc;
      link->peer_port = static_cast<uint32_t>(port) & 0xFFFFu;
    }
  }
  link->one_shot_port = vqtdnum("TCPPORT", 0);
  return 0;
}

}  // namespace zyn::rlink
