// Routines of a few host-checked options: file options made absolute paths
// (hyr_expand), the program file named by SYSIN with default log and listing
// names derived from it (hyr_sysin), FILELOCKS handed to the external and
// library I/O layers and to the lock manager through the kernel registry
// (hc_filelocks), and the host's part of setting up the message vector.
#include <cstring>

#include "base_gcb.h"
#include "base_vagc.h"
#include "extio_services.h"
#include "host_access.h"
#include "libio_services.h"
#include "nls.h"
#include "options_message_vector.h"
#include "option_engine.h"
#include "output_state.h"
#include "qkrn.h"
#include "rc_kernel.h"
#include "rc_nls.h"
#include "config_files.h"
#include "text_parts.h"

using namespace zyn::options;

namespace {

// Bounds both the candidate path and the base name built in hyr_sysin.
constexpr int32_t kWorkArea = 1024;
constexpr int32_t kLatin1 = 29;

// The match is exact in length and case. The text needs no NUL because its length is compared
// first.
bool equals(const char *text, int32_t length, const char *literal) {
  int32_t n = static_cast<int32_t>(strlen(literal));
  return length == n && memcmp(text, literal, static_cast<size_t>(n)) == 0;
}

// Only all-lowercase or all-uppercase extensions count, so "a.Zyn" is not recognised.
bool program_extension(const char *path, int32_t length) {
  if (length < 4) return false;
  const char *e = path + length - 4;
  return !memcmp(e, ".zyn", 4) || !memcmp(e, ".ZYN", 4) || !memcmp(e, ".zss", 4) || !memcmp(e, ".ZSS", 4);
}

// Gives LOG (PRINT) the default name base + suffix when it has no value of
// its own.
void default_name(const char *option, const char *base, int32_t base_length, const char *suffix, void *context) {
  char *value = nullptr;
  int32_t length = 0;
  int32_t rc = read_option(option, context, &value, &length, WYR_NEED_VALUE);
  wyrfree(context, value);
  // Only the "no value" code lets the default through. A value already set, or any other result
  // from the read, leaves the option alone.
  if (!rc_same(static_cast<rc_t>(rc), RC_OPTION_NO_VALUE)) return;
  int32_t n = 0;
  char *name = join(context, &n, {{base, base_length}, part(suffix)});
  if (!name) return;
  wyrcset(option, static_cast<int32_t>(strlen(option)), 0, 0, 0, name, n, context);
  free_joined(context, name, n);
}

}  // namespace

