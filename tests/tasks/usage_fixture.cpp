// The usage tests' fixture and the link-time doubles of the message reader,
// the STIMER options, the hundredth-second clock, the break and the task
// signals.
#include "usage_fixture.h"

#include <cstdarg>
#include <cstring>
#include <map>

#include "log_lines.h"
#include "options_services.h"
#include "tasks_services.h"

namespace usagetest {
namespace {

// Stands in for the services that the usage tests need to control. One shared Doubles object holds
// both the answers the wrapped routines give and the calls they record, and SetUp resets it before
// each test. The message reader and the task signals pass whatever a test does not control to
// their __real_ routine, and the clock does so while no fixed reading is set. Log lines reach the
// tests through the message vector, whose log slot records them for take_lines.
Doubles the_doubles;

// Each text names its message and shows its arguments, in the directives
// of the supervisor's formatter.
const std::map<int32_t, const char *> kTexts = {
    {1, "#1 %s"},       {2, "#2 %s"},       {3, "#3 %s"},       {4, "#4 %s"},       {6, "#6 %s"},
    {9, "Start"},       {10, "End"},        {48, "#48 %d"},    {112, "#112"},      {113, "#113 %d"},
    {114, "#114 %d"},  {115, "#115 %d"},  {116, "#116 %d"},  {117, "#117 %d"},  {137, "#137 %d %d"},
    {138, "#138 %s %x %d"}, {139, "#139 %d %d"}, {143, "#143 %d"}, {144, "#144 %d"}, {178, "#178 %s"},
    {179, "#179 %d"},  {180, "#180 %d"},  {181, "#181 %d"},  {182, "#182 %d"},  {183, "#183 %d"},
};

}  // namespace

Doubles &doubles() { return the_doubles; }

void Usage::SetUp() {
  // The switches and the log are reset before the base set-up, so wrapped calls made while the
  // kernel starts already meet the defaults.
  the_doubles = Doubles{};
  zyntest::log_lines().clear();
  tasktest::TaskTest::SetUp();
  vector_.slot[kMvRebLog] = reinterpret_cast<void *>(zyntest::record_log_line);
  gcb_.message_vector = &vector_;
  saved_handle_ = Exported_TKHandle;
  Exported_TKHandle = kernel_.get();
}

void Usage::TearDown() {
  // The vector is a member of this fixture and goes away with it, so the GCB must let go of it
  // first.
  gcb_.message_vector = nullptr;
  Exported_TKHandle = saved_handle_;
  tasktest::TaskTest::TearDown();
}

// Swapping leaves the shared log empty, so each call returns just the lines added since the one
// before.
std::vector<std::string> Usage::take_lines() {
  std::vector<std::string> out;
  out.swap(zyntest::log_lines());
  return out;
}

}  // namespace usagetest

using usagetest::the_doubles;

extern "C" {

int32_t __real_wkrread(int32_t set, int32_t number, char **text, int32_t *length, void *reb);
int32_t __wrap_wkrread(int32_t set, int32_t number, char **text, int32_t *length, void *reb) {
  if (set != 17) return __real_wkrread(set, number, text, length, reb);
  if (!the_doubles.messages_readable) return 1;
  const char *found = nullptr;
  if (number == 7) found = the_doubles.second_label.c_str();
  if (number == 8) found = the_doubles.seconds_label.c_str();
  if (auto it = usagetest::kTexts.find(number); it != usagetest::kTexts.end()) found = it->second;
  if (!found) return 1;
  auto n = static_cast<int32_t>(strlen(found));
  // On entry *length is the room in the caller's buffer, on return the bytes copied. A longer text
  // is cut, and no terminator is written.
  if (n > *length) n = *length;
  memcpy(*text, found, static_cast<size_t>(n));
  *length = n;
  return 0;
}

int32_t __wrap_ht_stimer_value(void *) { return the_doubles.stimer; }

int64_t __real_vtuths(void);
int64_t __wrap_vtuths(void) {
  if (the_doubles.clock_read) the_doubles.clock_read();
  // Zero is a valid fixed reading; a negative value selects the real clock.
  return the_doubles.hundredths >= 0 ? the_doubles.hundredths : __real_vtuths();
}

void __wrap_vtbreak(void) { ++the_doubles.breaks; }

int32_t __real_wtsignl(void *task, int32_t signal, void *argument, ECB *ecb);
int32_t __wrap_wtsignl(void *task, int32_t signal, void *argument, ECB *ecb) {
  if (signal != TASK_SIGNAL_EXCEPTION) return __real_wtsignl(task, signal, argument, ecb);
  const auto *r = static_cast<const TaskSignalRecord *>(argument);
  // The task pointer is stored as an integer, so a test can compare the whole signal with one
  // vector of seven numbers.
  the_doubles.signals.push_back({reinterpret_cast<int64_t>(task), signal, r->index, r->size, r->flag, r->code,
                                 r->sub_code});
  return 0;
}

}  // extern "C"
