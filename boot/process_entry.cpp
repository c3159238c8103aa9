// Process entry of zyn: boot the threaded kernel, run the supervisor on a
// kernel thread of its own and return the code it exits with.
#include <cstdlib>
#include <unistd.h>

#include "kernelhelp.h"
#include "boot_supervisor.h"

int main(int argc, char **argv) {
  TKHandle *h = boot_threaded_kernel(argc, argv);
  if (!h) exit(1);

  TKEventAttr attr{};
  TKEvent *exit_event = h->create_event(h, &attr, nullptr, "Zyn Exit Event");
  if (!exit_event) {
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
  return code;
}
