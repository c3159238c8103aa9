/*
 * Loads qkrn.so once per process, boots kernels from it under a controlled environment, and
 * supplies a journal that records what it is told. A boot first clears the known controls, then
 * applies the caller's, and puts the environment back on return, so settings do not leak from one
 * boot to the next. The recording journal fills in only the two reporting words and keeps each
 * report in arrival order.
 */
#include "kernel_fixture.h"

#include <dlfcn.h>

#include "process.h"

namespace qkrntest {

const Library &library() {
  // A function-local static, so the library is opened once and later calls share the result, a
  // failed load included.
  static Library lib = [] {
    Library l;
    std::string path = zyntest::root_dir() + "/qkrn.so";
    l.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
      ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
      return l;
    }
    l.boot = reinterpret_cast<TKBootEntry>(dlsym(l.handle, "tkBoot"));
    l.set_fail = reinterpret_cast<TKStatus (*)(const char *)>(dlsym(l.handle, "qkrnTestSetFail"));
    l.attention = reinterpret_cast<void (*)()>(dlsym(l.handle, "qkrnTestAttention"));
    l.danger = reinterpret_cast<void (*)()>(dlsym(l.handle, "qkrnTestDanger"));
    return l;
  }();
  return lib;
}

ScopedEnv::~ScopedEnv() {
  // Undone in reverse because a name may be set twice: boot clears QKRN_NO_NLS and may then set
  // it. The value saved first is the original and must be restored last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
}

void ScopedEnv::set(const std::string &name, const std::optional<std::string> &value) {
  const char *old = getenv(name.c_str());
  // The old value is copied before setenv or unsetenv, which may invalidate the pointer from
  // getenv.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

TKHandle *boot(const std::map<std::string, std::string> &controls, std::string *message) {
  const Library &lib = library();
  if (!lib.boot) return nullptr;
  static const char *const kControls[] = {
      "QKRN_FAIL_BOOT", "QKRN_FAIL", "QKRN_REGISTRY", "QKRN_REGISTRY_FILE", "QKRN_VERSION", "QKRN_NO_NLS",
      "QKRN_NO_JOURNAL", "QKRN_NO_DEFAULT_WAIT", "QKRN_NO_CHILD_OPS", "QKRN_JOURNAL", "QKRN_COUNTERS",
      "QKRN_TRACKER", "QKRN_ABORT_NOMEM", "QKRN_DANGER_PERCENT", "QKRN_DANGER_SIGNAL", "QKRN_ATTENTION_SIGNAL",
      "QKRN_TRACE", "TKPATH"};
  // Lives until this function returns, so the controls are in force only while the kernel boots.
  ScopedEnv env;
  for (const char *c : kControls) env.set(c, std::nullopt);
  // The installation root may hold a real lxloc; tests get one only when
  // they ask for it through TKPATH.
  if (!controls.count("TKPATH") && !controls.count("QKRN_NO_NLS")) env.set("QKRN_NO_NLS", "1");
  for (const auto &[k, v] : controls) env.set(k, v);
  char msg[256] = {};
  int32_t cap = sizeof msg;
  char *argv[] = {const_cast<char *>("qkrn-test"), nullptr};
  TKHandle *h = lib.boot(1, argv, msg, &cap);
  if (!h && message) *message = msg;
  return h;
}

namespace {

// The cast relies on pub being at the very start of RecordingJournal.
RecordingJournal *self_of(TKJournal *j) { return reinterpret_cast<RecordingJournal *>(j); }

TKStatus rec_status(TKJournal *j, int32_t level, int32_t status, va_list *) {
  self_of(j)->reports.push_back({level, status, {}});
  return TK_OK;
}

// Stores the text as passed and ignores the arguments, so tests see directives such as %s
// unexpanded. The status is 0, which tells messages from status reports.
TKStatus rec_message(TKJournal *j, int32_t level, const char32_t *text, uint64_t len, va_list *) {
  self_of(j)->reports.push_back({level, 0, std::u32string(text, len)});
  return TK_OK;
}

}  // namespace

RecordingJournal::RecordingJournal() {
  pub.tag = TK_TAG;
  pub.kind = TK_KIND_JOURNAL;
  pub.status_to_jnl = rec_status;
  pub.message_to_jnl = rec_message;
}

}  // namespace qkrntest
