// How the stand-in main image answers the supervisor's resource requests:
// as the environment variable ZYNCORVA_RESOURCES says, so that tests can
// play a main image that frees something, has nothing more to give or
// tells the supervisor to stop asking.
//
//   ZYNCORVA_RESOURCES=<answer>[,<answer>...][;<tag>]
//   <answer> = <kinds freed>[:<reply code>]   (C integers: 2, 0x2000, ...)
//
// The n-th request takes the n-th answer, and the last answer stands for
// every request after it; a changed value starts again at the first (the
// tag, read by nothing else, lets a caller change the value without
// changing the answers). Unset (or empty): nothing freed and reply
// 0x80003015, stop asking.
#include "resource_requests.h"

#include <cstdlib>
#include <cstring>

#include "rc_tasks.h"

namespace zyn::zyncorva {
namespace {

char seen[256];
int answered = 0;

// The answer for request `index` of the list: the index-th one, or the last.
void pick(const char *list, int index, int32_t *freed, int32_t *reply) {
  const char *at = list;
  for (int i = 0; i < index; ++i) {
    const char *comma = strchr(at, ',');
    if (!comma) break;
    at = comma + 1;
  }
  char *end = nullptr;
  *freed = static_cast<int32_t>(strtoll(at, &end, 0));
  *reply = end && *end == ':' ? static_cast<int32_t>(strtoll(end + 1, nullptr, 0)) : 0;
}

}  // namespace

void answer_resource_request(ResourceRequestBlock *block) {
  const char *list = getenv("ZYNCORVA_RESOURCES");
  if (!list || !*list) {
    block->kinds_freed = 0;
    block->reply = RC_TASK_STOP_ASKING;
    return;
  }
  if (strncmp(seen, list, sizeof seen - 1) != 0) {
    strncpy(seen, list, sizeof seen - 1);
    answered = 0;
  }
  pick(list, answered++, &block->kinds_freed, &block->reply);
}

}  // namespace zyn::zyncorva