extern "C" {

// The three standard stream names pass through untouched, since expanding them would turn them
// into file paths. Any other value is replaced in the record by its expanded form, and
// RC_OPTION_REPLACED tells the caller so.
int32_t hyr_expand(WYR_CALLBACK *record) {
  const char *value = record->value.text ? record->value.text : "";
  int32_t length = record->value.text ? record->value_length : 0;
  if (equals(value, length, "__STDIN__") || equals(value, length, "__STDOUT__") ||
      equals(value, length, "__STDERR__"))
    return 0;
  char *expanded = nullptr;
  int32_t expanded_length = 0;
  if (expand_path(value, length, &expanded, &expanded_length, record->context) != 0) return RC_OPTION_INVALID;
  // The expansion belongs to the host service and goes back through expand_path_free, so the
  // record gets its own copy from the option context first.
  char *copy = context_copy(record->context, expanded, expanded_length);
  expand_path_free(expanded, expanded_length, record->context);
  if (!copy) return RC_NOMEM;
  record->value.text = copy;
  record->value_length = expanded_length;
  return RC_OPTION_REPLACED;
}

// Trailing blanks are trimmed, the path is expanded, and then a file is chosen between the path as
// written and the path plus ".zyn". LOG and PRINT defaults follow only after that succeeds; for
// __STDIN__ neither is derived.
int32_t hyr_sysin(WYR_CALLBACK *record) {
  const char *value = record->value.text ? record->value.text : "";
  int32_t length = record->value.text ? record->value_length : 0;
  if (equals(value, length, "__STDIN__")) return 0;
  if (length <= 0) return RC_OPTION_INVALID;
  while (length > 0 && value[length - 1] == ' ') --length;
  if (length == 0) return RC_OPTION_INVALID;
  char *expanded = nullptr;
  int32_t expanded_length = 0;
  if (expand_path(value, length, &expanded, &expanded_length, record->context) != 0) return RC_OPTION_INVALID;

  char area[kWorkArea];
  const char *chosen = expanded;
  int32_t chosen_length = expanded_length;
  bool has_extension = length >= 4 && program_extension(expanded, expanded_length);
  // A path that already ends in a program extension is taken as it stands, with no access check.
  // Otherwise "/u/rep" gives the candidate "/u/rep.zyn".
  if (!has_extension) {
    // The work area holds the name with ".zyn" and its NUL; a longer path is refused.
    if (expanded_length + 5 > kWorkArea) {
      expand_path_free(expanded, expanded_length, record->context);
      return RC_OPTION_INVALID;
    }
    memcpy(area, expanded, static_cast<size_t>(expanded_length));
    memcpy(area + expanded_length, ".zyn", 5);
    const int32_t candidate_length = expanded_length + 4;
    const bool written_readable = disk_access(expanded, expanded_length, kHxAccessRead) == 0;
    // An unreadable path as written selects the ".zyn" name without checking that it exists. If
    // both are readable, ".zyn" wins with a warning; if only the written one is, it stays.
    if (!written_readable) {
      chosen = area;
      chosen_length = candidate_length;
    } else if (disk_access(area, candidate_length, kHxAccessRead) == 0) {
      chosen = area;
      chosen_length = candidate_length;
      log_plain("WARNING: using %*s,  not %*s", static_cast<uint64_t>(candidate_length), word(area),
                static_cast<uint64_t>(expanded_length), word(expanded));
    }
  }
  // Must come before expand_path_free, because chosen may point into the expanded buffer.
  char *copy = context_copy(record->context, chosen, chosen_length);
  if (!copy) {
    expand_path_free(expanded, expanded_length, record->context);
    return RC_NOMEM;
  }
  // The base name: the last component of the path as written (before ".zyn"
  // was added), without a program file extension it was taken for.
  int32_t base_end = has_extension ? expanded_length - 4 : expanded_length;
  int32_t base_start = base_end;
  while (base_start > 0 && expanded[base_start - 1] != '/') --base_start;
  char base[kWorkArea];
  int32_t base_length = base_end - base_start;
  memcpy(base, expanded + base_start, static_cast<size_t>(base_length));
  expand_path_free(expanded, expanded_length, record->context);

  record->value.text = copy;
  record->value_length = chosen_length;
  // Without an option block neither default is suppressed.
  OptionBlock *ob = option_block();
  if (!ob || !ob->no_log) default_name("LOG", base, base_length, ".log", record->context);
  if (!ob || !ob->no_print) default_name("PRINT", base, base_length, ".lst", record->context);
  return RC_OPTION_REPLACED;
}

// Upcases the value in place, sets the mode in both I/O blocks, then stores the text as 32-bit
// characters in the kernel registry.
int32_t hc_filelocks(WYR_CALLBACK *record) {
  char *value = record->value.text;
  int32_t length = value ? record->value_length : 0;
  upcase(value, length);
  GCB *gcb = v_global_gcb_anchor;
  if (length > 0 && gcb) {
    int32_t host = 0, library = 0;
    // The first letter alone decides. The two layers number the 'C' mode differently, 3 and 4. Any
    // other letter leaves both blocks unchanged, yet the text still goes on to the registry.
    switch (value[0]) {
      case 'N': host = library = 1; break;
      case 'F': host = library = 2; break;
      case 'C': host = 3; library = 4; break;
      default: break;
    }
    if (host) {
      if (gcb->host_extio_block) gcb->host_extio_block->filelocks = host;
      if (gcb->host_libio_block) gcb->host_libio_block->filelocks_mode = library;
    }
  }
  TKHandle *h = gcb ? gcb->tk_handle : nullptr;
  auto *nls = nls_extension(h);
  TranscodePipeline *tp = nls ? nls->NLSTPCreateToTKChar(nls, kLatin1, 0, nullptr) : nullptr;
  if (!tp) return 1;
  // Four bytes per Latin-1 character plus a terminator: length 4 needs 20 bytes, of which the
  // transcoder may fill 16.
  const size_t bytes = (static_cast<size_t>(length) + 1) * 4;
  auto *text = static_cast<char32_t *>(context_alloc(nullptr, bytes));
  if (!text) {
    nls->NLSTPDestroy(tp);
    return RC_NOMEM;
  }
  uint64_t written = 0;
  TKStatus st = length > 0 ? tp->transcode(tp, value, static_cast<uint64_t>(length), text, bytes - 4, &written, 0)
                           : TK_OK;
  nls->NLSTPDestroy(tp);
  int32_t result = RC_OPTION_BAD_PARAMETER;
  if (st == TK_OK || st == NLS_S_CONVERTED || st == NLS_S_SUBSTITUTED) {
    // The transcoder reports bytes, so 16 written means 4 characters and the terminator goes at
    // index 4.
    const uint64_t characters = written / 4;
    text[characters] = 0;
    if (h->registry_set &&
        h->registry_set(h, U"FILELOCKS", 9, 1, TK_REG_TEXT, text, (characters + 1) * 4, 0, 0) == TK_OK)
      result = 0;
  }
  context_free(nullptr, text, bytes);
  return result;
}

// Points the console slot of the message vector at vvypslog, but only when the background flag is
// set. With any of the needed structures absent, the vector stays as it is and the result is still
// 0.
int32_t hyinitad(void) {
  GCB *gcb = v_global_gcb_anchor;
  void **slots = vector_slots();
  if (gcb && gcb->vagc && (gcb->vagc->flags_a & VAGC_A_BACKGROUND) && slots)
    slots[kMvConsole] = reinterpret_cast<void *>(&vvypslog);
  return 0;
}

}  // extern "C"
