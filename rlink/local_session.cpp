// A partner session started on this machine: the user's command runs as a
// child process, without a shell, with the options that make it call back
// on the session listener; its output comes back through a pipe that the
// send/receive task shows in the log.
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "children_services.h"
#include "macro_variable.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "options_services.h"
#include "partner_sessions.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "socket_layer.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr char kServerMode[] = " -DMR";
constexpr char kNoTerminal[] = " -NOTERMINAL";
constexpr char kTerminal[] = "TERMINAL";

bool names_terminal(const char *command, size_t length) {
  const size_t word = sizeof kTerminal - 1;
  for (size_t i = 0; i + word <= length; i++) {
    size_t k = 0;
    while (k < word && toupper(static_cast<unsigned char>(command[i + k])) == kTerminal[k]) k++;
    if (k == word) return true;
  }
  return false;
}

// The command line in a buffer of exactly `room` bytes: every piece is
// copied only as far as the room left, so no command overruns it.
struct Line {
  char *bytes;
  size_t room;
  size_t length = 0;
  void put(const char *text, size_t n) {
    const size_t take = n < room - 1 - length ? n : room - 1 - length;
    memcpy(bytes + length, text, take);
    length += take;
    bytes[length] = '\0';
  }
};

int32_t failed_start(int32_t cause) {
  wradle(cause);
  return RC_RLINK_START_FAILED;
}

}  // namespace
}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t vqtzmps(AMCB *amcb, QLNK *link) {
  if (!amcb || !link || !link->element) return RC_INVALID_VALUE;
  const char *command = static_cast<const char *>(link->spawn_request);
  if (!command) return RC_RLINK_NO_START_COMMAND;
  if (take_client_number(amcb, link->element) == 0) return failed_start(RC_NOT_AVAILABLE);
  while (*command == ' ') command++;
  const size_t command_length = strlen(command);
  const bool no_terminal = !names_terminal(command, command_length);
  auto *pool = static_cast<MemoryPool *>(amcb->pool);
  const size_t room = command_length + sizeof kServerMode + kSocketOptionRoom + sizeof kNoTerminal + 1;
  auto *bytes = static_cast<char *>(vmalloc_handler(pool, room, WM_ZERO | WM_NOWAIT));
  if (!bytes) {
    wradle(RC_NOMEM);
    return RC_RLINK_START_FAILED;
  }
  Line line{bytes, room};
  line.put(command, command_length);
  line.put(kServerMode, sizeof kServerMode - 1);
  char options[kSocketOptionRoom + 1] = {};
  line.put(options, static_cast<size_t>(addsockopts(amcb, link, options)));
  if (no_terminal) line.put(kNoTerminal, sizeof kNoTerminal - 1);
  const char *start = bytes;
  while (*start == ' ') start++;
  if (amcb->trace_flags & kTraceVerbose) vqtdlog(amcb->trace_record, "vqtzmps: starting zyn with command %s.", start);

  int32_t pid = 0, output = -1;
  ECB *ended = nullptr;
  const int32_t rc = wzexec(static_cast<REB *>(amcb->reb), start, static_cast<int32_t>(strlen(start)), 0, nullptr, 0,
                            0, nullptr, &pid, nullptr, &output, &ended);
  vmfree_handler(pool, bytes, room, 0);
  if (rc != 0) return failed_start(rc);
  link->child_pid = pid;
  link->child_wait = ended;

  SocketElement *e = nullptr;
  WqsHandle pipe = 0;
  int32_t made = vqtzgtc(amcb, &e);
  if (made == 0) made = wqsmkfd_DEST_443_34(output, amcb->reb, &pipe);
  if (made != 0) {
    close(output);
    return made;
  }
  e->socket = pipe;
  e->open = 1;
  e->link = link;
  e->flags = kElementFlagScript;
  e->registered = 1;
  link->output_element = e;
  link->script_element = e;
  wqsrsoc_DEST_443_24(pipe, &amcb->gate);
  return made;
}
