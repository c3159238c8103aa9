// The wrapped entry points and the fixture of the attention tests.
#include "attention_fixture.h"

#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "tasks_services.h"
#include "vt_internal.h"

namespace attntest {
namespace {

// The wrapped entry points and the message slots are plain functions with no fixture at hand, so
// what they record and answer is kept in globals.
Calls g_calls;
std::map<std::pair<int32_t, int32_t>, std::string> g_texts;
std::map<std::string, double> g_options;
// Each message read overwrites this one buffer, so a text handed out earlier changes with the next
// read.
char g_text_buffer[512];

// Renders the host formatter's %s and %n well enough to compare lines.
std::string render(const char *format, va_list args) {
  std::string out;
  for (const char *p = format; *p; ++p) {
    // The star's argument is read as 64 bits and taken as the exact number of bytes to copy, not
    // as a minimum width as in printf, so the text needs no terminator.
    if (p[0] == '%' && p[1] == '*' && p[2] == 's') {
      auto length = va_arg(args, int64_t);
      const char *s = va_arg(args, const char *);
      out.append(s, static_cast<size_t>(length));
      // Two characters here and one by the loop step pass the three of the conversion.
      p += 2;
    } else if (p[0] == '%' && p[1] == 's') {
      const char *s = va_arg(args, const char *);
      out += s ? s : "(null)";
      ++p;
    } else if (p[0] == '%' && p[1] == 'n') {
      out += '\n';
      ++p;
    } else {
      // Other characters, unknown conversions included, are copied as they stand and take no
      // argument.
      out += *p;
    }
  }
  return out;
}

void record_log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  g_calls.log.push_back(render(format, args));
  va_end(args);
}

// The leading pointer is dropped, so lines from either log writer land in the same list in the
// order they came.
void record_reb_log(void *, const char *format, ...) {
  va_list args;
  va_start(args, format);
  g_calls.log.push_back(render(format, args));
  va_end(args);
}

// The numbered-message writers: "M<set>.<number>" and a line end.
void record_message(int32_t set, int32_t number, ...) {
  // The message's own arguments are ignored: message 52 of set 14 is logged as "M14.52" and a line
  // end whatever is passed with it.
  g_calls.log.push_back("M" + std::to_string(set) + "." + std::to_string(number) + "\n");
}
void record_reb_message(void *, int32_t set, int32_t number, ...) {
  g_calls.log.push_back("M" + std::to_string(set) + "." + std::to_string(number) + "\n");
}

void record_syslog(int, const char *line) { g_calls.syslog.emplace_back(line); }

// Returns to the code under test, which therefore runs on after a crash request.
void crash_hook() { ++g_calls.crashes; }

void exit_hook(int32_t code) {
  g_calls.exit_code = code;
  // The jump is taken only while `exits` is running its body, as only then does the buffer name a
  // live frame. Outside it the code is recorded and the hook returns.
  if (AttentionWorld::exiting_) std::longjmp(AttentionWorld::exit_jump_, 1);
}

}  // namespace

// Static and public because the exit hook is a free function that has no fixture object.
std::jmp_buf AttentionWorld::exit_jump_;
bool AttentionWorld::exiting_ = false;

Calls &calls() { return g_calls; }

void set_message_text(int32_t set, int32_t number, const std::string &text) { g_texts[{set, number}] = text; }

void set_option_value(const std::string &name, double value) { g_options[name] = value; }

void AttentionWorld::SetUp() {
  TaskWorld::SetUp();
  // GoogleTest builds a new fixture for each test but these globals live on, so an earlier test's
  // records, texts and options must be cleared here.
  g_calls = Calls{};
  g_texts.clear();
  g_options.clear();
  mv_ = MessageVector{};
  mv_.slot[kMvLog] = reinterpret_cast<void *>(record_log);
  mv_.slot[kMvRebLog] = reinterpret_cast<void *>(record_reb_log);
  mv_.slot[kMvMessageLog] = reinterpret_cast<void *>(record_message);
  mv_.slot[kMvRebMessageLog] = reinterpret_cast<void *>(record_reb_message);
  gcb_->message_vector = &mv_;
  gcb_->attention = 0;
  gcb_->break_hook = nullptr;
  tmb_->dispatch_mask = DISPATCH_NORMAL;
  // Starting values that the tables overwrite row by row.
  tmb_->error_report_level = 3;
  tmb_->abort_action = ABORT_RECOVER;
  tmb_->cntlc_words[kCntlcEnd] = kCntlcEndAtStart;
  tmb_->cntlc_bytes[kCntlcInitialResponse] = 'c';
  tmb_->cntlc_bytes[kCntlcEndResponse] = 't';
  VtNeighbours hooks{};
  hooks.crash = crash_hook;
  hooks.exit_now = exit_hook;
  vt_set_neighbours(&hooks);
  zyn::tasks::set_syslog_sink(record_syslog);
}

