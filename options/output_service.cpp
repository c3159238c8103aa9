// Start-up, shutdown and hand-over of the message and output vector: the
// host writers go in at boot, the main image installs its own vector through
// `wysxrtn`, and the host writers stay behind as fall-backs.
#include <cstring>

#include "neighbours.h"
#include "output_state.h"

using namespace zyn::options;

namespace {

// The host writer of each slot, in the order of the option block's saved
// writers: slots 0, 12, 21, 18, 26, 27, 28, 29, 56, 57.
struct HostSlot {
  int slot;
  void *writer;
};
const HostSlot kHostSlots[10] = {
    {kMvLog, reinterpret_cast<void *>(&vvypslog)},
    {kMvMessageLog, reinterpret_cast<void *>(&vvypmlog)},
    {kMvMessageString, reinterpret_cast<void *>(&vvypmstr)},
    {kMvPlainLog, reinterpret_cast<void *>(&vvyps)},
    {kMvRebLog, reinterpret_cast<void *>(&vvypsnlgh)},
    {kMvRebLog2, reinterpret_cast<void *>(&vvypsnh)},
    {kMvRebMessageLog, reinterpret_cast<void *>(&vvypmrlgh)},
    {kMvRebMessageString, reinterpret_cast<void *>(&vvypmrsth)},
    {kMvCountedString, reinterpret_cast<void *>(&vvypslstr)},
    {kMvString, reinterpret_cast<void *>(&vvypsstr)},
};
void *const kConsoleWriter = reinterpret_cast<void *>(&vvytocons);

// Index into the saved writers of a slot's host writer.
int saved_index(int slot) {
  for (int k = 0; k < 10; ++k)
    if (kHostSlots[k].slot == slot) return k;
  return 0;
}

// The saved host writer of a slot (the built-in one if none was saved yet).
void *saved_writer(const OptionBlock *ob, int slot) {
  const int k = saved_index(slot);
  return ob->saved_writers[k] ? ob->saved_writers[k] : kHostSlots[k].writer;
}

constexpr int kMainImageSlots = 58;  // slots 0..57 come from the main image

}  // namespace

extern "C" {

int32_t vyinitbc(void) {
  OptionBlock *ob = option_block();
  void **slots = vector_slots();
  if (!ob || !slots) return 0;
  ob->flags |= OPT_HOST_WRITERS;
  for (const HostSlot &h : kHostSlots)
    if (!slots[h.slot]) slots[h.slot] = h.writer;
  slots[kMvConsole] = kConsoleWriter;
  return 0;
}

int32_t vynoterm(void) {
  OptionBlock *ob = option_block();
  if (!ob) return 0;
  char *value = nullptr;
  int32_t length = 0;
  if (wyrcget("NOTERMINAL", 10, 0, 0, kOptionFreshMemory, &value, &length, current_reb()) != 0) return 0;
  if (value && length == 3 && memcmp(value, "OFF", 3) == 0) ob->no_terminal = 1;
  if (value) wyrfree(0, value);
  return 0;
}

int32_t vyinit(int32_t) { return 0; }

int32_t vyinitad(void) {
  hyinitad();
  OptionBlock *ob = option_block();
  void **slots = vector_slots();
  if (!ob || !slots) return 0;
  if (!slots[kMvConsole])
    slots[kMvConsole] = kConsoleWriter;
  else if (slots[kMvConsole] != kConsoleWriter)
    ob->flags |= OPT_CONSOLE_TO_LOG;
  for (int k = 0; k < 10; ++k) {
    slots[kHostSlots[k].slot] = kHostSlots[k].writer;
    ob->saved_writers[k] = kHostSlots[k].writer;
  }
  return 0;
}

int32_t vyterm(void) {
  void **slots = vector_slots();
  if (slots && slots[kMvLog]) reinterpret_cast<vy_log_fn>(slots[kMvLog])("");
  return 0;
}

int32_t wysxrtn(int32_t mode, void **vector) {
  OptionBlock *ob = option_block();
  void **slots = vector_slots();
  if (!ob || !slots) return 0;
  const VyNeighbours &above = neighbours();

  if (vector) memcpy(slots, vector, kMainImageSlots * sizeof(void *));  // the console slot stays

  switch (mode) {
    case kWysxrtnDelegate:
      ob->flags |= OPT_DELEGATED;
      // The main image took the pass-through list over; its nodes are not ours to free.
      if (ob->sub_block) ob->sub_block->pass_through_head = nullptr;
      break;
    case kWysxrtnMainLog:
      ob->flags &= ~(OPT_HOST_WRITERS | OPT_LOG_HANDED_BACK);
      ob->flags |= OPT_MAIN_VECTOR | OPT_MAIN_LOG;
      if (above.member_edit) above.member_edit(slots[kMvMemberEdit]);
      if (above.timing) above.timing(main_reb(), 1);
      break;
    case -kWysxrtnMainLog:
      ob->flags &= ~(OPT_MAIN_VECTOR | OPT_HOST_WRITERS);
      ob->flags |= OPT_LOG_HANDED_BACK;
      if (ob->flags & OPT_CONSOLE_TO_LOG) slots[kMvConsole] = saved_writer(ob, kMvLog);
      if (above.timing) above.timing(main_reb(), 0);
      if (above.member_edit) above.member_edit(nullptr);
      break;
    case -kWysxrtnDelegate:
      ob->flags &= ~OPT_DELEGATED;
      break;
    default:
      break;
  }

  // The host writers come back where the main image left a slot empty, and
  // everywhere while its log is not active. Slots 56 and 57 keep the copy.
  static const int kRestored[] = {kMvLog, kMvMessageLog, kMvMessageString, kMvPlainLog,
                                  kMvRebLog, kMvRebMessageLog, kMvRebMessageString, kMvRebLog2};
  for (int slot : kRestored)
    if (!slots[slot] || !(ob->flags & OPT_MAIN_VECTOR)) slots[slot] = saved_writer(ob, slot);

  if (mode == kWysxrtnMainLog) {
    if (ob->flags & OPT_CONSOLE_TO_LOG) slots[kMvConsole] = slots[kMvLog];
    vypsync();
  }
  return 0;
}

}  // extern "C"
