// The bag option handlers under fuzzing: each input is a keyword list cut
// by the main image's tokenizer, a handler and its limits. The value field
// is an exact-size block, so a write past it is caught; counts must stay
// within the tokens there are, and a refused list must give back every node.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bagopt_options.h"
#include "base_gcb.h"
#include "fuzz_buffers.h"
#include "memory_gcb.h"
#include "memory_services.h"
#include "option_tokens.h"

namespace {

// Aborts directly instead of using assert, so the checks also hold in builds that define NDEBUG.
#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

GCB gcb{};
VM_GCB vm{};
MessageVector mv{};
MemoryPool *pool = nullptr;

// Runs once per process, through the static in the entry point. The pool it makes serves every
// later input, so a node left unfreed by one input would stay allocated for the next.
bool start() {
  gcb.vm_gcb = &vm;
  gcb.message_vector = &mv;
  v_global_gcb_anchor = &gcb;
  if (vminitbc() != 0) return false;
  zyn::zyncorva::option_tokenizer_slots(mv.slot);
  return wmtpc(&pool, 65536, 65536, 0, nullptr) == 0;
}

// The table is passed without a count, so the row with the null text marks its end; the empty text
// before it is an ordinary choice.
const BagChoice kChoices[] = {{"A", 1, 0}, {"BB", 2, 0}, {"C D", 4, 0}, {"", 8, 0}, {nullptr, 0, 0}};

// The pool's free takes the block size: a text is its length plus one byte. The link is read
// before its node is freed.
void free_list(BagListNode *n) {
  while (n) {
    BagListNode *next = n->next;
    pool->free(pool, n->text, static_cast<uint64_t>(n->length) + 1, 0);
    pool->free(pool, n, sizeof *n, 0);
    n = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = start();
  if (!ready) abort();
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  // The upper bound must match the last index of the 13 handler rows below.
  const int which = in.ConsumeIntegralInRange(0, 12);
  const int64_t a = in.ConsumeIntegralInRange<int64_t>(-3, 40);
  const int64_t b = in.ConsumeIntegralInRange<int64_t>(-3, 40);
  // The fixed prefix makes the first token the keyword that the option row names.
  std::string text = "K " + in.ConsumeRemainingBytesAsString();
  char *copy = static_cast<char *>(blocks.copy(text.data(), text.size()));
  std::vector<StatementToken> tokens(64);
  zyn::zyncorva::OptionTokenSource source;
  if (!zyn::zyncorva::option_tokens(copy, static_cast<int32_t>(text.size()), tokens.data(), 64, &source)) return 0;

  // Sorted so the lower limit comes first: a = 7 and b = -2 give -2 to 7.
  BagLimits limits{a < b ? a : b, a < b ? b : a};
  BagListLimits list_limits{a < 0 ? 0 : a, b < 0 ? 0 : b};
  const uint32_t masks[2] = {0xF0, 0x0F};
  const uint64_t long_mask = 0xF0F0;
  // The parameter is a plain number for some handlers and the address of a local for others; field
  // is the byte size of the block the handler writes, so a = 5 gives vabagopt_dostring 6 bytes.
  struct Handler {
    BagHandler routine;
    int64_t parameter;
    size_t field;
  } handlers[] = {
      {vabagopt_donumeric, reinterpret_cast<int64_t>(&limits), 4},
      {vabagopt_do_lnumeric, reinterpret_cast<int64_t>(&limits), 8},
      {vabagopt_dobool, 0, 4},
      {vabagopt_dobooly, 0, 4},
      {vabagopt_doflag, reinterpret_cast<int64_t>(&masks[0]), 4},
      {vabagopt_do_lflag, reinterpret_cast<int64_t>(&long_mask), 8},
      {vabagopt_do2flags, reinterpret_cast<int64_t>(masks), 4},
      {vabagopt_dostring, a < 0 ? 0 : a, static_cast<size_t>(a < 0 ? 0 : a) + 1},
      {vabagopt_dostring_ptr, a < 0 ? 0 : a, 12},
      {vabagopt_doxor_choice, reinterpret_cast<int64_t>(kChoices), 4},
      {vabagopt_dochoice, reinterpret_cast<int64_t>(kChoices), 4},
      {vabagopt_dointabbrev, 0, 4},
      {vabagopt_dolist, reinterpret_cast<int64_t>(&list_limits), 8},
  };
  const Handler &h = handlers[which];
  char *field = blocks.zeroed(h.field);
  BagOptionRow row{"K", 1, 0, h.parameter, h.routine, nullptr};
  int32_t count = 0;
  // A baseline, since the pool outlives each input.
  const uint32_t before = pool->in_use;
  const int32_t rc = h.routine(&tokens[0], &source, &row, nullptr, pool, &count, field);
  REQUIRE(rc == 0 || rc == RC_BAG_BAD_VALUE || rc == RC_NOMEM);
  REQUIRE(count >= 1 && count <= source.count + 2);
  if (h.routine == vabagopt_dolist) {
    BagListNode *first = nullptr;
    memcpy(&first, field, sizeof first);
    if (rc != 0) {
      REQUIRE(first == nullptr);
      REQUIRE(pool->in_use == before);
    }
    // A zero item_length lifts the length check, and number nodes are exempt from it; a zero
    // item_count still admits no items. After a refusal the list is null, so the walk and the
    // freeing do nothing.
    int64_t items = 0;
    for (BagListNode *n = first; n; n = n->next, ++items)
      REQUIRE(list_limits.item_length == 0 || n->kind == kBagNodeNumber || n->length <= list_limits.item_length);
    REQUIRE(items <= list_limits.item_count);
    free_list(first);
  }
  if (h.routine == vabagopt_dostring_ptr && rc == 0) {
    char *copied = nullptr;
    int32_t length = 0;
    // The 12-byte field holds the pointer in its first 8 bytes and the length in the last 4.
    memcpy(&copied, field, sizeof copied);
    memcpy(&length, field + 8, sizeof length);
    REQUIRE(copied && length >= 0);
    // Accepted, the value is the third token; its block is its full length + 8.
    REQUIRE(length <= tokens[2].length);
    // This copy goes back to the heap pool, not to the pool passed to the handler.
    vm.heap_pool->free(vm.heap_pool, copied, static_cast<uint64_t>(static_cast<uint16_t>(tokens[2].length)) + 8, 0);
  }
  return 0;
}
