// A small program around the option engine, for what ends the process or
// changes its environment:
//   option_driver parse TEXT           parse TEXT as the command line
//   option_driver nomem                no storage from the start
//   option_driver notify CODE TEXT     EDITCMD's notify routine answers CODE
//   option_driver setenv NAME VALUE    vzosset, then printenv NAME as a child
//   option_driver set CODE NAME VALUE  -EDITCMD before on the command line,
//                                      EDITCMD's notify then answers CODE;
//                                      wyrcset NAME VALUE ("-": no value) at
//                                      run time, its code and NAME's value
//                                      after it printed, then the same set
//                                      once more (the process goes on)
// Without a running supervisor the engine ends the process itself, after
// writing the queued log lines to standard error.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base_gcb.h"
#include "general_storage.h"
#include "options_message_vector.h"
#include "option_engine.h"
#include "options_services.h"
#include "tasks_services.h"

extern char **environ;
extern "C" void vv_fill_neighbours(void);

namespace {

GCB g_gcb;
MessageVector g_mv;
OptionBlock g_ob;
TaskManagerBlock g_tasks;
int32_t g_notify_code;
OptionCallbackBlock *g_host_callbacks[kHostRows];

int32_t notify(WYR_CALLBACK *) { return g_notify_code; }

void start() {
  g_gcb.message_vector = &g_mv;
  g_gcb.option_block = &g_ob;
  g_gcb.task_block = &g_tasks;
  v_global_gcb_anchor = &g_gcb;
  vv_fill_neighbours();  // the hooks the supervisor fills: portable routines, scratch buffers
  vyinitbc();
  vyinitad();
  // The host callback blocks, as the start-up configuration builds them.
  g_ob.host_callbacks = g_host_callbacks;
  g_ob.host_count = kHostRows;
  if (!zyn::options::build_callback_blocks(g_host_callbacks, kHostRows, box_cb_routines, kHostCallbackRows))
    zyn::options::out_of_storage();
  vyrinit(box_opt_table, kHostRows, box_f2vtable, kHostMapSize);
}

int parse(const char *text) {
  int32_t rc = vyr_parse_string(text, static_cast<int32_t>(strlen(text)), kSourceCommandLine, nullptr);
  printf("parsed %d\n", rc);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const char *mode = argv[1];
  if (!strcmp(mode, "parse") && argc == 3) {
    start();
    return parse(argv[2]);
  }
  if (!strcmp(mode, "nomem")) {
    zyn::options::set_storage_hooks({[](size_t) -> void * { return nullptr; }, [](void *, size_t) {}});
    start();
    return 0;
  }
  if (!strcmp(mode, "notify") && argc == 4) {
    start();
    g_notify_code = static_cast<int32_t>(strtoul(argv[2], nullptr, 0));
    OptionRegistration r{};
    strcpy(r.name, "EDITCMD");
    r.name_length = 7;
    r.notify = &notify;
    wyrregc(&r);
    return parse(argv[3]);
  }
  if (!strcmp(mode, "set") && argc == 5) {
    start();
    OptionRegistration r{};
    strcpy(r.name, "EDITCMD");
    r.name_length = 7;
    r.notify = &notify;
    wyrregc(&r);
    parse("-EDITCMD before");
    g_notify_code = static_cast<int32_t>(strtoul(argv[2], nullptr, 0));
    const char *name = argv[3];
    const char *value = strcmp(argv[4], "-") ? argv[4] : nullptr;
    for (int k = 0; k < 2; ++k) {
      int32_t rc = wyrcset(name, static_cast<int32_t>(strlen(name)), 0, 0, 0, value,
                           value ? static_cast<int32_t>(strlen(value)) : 0, nullptr);
      char text[256];
      char *out = text;
      int32_t length = sizeof text - 1;
      int32_t got = wyrcget(name, static_cast<int32_t>(strlen(name)), 0, 0, 0, &out, &length, nullptr);
      printf("set 0x%08x value %.*s (0x%08x)\n", static_cast<unsigned>(rc), got >= 0 ? static_cast<int>(length) : 0,
             text, static_cast<unsigned>(got));
    }
    zyn::options::dump_queue_to_stderr();
    return 0;
  }
  if (!strcmp(mode, "setenv") && argc == 4) {
    start();
    for (int k = 0; k < 3; ++k)
      if (vzosset(argv[2], static_cast<int32_t>(strlen(argv[2])), argv[3], static_cast<int32_t>(strlen(argv[3]))) != 0)
        return 3;
    int nodes = 0;
    for (EnvListNode *n = envlist; n; n = n->next) ++nodes;
    if (nodes != 1) return 4;
    pid_t child;
    char *args[] = {const_cast<char *>("printenv"), argv[2], nullptr};
    if (posix_spawnp(&child, "printenv", nullptr, nullptr, args, environ) != 0) return 5;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 7;
  }
  return 2;
}
