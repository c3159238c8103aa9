// The option engine on the shipped host table under fuzzing: option text
// from the command line or from a configuration file, parsed into the
// option store. The engine runs as the option tests set it up: the host
// table and map, the option layer's own routines for the host rows that
// take several values, and no host services (nothing is expanded, opened,
// run or examined). A refused value ends the parse through the supervisor's
// shutdown, here a jump back; the engine is then set up again from
// nothing, and what it held is not looked for (leak detection is off for
// this target). Checked: the parse ends (no time-out), touches nothing
// outside the text (an exact-size block) and the store, and every option
// it stored reads back through the get routine.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "boot_supervisor.h"
#include "fuzz_buffers.h"
#include "general_storage.h"
#include "host_scratch.h"
#include "option_engine.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "output_state.h"
#include "tasks_services.h"

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

GCB gcb;
MessageVector mv;
OptionBlock ob;
TaskManagerBlock tasks;
VAGC vagc;
std::vector<OptionCallbackBlock *> callbacks;
jmp_buf *refused = nullptr;

[[noreturn]] void terminate(int32_t) { longjmp(*refused, 1); }

// What the engine held when a refusal jumped out of it is not looked for.
void finish() {
  zyn::options::discard_option_store();
  for (OptionCallbackBlock *b : callbacks)
    if (b) zyn::options::context_free(nullptr, b, sizeof *b);
  callbacks.clear();
  while (QueuedLine *q = ob.queue_head) {
    ob.queue_head = q->next;
    zyn::options::general_free(q->text, static_cast<size_t>(q->length) + 1);
    zyn::options::general_free(q, sizeof *q);
  }
  ob.queue_tail = nullptr;
  vy_set_neighbours(nullptr);
  v_global_gcb_anchor = nullptr;
}

int32_t row_of(const char *name) {
  for (int32_t i = 0; i < kHostRows; ++i)
    if (!strcmp(box_opt_table[i].name, name)) return i;
  abort();
}

void start() {
  memset(&gcb, 0, sizeof gcb);
  memset(&ob, 0, sizeof ob);
  gcb.message_vector = &mv;
  gcb.option_block = &ob;
  gcb.task_block = &tasks;
  gcb.vagc = &vagc;
  v_global_gcb_anchor = &gcb;
  VyNeighbours up{};
  up.terminate = terminate;
  up.task_scratch = [](void *) { return 0; };
  up.task_block = [](void *) { return &zyntest::test_scratch().block; };
  vy_set_neighbours(&up);
  vyinitbc();
  vyinitad();
  callbacks.assign(kHostRows, nullptr);
  const OptionCallbackRow rows[] = {
      {row_of("FSDEVICE"), 0, &vyr_many_args, nullptr, nullptr, nullptr},
      {row_of("WXDEBUG"), 0, &vyr_many_args, nullptr, nullptr, nullptr},
  };
  ob.host_callbacks = callbacks.data();
  ob.host_count = kHostRows;
  REQUIRE(zyn::options::build_callback_blocks(callbacks.data(), kHostRows, rows, 2));
  vyrinit(box_opt_table, kHostRows, box_f2vtable, kHostMapSize);
}

// Every host option with a stored value reads back.
void read_back() {
  for (int32_t i = 0; i < kHostRows; ++i) {
    const OptionRow &r = box_opt_table[i];
    char *value = nullptr;
    int32_t length = -1;
    const int32_t rc = wyrcgef(r.name, r.name_length, 0, 0, WYR_GET_MEMORY, &value, &length, nullptr, nullptr);
    if (rc == 0 && value) REQUIRE(length >= 0);
    wyrfree(nullptr, value);
  }
}

}  // namespace

// Blocks a refusal abandons inside the engine are no leaks of the engine.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  zynfuzz::Blocks blocks;
  const uint32_t source = data[0] & 1 ? kSourceConfigFile : kSourceCommandLine;
  const char *text = static_cast<const char *>(blocks.copy(data + 1, size - 1));
  start();
  jmp_buf here;
  refused = &here;
  if (setjmp(here) == 0) {
    vyr_parse_string(text, static_cast<int32_t>(size - 1), source, nullptr);
    read_back();
  }
  refused = nullptr;
  finish();
  return 0;
}
