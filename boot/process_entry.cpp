// Process entry of zyn: boot the threaded kernel, run the supervisor on a
// kernel thread of its own and return the code it exits with. A run that
// would end with 0 but lost output on the way (log or terminal lines that
// could not be written, message texts whose files could not be read) ends
// with kExitOutputLost instead, and says so where a channel is left.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "kernelhelp.h"
#include "boot_supervisor.h"
#include "options_services.h"
#include "util_whole_writes.h"

namespace {

constexpr int32_t kExitOutputLost = 74;

bool write_line(int fd, const char *line) { return zyn::util::write_whole(fd, line, strlen(line)) == 0; }

int32_t account_for_lost_output(int32_t code) {
  int32_t unreadable = 0;
  const int32_t lost = vy_lost_output(&unreadable);
  if (lost == 0 && unreadable == 0) return code;
  char line[200];
  if (lost != 0)
    snprintf(line, sizeof line, "\nERROR:  Log or terminal output of zyn could not be written: %s.\n", strerror(lost));
  else
    snprintf(line, sizeof line, "\nERROR:  %d message text(s) could not be read from the message files.\n",
             static_cast<int>(unreadable));
  // Standard error first; when that is what failed, standard output is the
  // channel left.
  if (!write_line(2, line)) write_line(1, line);
  return code == 0 ? kExitOutputLost : code;
}

}  // namespace

int main(int argc, char **argv) {
  TKHandle *h = boot_threaded_kernel(argc, argv);
  if (!h) exit(1);

  TKEventAttr attr{};
  TKEvent *exit_event = h->create_event(h, &attr, nullptr, "Zyn Exit Event");
  if (!exit_event) {
    tkLogBootFailure("zyn: the kernel cannot create the exit event", -1, 0);
    tkDestroy(h);
    exit(1);
  }

  ZynStartArgs args{};
  args.argc = argc;
  args.argv = argv;
  if (TKThread *thread = tkStartZyn(h, &args, exit_event)) {
    void *objects[1] = {exit_event};
    uint32_t which = 0;
    // The wait's result is not examined, but the kernel must outlive the
    // supervisor thread: when the kernel has no default wait object for this
    // thread, the supervisor's own thread object names the waiter instead.
    // Should that fail too, the process ends without tearing down anything
    // the running thread still uses.
    if (tkWait(nullptr, 1, objects, &which, 1, 0) != TK_OK &&
        thread->wait(thread, 1, objects, &which, 1, 0) != TK_OK)
      _exit(1);
    thread->release(thread);
  }

  int32_t code = 1;
  exit_event->get_code(exit_event, &code);
  tkDestroy(h);
  return account_for_lost_output(code);
}
