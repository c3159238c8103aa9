// The X options (BACKGROUND ... XTSESSIONID): each one set, from any
// option source, becomes the X toolkit's command-line form in the display
// block's argument vector, which the X display driver hands to the toolkit.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "display_state.h"
#include "general_storage.h"
#include "output_state.h"

using namespace zyn::options;

namespace {

constexpr int64_t kNoArgument = 0;
constexpr size_t kFlagBytes = 32;
constexpr size_t kFirstCapacity = 8 * sizeof(char *);

const XtOptionDesc *find_description(const char *flag) {
  for (const XtOptionDesc &x : zynOptionTable)
    if (strcmp(x.option, flag) == 0) return &x;
  return nullptr;
}

// Appends `count` texts to the vector, keeping entry 0 free; the texts
// become the vector's. The vector grows by doubling, so a configuration
// with many X options costs linear time and storage. False without storage
// (nothing changed).
bool append_arguments(DisplayBlock *d, char *const *texts, int32_t count) {
  const int32_t old_count = d->xt_argv ? d->xt_argc : 1;
  if (old_count > INT32_MAX - count) return false;
  const int32_t new_count = old_count + count;
  const size_t needed = sizeof(char *) * static_cast<size_t>(new_count);
  if (needed > display_capacity(d->xt_argv)) {
    const size_t capacity = std::max(needed, 2 * display_capacity(d->xt_argv));
    auto **vector = static_cast<char **>(display_alloc(std::max(capacity, kFirstCapacity)));
    if (!vector) return false;
    vector[0] = nullptr;
    for (int32_t k = 1; k < old_count; ++k) vector[k] = d->xt_argv[k];
    display_free(d->xt_argv);
    d->xt_argv = vector;
  }
  for (int32_t k = 0; k < count; ++k) d->xt_argv[old_count + k] = texts[k];
  d->xt_argc = new_count;
  return true;
}

}  // namespace

extern "C" {

int32_t vu_parse_xt(WYR_CALLBACK *record) {
  DisplayBlock *d = display();
  if (!d || !record || !record->name) return 0;
  const bool is_boolean = record->row && (record->row->flags & OPTF_BOOL);
  const bool has_text = !is_boolean && record->value.text && record->value_length > 0;
  const bool is_display = strcmp(record->name, "DISPLAY") == 0;
  if (is_display && has_text) d->display = display_copy(record->value.text, record->value_length);

  OptionBlock *ob = option_block();
  const bool plus = ob && ob->prefix == '+';
  char flag[kFlagBytes];
  size_t n = strnlen(record->name, kFlagBytes - 2);
  flag[0] = plus && (strcmp(record->name, "RV") == 0 || strcmp(record->name, "SYNCHRONOUS") == 0) ? '+' : '-';
  for (size_t k = 0; k < n; ++k) flag[k + 1] = static_cast<char>(tolower(static_cast<unsigned char>(record->name[k])));
  flag[n + 1] = '\0';
  const XtOptionDesc *x = find_description(flag);
  if (!x) return 0;

  char *texts[2] = {nullptr, nullptr};
  int32_t count = 1;
  if (x->kind == kNoArgument) {
    // A boolean switched off (NORV) adds nothing; the plus form is the
    // toolkit's own "off".
    if (flag[0] == '-' && (record->flags & kCallbackClearedByNo || (is_boolean && record->value.number == 0)))
      return 0;
  } else {
    const char *value = has_text ? record->value.text : " ";
    const int32_t length = has_text ? record->value_length : 1;
    if (is_display && !has_text) d->display = display_copy(" ", 1);
    texts[1] = display_copy(value, length);
    if (!texts[1]) return 0;
    count = 2;
  }
  texts[0] = display_copy(flag, static_cast<int32_t>(strlen(flag)));
  if (!texts[0] || !append_arguments(d, texts, count)) {
    for (char *t : texts)
      display_free(t);
  }
  return 0;
}

}  // extern "C"
