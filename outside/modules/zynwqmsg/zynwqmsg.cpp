// Stand-in for the messaging routines of destination 297 (module ZYNWQMSG):
// a few numbered message texts and the writing of one, with its value, to
// a log the caller names.
//
// Slot 8: wqwmsg(number, text, &length: room in, bytes out) -> 0, or
// 0x8000080B for a number it does not know or too little room.
// Slot 3: wqpslog(text, length, value, value length, writer, context) ->
// 0, or 0x8000080B for a bad call: the text with its first "%s" replaced by
// the value (cut to the line's room), handed to writer(context, line).
#include <cstdint>
#include <cstring>

#include "module_standin.h"
#include "rc_common.h"

namespace {

constexpr int kDestination = 297;
constexpr int kSlots = 9;
constexpr int kSlotLog = 3;
constexpr int kSlotMessage = 8;
constexpr int32_t kLineRoom = 512;

struct Message {
  int32_t number;
  const char *text;
};
constexpr Message kMessages[] = {
    {68, "NOTE: The network cipher %s protects the link."},
    {269, "NOTE: The terminal parameter %s is not used."},
    {270, "ERROR: The value of the terminal parameter %s is out of range."},
};

int32_t wqwmsg(int32_t number, char *text, int32_t *length) {
  if (!text || !length || *length <= 0) return RC_NOT_AVAILABLE;
  for (const Message &m : kMessages) {
    if (m.number != number) continue;
    const auto n = static_cast<int32_t>(strlen(m.text));
    if (n > *length) return RC_NOT_AVAILABLE;
    memcpy(text, m.text, static_cast<size_t>(n));
    *length = n;
    return 0;
  }
  return RC_NOT_AVAILABLE;
}

using Writer = void (*)(void *context, const char *line);

int32_t wqpslog(const char *text, int32_t length, const char *value, int32_t value_length, Writer writer,
                void *context) {
  if (!text || length < 0 || !writer || value_length < 0 || (value_length > 0 && !value)) return RC_NOT_AVAILABLE;
  char line[kLineRoom];
  int32_t out = 0;
  bool substituted = false;
  for (int32_t i = 0; i < length && out < kLineRoom - 1; i++) {
    if (!substituted && text[i] == '%' && i + 1 < length && text[i + 1] == 's') {
      for (int32_t j = 0; j < value_length && out < kLineRoom - 1; j++) line[out++] = value[j];
      substituted = true;
      i++;
      continue;
    }
    line[out++] = text[i];
  }
  line[out] = '\0';
  writer(context, line);
  return 0;
}

StandinVector<kDestination, kSlots> g_vector;

int32_t enter(void *, void *) {
  g_vector.reset();
  g_vector.put(kSlotLog, &wqpslog);
  g_vector.put(kSlotMessage, &wqwmsg);
  return g_vector.publish();
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNWQMSG = zyn_component("zynwqmsg", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNWQMSG);
