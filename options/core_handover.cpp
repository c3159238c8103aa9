// The hand-over of the collected options to the main image: a few locations
// copied into the pass-through list, the two-word record that carries the
// option sub-block and a pool, and a debug listing of such a record.
#include <cstring>

#include "config_files.h"
#include "neighbours.h"
#include "option_engine.h"
#include "output_state.h"
#include "text_parts.h"

using namespace zyn::options;

namespace {

// A value of 399 bytes is listed whole; from 400 bytes on, the first 400 are followed by the dots.
// The longest result is 400 + 3 + 1 = 404 bytes, which the work area must be able to hold.
constexpr int32_t kValueShown = 400;
constexpr int32_t kHandoverWorkArea = 8192;

struct Location {
  const char *name;
  uint32_t fixed_number;  // 0: read by name
};
// Each entry found is pushed on the front of the pass-through list, so the list ends up in the
// reverse of this order.
constexpr Location kLocations[] = {{"SAMPLOC", 0x3025}, {"HELPLOC", 0x300F}, {"DOCLOC", 0x300B},
                                   {"ZYNAUTOS", 0x3026}, {"ZYNHELP", 0x3027}, {"MAPS", 0x3019},
                                   {"WORK", 0}};

const char *source_label(uint32_t source) {
  // Only the top byte counts, so a whole option key can be passed as well as a bare source:
  // 0x02000005 gives "config  ". Labels are padded to eight characters to keep the listing
  // aligned.
  switch (source >> 24) {
    case 0x01: return "shipdflt";
    case 0x02: return "config  ";
    case 0x03: return "cmdline ";
    case 0x04: return "optstmt ";
    default: return "unknown ";
  }
}

// A value as listed: cut at 400 bytes with "..." after it, or masked.
const char *shown(const char *value, int32_t length, bool secret, char *area) {
  // Tested before the null check, so a secret option shows the same eight characters whether or
  // not it has a value, and its length is not revealed.
  if (secret) return "xxxxxxxx";
  if (!value) return "";
  int32_t n = length < kValueShown ? length : kValueShown;
  memcpy(area, value, static_cast<size_t>(n));
  if (length >= kValueShown) {
    memcpy(area + n, "...", 3);
    n += 3;
  }
  area[n] = '\0';
  return area;
}

// Returns its own buffer so that it can stand inside a log call; the next call with that buffer
// overwrites the text. The longest 64-bit number takes 20 characters and a sign-inclusive
// terminator makes 21.
const char *decimal(int64_t v, char *out) {
  signed_decimal(v, out);
  return out;
}

}  // namespace

