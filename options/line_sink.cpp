// The common line sink of the host writers: the terminal test, the queue of
// log lines kept until the main image's log exists, and its flush.
#include <cstring>
#include <unistd.h>

#include "general_storage.h"
#include "output_state.h"

namespace zyn::options {
namespace {

// The routing word belongs to the task-manager block; it lives here until
// that block carries it.
int32_t g_console_routing = kConsoleRoutingInitial;

void append(OptionBlock *ob, QueuedLine *node) {
  node->next = nullptr;
  if (ob->queue_tail)
    ob->queue_tail->next = node;
  else
    ob->queue_head = node;
  ob->queue_tail = node;
}

// Detaches the whole queue; the caller owns the nodes afterwards.
QueuedLine *take_queue(OptionBlock *ob) {
  QueuedLine *head = ob->queue_head;
  ob->queue_head = nullptr;
  ob->queue_tail = nullptr;
  return head;
}

void free_line(QueuedLine *node) {
  general_free(node->text, static_cast<size_t>(node->length) + 1);
  general_free(node, sizeof *node);
}

// Queues a copy of the line; false when storage ran out (nothing queued).
bool queue_line(OptionBlock *ob, const char *text, int32_t length) {
  auto *node = static_cast<QueuedLine *>(general_alloc(sizeof(QueuedLine)));
  char *copy = node ? static_cast<char *>(general_alloc(static_cast<size_t>(length) + 1)) : nullptr;
  if (!copy) {
    general_free(node, sizeof(QueuedLine));
    return false;
  }
  memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  node->text = copy;
  node->length = length;
  node->reserved = 0;
  append(ob, node);
  return true;
}

// Writes a line to descriptor 2 with every "%n" as a new line.
void write_stderr_line(const char *text, int32_t length) {
  char line[1024];
  size_t o = 0;
  line[o++] = '\n';
  for (int32_t i = 0; i < length && o + 1 < sizeof line; ++i) {
    if (text[i] == '%' && i + 1 < length && text[i + 1] == 'n') {
      line[o++] = '\n';
      ++i;
    } else {
      line[o++] = text[i];
    }
  }
  if (write(2, line, o) < 0) return;
}

}  // namespace

int32_t *console_routing() { return &g_console_routing; }

int32_t console_mode() { return 0; }

void *current_reb() { return nullptr; }
void *main_reb() { return nullptr; }

void dump_queue_to_stderr() {
  OptionBlock *ob = option_block();
  if (!ob) return;
  for (QueuedLine *node = take_queue(ob); node;) {
    QueuedLine *next = node->next;
    write_stderr_line(node->text, node->length);
    free_line(node);
    node = next;
  }
}

}  // namespace zyn::options

using namespace zyn::options;

extern "C" {

int32_t vvchecknoterminal(void *context) {
  if (*console_routing() & 2) return 0;
  if (!context) context = current_reb() ? current_reb() : main_reb();
  if (option_flags() & OPT_DELEGATED) {
    double terminal = 0;
    if (wyrnget("TERMINAL", 8, 0, 0, 0, &terminal, context) == 0) return terminal <= 0 ? 1 : 0;
  }
  OptionBlock *ob = option_block();
  return ob ? ob->no_terminal : 0;
}

void writeout(const char *text, int32_t length, int32_t mask) {
  OptionBlock *ob = option_block();
  if ((option_flags() & OPT_LOG_READY) && mask == 2) mask = 1;
  if ((mask & 1) && !vvchecknoterminal(nullptr)) wurdstr(text);
  if (!(mask & 2) || !ob) return;
  if (queue_line(ob, text, length < 0 ? 0 : length)) return;

  // Out of storage: the queue goes out now, the log counts as ready from
  // here on, and the terminal learns why the line is missing.
  vypsync();
  char message[512];
  int32_t n = vvypmrsth(nullptr, message, sizeof message - 1, 14, 1);
  if (n > 0 && !vvchecknoterminal(nullptr)) wurdstr(message);
}

int32_t vypsync(void) {
  OptionBlock *ob = option_block();
  if (!ob) return 0;
  ob->flags |= OPT_LOG_READY;
  // Unlink one line at a time: the log writer may itself write lines.
  while (QueuedLine *node = ob->queue_head) {
    ob->queue_head = node->next;
    if (!ob->queue_head) ob->queue_tail = nullptr;
    void **slots = vector_slots();
    if (slots && slots[kMvLog]) reinterpret_cast<vy_log_fn>(slots[kMvLog])("%s", node->text);
    free_line(node);
  }
  ob->queue_head = nullptr;
  ob->queue_tail = nullptr;
  return 0;
}

}  // extern "C"
