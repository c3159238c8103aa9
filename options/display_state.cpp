// The display layer's shared state: the display block of the global control
// block, the hook table the supervisor fills, and the log line writer.
#include "display_state.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base_gcb.h"
#include "general_storage.h"
#include "options_message_vector.h"
#include "output_state.h"

namespace zyn::options {
namespace {

VuNeighbours g_neighbours{};

// A block of the display layer's storage: the header links it to the
// others and keeps its length; 32 bytes, so the caller's part keeps the
// pool's alignment.
struct OwnedBlock {
  OwnedBlock *next;
  OwnedBlock *previous;
  size_t bytes;  // of the whole block, header included
  size_t pad;
};
static_assert(sizeof(OwnedBlock) == 32);
OwnedBlock *g_owned = nullptr;

}  // namespace

void *display_alloc(size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(OwnedBlock)) return nullptr;
  auto *block = static_cast<OwnedBlock *>(general_alloc(bytes + sizeof(OwnedBlock)));
  if (!block) return nullptr;
  block->bytes = bytes + sizeof(OwnedBlock);
  block->previous = nullptr;
  block->next = g_owned;
  if (g_owned) g_owned->previous = block;
  g_owned = block;
  return block + 1;
}

void display_free(void *data) {
  if (!data) return;
  OwnedBlock *block = static_cast<OwnedBlock *>(data) - 1;
  if (block->previous) block->previous->next = block->next;
  else g_owned = block->next;
  if (block->next) block->next->previous = block->previous;
  general_free(block, block->bytes);
}

size_t display_capacity(const void *data) {
  return data ? (static_cast<const OwnedBlock *>(data) - 1)->bytes - sizeof(OwnedBlock) : 0;
}

void display_release_all() {
  while (g_owned) display_free(g_owned + 1);
}

DisplayBlock *display() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->display_block : nullptr;
}

const VuNeighbours &display_neighbours() { return g_neighbours; }

void display_log(const char *format, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) {
  void **slots = vector_slots();
  if (slots && slots[kMvRebLog])
    reinterpret_cast<vy_reb_log_fn>(slots[kMvRebLog])(current_reb(), format, a, b, c, d, e);
}

double display_number_option(const char *name, double missing) {
  const auto length = static_cast<int32_t>(strlen(name));
  void *reb = current_reb();
  double number = 0;
  // Warnings (a shipped default) still give the value.
  if (wyrnget(name, length, 0, 0, 0, &number, reb) >= 0) return number;
  char *value = nullptr;
  int32_t n = 0;
  if (wyrcget(name, length, 0, 0, WYR_GET_MEMORY, &value, &n, reb) < 0 || !value || n <= 0) {
    wyrfree(reb, value);
    return missing;
  }
  char text[32];
  const size_t kept = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  memcpy(text, value, kept);
  text[kept] = '\0';
  wyrfree(reb, value);
  if (strcasecmp(text, "OFF") == 0) return 0;
  if (strcasecmp(text, "ON") == 0) return 1;
  char *end = nullptr;
  number = strtod(text, &end);
  return end && end != text && *end == '\0' ? number : 1;
}

char *display_copy(const char *text, int32_t length) {
  if (length < 0) length = 0;
  auto *copy = static_cast<char *>(display_alloc(static_cast<size_t>(length) + 1));
  if (!copy) return nullptr;
  if (length) memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  return copy;
}

}  // namespace zyn::options

extern "C" {

void vu_set_neighbours(const VuNeighbours *neighbours) {
  zyn::options::g_neighbours = neighbours ? *neighbours : VuNeighbours{};
}

DisplayBlock *vu_display_block(void) { return zyn::options::display(); }

}  // extern "C"
