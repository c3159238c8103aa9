// The task manager's message texts: a cache of the texts of its own
// message set, kept in the buffer laid out with the task-manager block.
#pragma once
#include <cstdint>

namespace zyn::tasks {

using MessageReader = int32_t (*)(int32_t set, int32_t number, char **text, int32_t *length, void *reb);

// The text of message `number` of the task manager's set read through
// `reader`, cached in `cache` (kMessageCacheBytes) when it fits.
const char *cached_message(void *cache, int32_t number, MessageReader reader);
// Lays the cache out empty: the whole text area free, nothing cached.
void reset_message_cache(void *cache);
// Writes supervisor message `number` (set 14) to the log through the
// numbered-message writer, which formats the text's own prefixes ("%1z");
// without one, the text is the format of a log line.
void log_supervisor_message(int32_t number);

}  // namespace zyn::tasks
