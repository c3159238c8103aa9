// Starting the external packet monitor and the debugger. Both programs are
// started by the one child start of the tree (spawn_child: default signals,
// an empty mask, descriptors 0 to 2 alone) with an argument vector: no
// shell reads a command line, so no path or option can change what runs.
// The program paths are settings
// (environment variables), read at each start. A started program is this
// process's child, so its end is waited for by its own pid on a thread of
// its own: no zombie is left, and no other child's status is taken from the
// host-task services, which wait for theirs by pid too.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base_gcb.h"
#include "base_vagc.h"
#include "host/helper_threads.h"
#include "options_message_vector.h"
#include "tasks_packets.h"
#include "util_child_start.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

const char *setting(const char *name, const char *fallback) {
  const char *value = getenv(name);
  return value && *value ? value : fallback;
}

void log_text(const char *format, const char *text) {
  GCB *g = gcb();
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvLog])
    reinterpret_cast<vy_log_fn>(mv->slot[kMvLog])(format, text);
  else
    fprintf(stderr, format, text);
}

// The program's own path: the first argument of the process's command line.
const char *program_path() {
  GCB *g = gcb();
  if (g && g->vagc && g->vagc->argc > 0 && g->vagc->argv && g->vagc->argv[0]) return g->vagc->argv[0];
  return "";
}

// Starts `argv` as a freshly started program expects to be: every signal at
// its default, none blocked, descriptors 0 to 2 alone. The pid, or -1 with
// errno set (a program that cannot be run is reaped here).
pid_t spawn(char *const argv[]) {
  zyn::util::ChildSpawn spec;
  spec.program = argv[0];
  spec.argv = argv;
  const zyn::util::ChildStarted started = zyn::util::spawn_child(spec);
  if (started.pid < 0) {
    errno = started.fork_error ? started.fork_error : EAGAIN;
    return -1;
  }
  if (started.exec_error != 0) {
    zyn::util::reap_child(started.pid);
    errno = started.exec_error;
    return -1;
  }
  return started.pid;
}

void *reap(void *argument) {
  auto pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(argument));
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

// Waits for the program's end off the calling task. When no thread can be
// had, the ended child stays a zombie until this process ends.
void reap_when_ended(pid_t pid) {
  start_helper_thread(nullptr, reap, reinterpret_cast<void *>(static_cast<intptr_t>(pid)), 64 * 1024);
}

// Gives the monitor a second to start; one that ends sooner is reaped then,
// one still running is reaped when it ends.
void settle(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }
  reap_when_ended(pid);
}

}  // namespace
}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t vtpktm(void) {
  char program[1024], mirror[1024], pid_text[24];
  snprintf(program, sizeof program, "%s", setting("ZYN_PACKET_MONITOR", kDefaultPacketMonitor));
  snprintf(mirror, sizeof mirror, "%s", setting("ZYN_PACKET_MIRROR", kDefaultPacketMirror));
  snprintf(pid_text, sizeof pid_text, "%ld", static_cast<long>(getpid()));
  char pid_option[] = "-pid", mirror_option[] = "-mirror";
  char *argv[] = {program, pid_option, pid_text, mirror_option, mirror, nullptr};
  printf("%s %s %s %s %s\n", program, pid_option, pid_text, mirror_option, mirror);
  fflush(stdout);
  pid_t pid = spawn(argv);
  if (pid < 0) {
    perror("fork failed\n");
    return -1;
  }
  settle(pid);
  return 0;
}

void ht_invoke_debugger(void) {
  char debugger[1024], pid_text[24], path[4096];
  snprintf(debugger, sizeof debugger, "%s", setting("ZYN_DEBUGGER", kDefaultDebugger));
  snprintf(pid_text, sizeof pid_text, "%ld", static_cast<long>(getpid()));
  snprintf(path, sizeof path, "%s", program_path());
  char joined[] = "-joined", pid_option[] = "-pid";
  char *argv[] = {debugger, joined, pid_option, pid_text, path, nullptr};
  pid_t pid = spawn(argv);
  if (pid < 0) {
    log_text("Debugger exec failed  \"%s\" \n", debugger);
    return;
  }
  reap_when_ended(pid);
  printf("%s Has been invoked\n", debugger);
  fflush(stdout);
}

}  // extern "C"