void AttentionWorld::TearDown() {
  zyn::tasks::set_syslog_sink(nullptr);
  vt_set_neighbours(nullptr);
  // The vector is a member of this fixture and dies with it, so the control block must not keep
  // pointing at it.
  gcb_->message_vector = nullptr;
  gcb_->attention = 0;
  gcb_->break_hook = nullptr;
  TaskWorld::TearDown();
}

TCB *AttentionWorld::run_named(const char *name) {
  TCB *t = make_task(name);
  size_t n = strlen(name);
  // Strictly less, as the terminator is copied too: a name as long as the whole field goes to the
  // long-name store.
  if (n < sizeof t->inline_name) {
    memcpy(t->inline_name, name, n + 1);
    t->name = t->inline_name;
  } else {
    // Kept for the rest of the program; a deque never moves its strings.
    static std::deque<std::string> long_names;
    t->name = long_names.emplace_back(name).data();
  }
  // The full length in both cases, also when the name did not fit the inline field.
  t->name_length = static_cast<int32_t>(n);
  t->state = TASK_RUNNING;
  run_as(t);
  return t;
}

}  // namespace attntest

using attntest::g_calls;

extern "C" {

// Counts and returns at once, so the code after a yield runs on in the same test.
void __wrap_vtdoit(void) { ++attntest::calls().yields; }

int32_t __wrap_wtgpost(ECB *ecb, int32_t code) {
  attntest::calls().posts.emplace_back(ecb, code);
  ecb->code = code;
  // The ECB is marked as a real post would leave it, so code that looks before posting sees it
  // posted the second time.
  ecb->posted = 1;
  return 0;
}

int32_t __wrap_vvtdosg(int32_t index, int32_t host_signal, void *, ECB *) {
  attntest::calls().signals.emplace_back(index, host_signal);
  return 0;
}

int32_t __wrap_wtdelet(void *task, int32_t code, int32_t) {
  // The argument is resolved to its TCB so that tests can compare it with the pointer they made.
  attntest::calls().deletions.emplace_back(zyn::tasks::resolve(task), code);
  return 0;
}

int32_t __wrap_vttrcbk(void *, const char *header, int32_t frames, const char *from, int64_t, int64_t) {
  attntest::calls().tracebacks.push_back(std::string(header) + "/" + std::to_string(frames) + "/" + from);
  return 0;
}

int32_t __wrap_wtsignl(void *task, int32_t signal, void *, ECB *ecb) {
  attntest::calls().sent.emplace_back(static_cast<TCB *>(task), signal);
  return ecb ? 0 : -1;  // the sender must never be left waiting
}

void __wrap_vt_dump_task_state(void) { ++attntest::calls().dumps; }

int32_t __wrap_vypsync(void) {
  ++attntest::calls().syncs;
  return 0;
}

int32_t __wrap_wkrread(int32_t set, int32_t number, char **text, int32_t *length, void *) {
  auto it = attntest::g_texts.find({set, number});
  // Without a text set by the test the answer names the message, as "M14.52", here with no line
  // end.
  std::string t = it != attntest::g_texts.end() ? it->second : "M" + std::to_string(set) + "." + std::to_string(number);
  // Longer texts are cut to 511 characters; the length is measured on the buffer afterwards, so it
  // agrees with what the caller gets.
  snprintf(attntest::g_text_buffer, sizeof attntest::g_text_buffer, "%s", t.c_str());
  *text = attntest::g_text_buffer;
  *length = static_cast<int32_t>(strlen(attntest::g_text_buffer));
  return 0;
}

}  // extern "C"

extern "C" {

void __wrap_htupdate(TCB *) { ++attntest::calls().updates; }
void __wrap_htwqs(void) { ++attntest::calls().monitor_starts; }
void __wrap_skEnableGlobalCounters(void) { attntest::calls().counters.emplace_back("on"); }
void __wrap_skDisableGlobalCounters(void) { attntest::calls().counters.emplace_back("off"); }

int32_t __wrap_wtrscln(REB *reb, int64_t id, RebCleanupFn, RebCleanupFn *old) {
  attntest::calls().cleanups.emplace_back(reb, id);
  // Reports that no earlier clean-up routine was set.
  if (old) *old = nullptr;
  return 0;
}

int32_t __wrap_wyrnget(const char *name, int32_t length, int32_t, int32_t, int32_t, double *value, void *) {
  // The name is taken by its length, not up to a terminator. An option no test has set answers 1
  // and leaves the caller's value untouched.
  auto it = attntest::g_options.find(std::string(name, static_cast<size_t>(length)));
  if (it == attntest::g_options.end()) return 1;
  *value = it->second;
  return 0;
}

}  // extern "C"