extern "C" {

// Name and value are copied, so the caller keeps ownership of its own. The newest entry becomes
// the list head, and a name added twice gives two nodes.
void vyr_add_to_core(const char *name, int32_t name_length, const char *value, int32_t value_length) {
  OptionSubBlock *sb = sub_block();
  if (!sb) return;
  void *context = current_reb();
  if (name_length < 0) name_length = 0;
  if (value_length < 0 || !value) value_length = 0;
  // Each allocation is tried only if the one before succeeded, so the single test of the last
  // pointer covers all three.
  auto *node = static_cast<PassThroughNode *>(context_alloc(context, sizeof(PassThroughNode)));
  char *n = node ? context_copy(context, name ? name : "", name_length) : nullptr;
  char *v = n ? context_copy(context, value ? value : "", value_length) : nullptr;
  if (!v) out_of_storage();
  node->name = n;
  node->name_length = name_length;
  node->value = v;
  node->value_length = value_length;
  node->row_flags = 0;
  node->context = context;
  node->source = kSourceConfigFile;
  node->option_id = 0;
  node->next = sb->pass_through_head;
  sb->pass_through_head = node;
}

// Reads each location, queues those with a non-empty value, then builds the record. The record
// points to the live sub-block, not a copy, so options added later are seen through it too.
void *vyr_create_core_msg(void) {
  void *context = current_reb();
  for (const Location &loc : kLocations) {
    char *value = nullptr;
    int32_t length = 0;
    if (loc.fixed_number)
      wyrcget(nullptr, static_cast<int32_t>(loc.fixed_number), 0, 0, WYR_GET_MEMORY, &value, &length, context);
    else
      read_option(loc.name, context, &value, &length);
    if (value && length >= 1) vyr_add_to_core(loc.name, static_cast<int32_t>(strlen(loc.name)), value, length);
    // Can be freed at once, because vyr_add_to_core took its own copy.
    wyrfree(context, value);
  }
  auto **record = static_cast<void **>(context_alloc(nullptr, 2 * sizeof(void *)));
  if (!record) out_of_storage();
  record[0] = sub_block();
  record[1] = neighbours().task_pool ? neighbours().task_pool() : nullptr;
  return record;
}

void ex_core_msg(void *, void *record) {
  log_task("\nvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv");
  char *area = static_cast<char *>(context_alloc(nullptr, kHandoverWorkArea));
  if (!area) {
    log_task("Not enough memory to list argpairs.");
    return;
  }
  // A null record or sub-block lists no options and prints both counts as 0.
  auto *sb = record ? static_cast<OptionSubBlock *>(static_cast<void **>(record)[0]) : nullptr;
  log_task("Unprocessed options passed to core.");
  for (PassThroughNode *p = sb ? sb->pass_through_head : nullptr; p; p = p->next) {
    const char *v = shown(p->value, p->value ? p->value_length : 0, p->row_flags & OPTF_PASSWORD, area);
    log_task("  %s \"%s\" = \"%s\"", word(source_label(p->source)), word(p->name ? p->name : ""), word(v));
  }
  log_task("");
  log_task("Options processed by the host.");
  char digits[24];
  log_task("arglist->numopts1 = %s", word(decimal(sb ? sb->host_count : 0, digits)));
  log_task("arglist->numopts2 = %s", word(decimal(sb ? sb->portable_count : 0, digits)));
  for (OptionValueNode *n = sb ? sb->value_head : nullptr; n; n = n->next) {
    // The low 24 bits hold the table tag and row number; the top byte is the source.
    const uint32_t id = n->key & 0xFFFFFF;
    const OptionRow *row = nullptr;
    const char *table = "PKT";
    if ((id & kTagMask) == kTagHost) {
      table = "BOX";
      // The row is checked before indexing: with a count of 3, rows 0 to 2 are accepted and row 3
      // leaves the pointer null, so the node is skipped.
      if (static_cast<int64_t>(id & kRowMask) < sb->host_count) row = &sb->host_table[id & kRowMask];
    } else if (static_cast<int64_t>(id & kRowMask) < sb->portable_count) {
      row = &sb->portable_table[id & kRowMask];
    }
    if (!row) continue;
    const char *label = source_label(n->key);
    switch (row->flags & OPTF_TYPE) {
      case OPTF_CHAR: {
        // For text options the integer value field holds the address of the text.
        const char *text = reinterpret_cast<const char *>(n->value);
        const char *v = shown(text, text ? n->text_length : 0, row->flags & OPTF_PASSWORD, area);
        log_task("  %s %s \"%s\" = \"%s\"", word(label), word(table), word(row->name), word(v));
        break;
      }
      case OPTF_INT:
      case OPTF_LONG:
        log_task("  %s %s \"%s\" = %s", word(label), word(table), word(row->name),
                 word((row->flags & OPTF_PASSWORD) ? "xxxxxxxx" : decimal(n->value, digits)));
        break;
      case OPTF_BOOL:
        log_task("  %s %s \"%s\" = %s", word(label), word(table), word(row->name), word(n->value ? "ON" : "OFF"));
        break;
      default:
        break;
    }
  }
  // The size and the null context must match those of the allocation above.
  context_free(nullptr, area, kHandoverWorkArea);
  log_task("^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n");
}

}  // extern "C"
