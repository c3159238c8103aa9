// Message texts of the task manager (its own set, cached) and of the
// supervisor (read each time into one buffer). Texts stay cached for the
// life of the process; the cache never evicts, so a pointer once handed out
// stays valid. A text that no longer fits is handed out from the read
// buffer, valid until the next uncached read.
#include "messages.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "options_message_vector.h"
#include "options_services.h"
#include "vt_internal.h"

namespace {

constexpr int kCachedNumbers = 250;
constexpr int kTextArea = 2048;
constexpr const char *kReadFailure = "MSGERROR ";

struct MessageCache {
  int64_t space_left;
  char *write_pointer;
  const char *texts[kCachedNumbers];
  char area[kTextArea];
};
static_assert(sizeof(MessageCache) == kMessageCacheBytes);
static_assert(offsetof(MessageCache, texts) == 16 && offsetof(MessageCache, area) == 16 + 8 * kCachedNumbers);

char read_buffer[kTextArea + 1];
char supervisor_buffer[kTextArea + 1];

// Reads into `buffer`; the terminated text, or null when it cannot be read.
char *read_text(zyn::tasks::MessageReader reader, int32_t set, int32_t number, char *buffer, int32_t room) {
  char *text = buffer;
  int32_t length = room;
  if (!reader || reader(set, number, &text, &length, nullptr) != 0 || length < 0) return nullptr;
  if (length > room) length = room;
  if (text != buffer) memmove(buffer, text, static_cast<size_t>(length));
  buffer[length] = 0;
  return buffer;
}

}  // namespace

namespace zyn::tasks {

void log_supervisor_message(int32_t number) {
  GCB *g = gcb();
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (!mv) return;
  if (mv->slot[kMvMessageLog]) {
    reinterpret_cast<vy_msg_log_fn>(mv->slot[kMvMessageLog])(kSupervisorMessageSet, number);
  } else if (mv->slot[kMvLog]) {
    char format[kTextArea + 4];
    snprintf(format, sizeof format, "%s%%n", vvtbmsg(number));
    reinterpret_cast<vy_log_fn>(mv->slot[kMvLog])(format);
  }
}

void reset_message_cache(void *storage) {
  auto *cache = static_cast<MessageCache *>(storage);
  if (!cache) return;
  cache->space_left = kTextArea;
  cache->write_pointer = cache->area;
  for (const char *&text : cache->texts) text = nullptr;
}

const char *cached_message(void *storage, int32_t number, MessageReader reader) {
  auto *cache = static_cast<MessageCache *>(storage);
  const bool cacheable = cache && number >= 0 && number < kCachedNumbers;
  if (cacheable && cache->texts[number]) return cache->texts[number];
  char *text = read_text(reader, kTaskMessageSet, number, read_buffer, kTextArea);
  if (!text) return kReadFailure;
  if (*text == '.') ++text;
  if (!cacheable) return text;
  if (!cache->write_pointer) {
    cache->space_left = kTextArea;
    cache->write_pointer = cache->area;
  }
  const auto length = static_cast<int64_t>(strlen(text));
  if (length >= cache->space_left) return text;
  memcpy(cache->write_pointer, text, static_cast<size_t>(length) + 1);
  cache->texts[number] = cache->write_pointer;
  cache->write_pointer += length + 1;
  cache->space_left -= length + 1;
  return cache->texts[number];
}

}  // namespace zyn::tasks

extern "C" {

const char *vvthmsg(int32_t number) {
  GCB *g = zyn::tasks::gcb();
  void *cache = g && g->task_block ? g->task_block->message_cache : nullptr;
  return zyn::tasks::cached_message(cache, number, wkrread);
}

const char *vvtbmsg(int32_t number) {
  char *text = read_text(wkrread, kSupervisorMessageSet, number, supervisor_buffer, kTextArea);
  return text ? text : kReadFailure;
}

}  // extern "C"
