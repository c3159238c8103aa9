// Stand-in for the outside grid extension gridjob: the grid is this
// machine. A launch runs the job's command (kernel text, ASCII only; its
// program found as a shell finds it) as a child process without a shell,
// started as the supervisor starts every child, gives this machine's name
// as the execution host, posts the start event once the child runs and the
// end event when it ends. ZYN_GRIDJOB_REFUSE "805" or "807" refuses every
// launch with that code, "fail" with another.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../stand_in_instance.h"
#include "outside_gridjob.h"
#include "rc_comms.h"
#include "util_child_start.h"

namespace {

// The C library's search path for a program when PATH is unset.
constexpr const char *kDefaultPath = "/bin:/usr/bin";

struct Owned {
  GridjobExtension instance;
  TKPool *pool;
};
static_assert(offsetof(Owned, instance) == 0);

struct Job {
  std::mutex lock;
  TKEvent *ended = nullptr;  // null once released
  std::u32string host;
  pid_t pid = -1;
};

bool ascii(const char32_t *text, int64_t length, std::string *out) {
  out->clear();
  for (int64_t i = 0; i < length; i++) {
    if (text[i] == 0 || text[i] >= 0x80) return false;
    out->push_back(static_cast<char>(text[i]));
  }
  return true;
}

std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') i++;
    const size_t from = i;
    while (i < line.size() && line[i] != ' ') i++;
    if (i > from) words.push_back(line.substr(from, i - from));
  }
  return words;
}

// The file a job's program names, found as a shell finds it: a name with a
// "/" as written (the job's command names it so), a bare name along PATH
// (the C library's default path when PATH is unset), never relative to the
// current folder.
bool program_file(const char *name, char *found) {
  if (strchr(name, '/')) {
    const size_t n = strlen(name);
    if (n >= static_cast<size_t>(zyn::util::kProgramPathBuffer)) return false;
    memcpy(found, name, n + 1);
    return true;
  }
  const char *path = getenv("PATH");
  return zyn::util::find_program(name, path ? path : kDefaultPath, found) == 0;
}

TKStatus launch(GridjobExtension *, const char32_t *command, int64_t command_length, const char32_t *resource,
                int64_t resource_length, const char32_t *, int64_t job_name_length, const char32_t **host,
                int64_t *host_length, TKEvent *started, TKEvent *ended, void **job, TKJournal *) {
  if (!command || command_length <= 0 || !resource || resource_length <= 0 || job_name_length < 0 || !host ||
      !host_length || !started || !ended || !job)
    return TK_E_INVALID;
  if (const char *refuse = getenv(GRIDJOB_REFUSE_VARIABLE)) {
    if (strcmp(refuse, "805") == 0) return RC_GRID_NO_MACHINE;
    if (strcmp(refuse, "807") == 0) return RC_GRID_FULL;
    if (strcmp(refuse, "fail") == 0) return TK_E_INVALID;
  }
  std::string line;
  if (!ascii(command, command_length, &line)) return TK_E_INVALID;
  std::vector<std::string> words = words_of(line);
  if (words.empty()) return TK_E_INVALID;
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  auto record = std::make_shared<Job>();
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) strcpy(name, "localhost");
  for (const char *c = name; *c; c++) record->host.push_back(static_cast<unsigned char>(*c));
  record->ended = ended;
  // The supervisor's own child start: default signals, an empty mask,
  // descriptors 0 to 2 alone; the waiter below reaps it.
  char program[zyn::util::kProgramPathBuffer];
  if (!program_file(argv[0], program)) return TK_E_INVALID;
  zyn::util::ChildSpawn spec;
  spec.program = program;
  spec.argv = argv.data();
  const zyn::util::ChildStarted child = zyn::util::spawn_child(spec);
  if (child.pid < 0) return TK_E_INVALID;
  if (child.exec_error != 0) {
    zyn::util::reap_child(child.pid);
    return TK_E_INVALID;
  }
  record->pid = child.pid;
  *host = record->host.c_str();
  *host_length = static_cast<int64_t>(record->host.size());
  *job = new std::shared_ptr<Job>(record);
  started->post(started, 0);
  std::thread([record] {
    int status = 0;
    while (waitpid(record->pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> hold(record->lock);
    if (record->ended) record->ended->post(record->ended, 0);
  }).detach();
  return TK_OK;
}

TKStatus release(GridjobExtension *, void *job, int64_t) {
  if (!job) return TK_E_INVALID;
  auto *handle = static_cast<std::shared_ptr<Job> *>(job);
  {
    std::lock_guard<std::mutex> hold((*handle)->lock);
    (*handle)->ended = nullptr;
  }
  delete handle;
  return TK_OK;
}

}  // namespace

extern "C" {

QKRN_EXPORT TKInstance *gridjob(TKHandle *h, TKJournal *jnl) {
  Owned *o = zyn::stand_in::create<Owned>(h, jnl, "gridjob pool");
  if (!o) return nullptr;
  o->instance.launch = launch;
  o->instance.release = release;
  return &o->instance.header;
}

}  // extern "C"
