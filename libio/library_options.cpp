// Library options: the keyword tables of a library assignment's option
// bag, their own handlers, and the options record with the copy an
// assignment takes over. The copy owns its texts (proxy, user, password,
// local cache), so the caller's record and the library's copy are freed
// apart; passwords are wiped before their blocks go back.
#include <cstring>

#include "bagopt_options.h"
#include "bagopt_tokens.h"
#include "host/disk_internal.h"
#include "libio_host.h"
#include "libio_libraries.h"
#include "libio_services.h"
#include "rc_bagopt.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "system_storage.h"

using zyn::boot::bag_after_equals;
using zyn::boot::bag_copy_unquoted;
using zyn::boot::bag_field;
using zyn::boot::bag_is_separator;
using zyn::boot::bag_number;
using zyn::boot::bag_refuse;
using zyn::extio::system_alloc;
using zyn::extio::system_free;

namespace {

// Parses library options, one per call, into a vc_libopts record. wclpars looks the current token
// up in the two keyword tables, creates the record and its copy on first use, and runs the row's
// handler, which stores the value at the row's field offset. The copy is then rebuilt from the
// record, so both hold the same values in separate text blocks. Text fields are allocated with
// length + 1 bytes, and freeing computes the block size from the stored length, so pointer and
// length must change together.
constexpr int64_t kTapeSmallestBlock = 1024;
constexpr int32_t kTapeBlockMessageSet = 17, kTapeBlockMessage = 99;
constexpr int32_t kFilelocksNoneMode = 1, kFilelocksFailMode = 2;

const BagLimits kLockDuration{1, 10080};
// A WebDAV exchange: a second to an hour.
const BagLimits kWebdavTimeout{1, 3600};

const BagChoice kMvsChoices[] = {{"DIRECTIFS", 4, 0}, {nullptr, 0, 0}};

#define LIBOPT(f) static_cast<int32_t>(offsetof(vc_libopts, f))
// A row's parameter is an integer: text rows keep their maximum length in it, while rows using
// this macro keep the address of a limits or choice table.
#define LIBADDR(p) static_cast<int64_t>(reinterpret_cast<intptr_t>(p))

// One text option field: the pointer, then its int32 length.
struct TextField {
  // vcbagopt_text lays this over the record at the row's offset, so in vc_libopts each text
  // pointer must be followed directly by its length.
  char *text;
  int32_t length;
};

// Takes references so that the owner's field is cleared along with the block; a second call on the
// same field then does nothing.
void free_text(char *&text, int32_t &length, bool wipe) {
  if (!text) return;
  if (wipe) {
    // Writing through a volatile pointer keeps the compiler from dropping the wipe as stores to
    // memory about to be freed.
    volatile char *p = text;
    for (int32_t i = 0; i < length; ++i) p[i] = 0;
  }
  system_free(text, static_cast<size_t>(length) + 1);
  text = nullptr;
  length = 0;
}

void free_texts(vc_libopts *o) {
  free_text(o->proxy, o->proxy_len, false);
  free_text(o->user, o->user_len, true);
  free_text(o->password, o->password_len, true);
  free_text(o->localcache, o->localcache_len, false);
}

// Gives `to` copies of the texts of `from`; false without storage (the
// texts copied so far stay, for the caller to free).
bool copy_texts(vc_libopts *to, const vc_libopts *from) {
  struct Pair {
    char *vc_libopts::*text;
    int32_t vc_libopts::*length;
  };
  static constexpr Pair kTexts[] = {{&vc_libopts::proxy, &vc_libopts::proxy_len},
                                    {&vc_libopts::user, &vc_libopts::user_len},
                                    {&vc_libopts::password, &vc_libopts::password_len},
                                    {&vc_libopts::localcache, &vc_libopts::localcache_len}};
  bool ok = true;
  for (const Pair &p : kTexts) {
    // Both callers pass a `to` that was just assigned from `from`, so its pointers still name the
    // source's blocks. Clearing them first means a failed allocation cannot leave one block with
    // two owners.
    to->*p.text = nullptr;
    const char *source = from->*p.text;
    const int32_t n = from->*p.length;
    to->*p.length = 0;
    if (!source) continue;
    auto *text = static_cast<char *>(system_alloc(static_cast<size_t>(n) + 1));
    if (!text) {
      ok = false;
      // The loop goes on after a failure because the remaining fields still have to lose their
      // borrowed pointers.
      continue;
    }
    memcpy(text, source, static_cast<size_t>(n));
    to->*p.text = text;
    to->*p.length = n;
  }
  return ok;
}

// Refreshes the record's copy so that it equals the record.
bool refresh_copy(vc_libopts *record) {
  vc_libopts *copy = record->copy;
  if (!copy) return true;
  // The old texts go first, since the structure assignment below overwrites the only pointers to
  // them.
  free_texts(copy);
  *copy = *record;
  // The assignment also brought over the record's `copy` pointer, which is this very block; left
  // in place, wclpfre would recurse into the block it is freeing.
  copy->copy = nullptr;
  copy->next = nullptr;
  if (copy_texts(copy, record)) return true;
  free_texts(copy);
  return false;
}

}  // namespace

extern "C" {

// Sorted by keyword, blank-extended.
const BagOptionRow vclbagoptions[20] = {
    {"BLK", 3, LIBOPT(blksize), 0, vcbagopt_blksize, nullptr},
    {"BLKSIZE", 7, LIBOPT(blksize), 0, vcbagopt_blksize, nullptr},
    {"BLKSZ", 5, LIBOPT(blksize), 0, vcbagopt_blksize, nullptr},
    {"LOCALCACHE", 10, LIBOPT(localcache), 1024, vcbagopt_text, nullptr},
    {"LOCKDURATION", 12, LIBOPT(lockduration), LIBADDR(&kLockDuration), vabagopt_do_lnumeric, nullptr},
    {"MAXOPTPAGESIZE", 14, LIBOPT(maxoptpagesize), 0, vabagopt_dointabbrev, nullptr},
    {"MAXPAGESIZE", 11, LIBOPT(maxpagesize), 0, vabagopt_dointabbrev, nullptr},
    {"MINOPTPAGESIZE", 14, LIBOPT(minoptpagesize), 0, vabagopt_dointabbrev, nullptr},
    {"MINPAGESIZE", 11, LIBOPT(minpagesize), 0, vabagopt_dointabbrev, nullptr},
    {"OFFSET", 6, LIBOPT(offset), 0, vabagopt_dointabbrev, nullptr},
    {"OPTINCREMENT", 12, LIBOPT(optincrement), 0, vabagopt_dointabbrev, nullptr},
    {"PASS", 4, LIBOPT(password), 256, vcbagopt_text, nullptr},
    {"PASSWORD", 8, LIBOPT(password), 256, vcbagopt_text, nullptr},
    {"PROXY", 5, LIBOPT(proxy), 1024, vcbagopt_text, nullptr},
    {"PW", 2, LIBOPT(password), 256, vcbagopt_text, nullptr},
    {"PWD", 3, LIBOPT(password), 256, vcbagopt_text, nullptr},
    {"UID", 3, LIBOPT(user), 256, vcbagopt_text, nullptr},
    {"USER", 4, LIBOPT(user), 256, vcbagopt_text, nullptr},
    {"WEBDAV", 6, LIBOPT(webdav), 0, vabagopt_dobool, nullptr},
    {"WEBDAVTIMEOUT", 13, LIBOPT(webdavtimeout), LIBADDR(&kWebdavTimeout), vabagopt_donumeric, nullptr},
};

const BagOptionRow hclbagoptions[2] = {
    {"FILELOCKS", 9, LIBOPT(filelocks), 0, vcbagopt_filelocks, nullptr},
    {"MVSDATALIB", 10, LIBOPT(mvsdatalib), LIBADDR(kMvsChoices), vabagopt_dochoice, nullptr},
};
#undef LIBOPT
#undef LIBADDR

// Refuses sizes under 1024 and logs the refused size with the minimum: 1023 fails, 1024 passes.
int32_t hc_tape_valid_blksz(int64_t size) {
  if (size >= kTapeSmallestBlock) return 0;
  zyn::libio::log_message_numbers(kTapeBlockMessageSet, kTapeBlockMessage, size, kTapeSmallestBlock);
  return RC_LIB_BAD_OPTION_VALUE;
}

int32_t vcbagopt_blksize(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                         int32_t *count, void *record) {
  int32_t rc = 0;
  StatementToken *value = bag_after_equals(keyword, source, count, &rc);
  if (!value) return rc;
  *count += 1;
  double d = 0;
  // Written as a negated range so that a NaN is refused too. The upper bound keeps the cast within
  // int64, and the short-circuit order means the cast runs only after the range has been checked.
  if (!bag_number(value, &d) || !(d >= 0 && d < 9.2e18) || hc_tape_valid_blksz(static_cast<int64_t>(d)) != 0)
    return bag_refuse(keyword, value);
  const int64_t size = static_cast<int64_t>(d);
  // BLK, BLKSZ and BLKSIZE share one offset, so the last one given wins.
  memcpy(bag_field(row, record), &size, sizeof size);
  return 0;
}

int32_t vcbagopt_filelocks(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                           int32_t *count, void *record) {
  int32_t rc = 0;
  StatementToken *value = bag_after_equals(keyword, source, count, &rc);
  if (!value) return rc;
  *count += 1;
  static const struct {
    const char *name;
    int32_t mode;
  } kModes[] = {{"NONE", 1}, {"FAIL", 2}, {"CONTINUE", 4}};
  // Only a word token gets a length here; a quoted 'NONE' yields 0, matches no mode and is
  // refused.
  const int32_t n = value->text && value->kind == kTokenWord ? value->length : 0;
  for (const auto &m : kModes) {
    // Lengths must agree exactly, so an abbreviation such as CONT is refused.
    if (n <= 0 || n > 8 || strlen(m.name) != static_cast<size_t>(n)) continue;
    bool same = true;
    // Clearing bit 0x20 folds ASCII lower case to upper: 'n' (0x6E) becomes 'N' (0x4E).
    for (int32_t i = 0; same && i < n; ++i) same = (value->text[i] & ~0x20) == m.name[i];
    if (!same) continue;
    // Leaving the loop with `break` leads to the same refusal as an unknown word.
    const hc_state *s = hc_host_state();
    // A library cannot insist on locks the system was told not to take.
    if (m.mode == kFilelocksFailMode && s && s->filelocks_mode == kFilelocksNoneMode) break;
    memcpy(bag_field(row, record), &m.mode, sizeof m.mode);
    return 0;
  }
  return bag_refuse(keyword, value);
}

int32_t vcbagopt_text(StatementToken *keyword, void *source, const BagOptionRow *row, void *, MemoryPool *,
                      int32_t *count, void *record) {
  int32_t rc = 0;
  StatementToken *value = bag_after_equals(keyword, source, count, &rc);
  if (!value) return rc;
  *count += 1;
  const bool quoted = value->kind == kTokenQuoted;
  const int32_t length = value->text && value->length > 0 ? value->length : 0;
  // The two quote characters do not count: 'abc' has token length 5 and gives n = 3, while a lone
  // quote gives -1 and is refused below.
  const int32_t n = quoted ? length - 2 : length;
  // The row's limit applies to the text without its quotes. An unquoted separator means that no
  // value was given, but a quoted one is ordinary text.
  if (n < 0 || n > row->parameter || (!quoted && bag_is_separator(value))) return bag_refuse(keyword, value);
  // The scratch block has room for the whole token, quotes included.
  auto *text = static_cast<char *>(system_alloc(static_cast<size_t>(length) + 1));
  if (!text) return RC_NOMEM;
  if (quoted) {
    if (!bag_copy_unquoted(value, text)) {
      system_free(text, static_cast<size_t>(length) + 1);
      return bag_refuse(keyword, value);
    }
  } else if (n > 0) {
    memcpy(text, value->text, static_cast<size_t>(n));
  }
  // Made to the text's own length, so that the free knows its size.
  auto *fitted = static_cast<char *>(system_alloc(static_cast<size_t>(n) + 1));
  if (fitted) memcpy(fitted, text, static_cast<size_t>(n));
  // The scratch text may be a password, so it is wiped before release. This comes ahead of the
  // check on `fitted` so that the failure path wipes and frees it as well.
  volatile char *wipe = text;
  for (int32_t i = 0; i < length; ++i) wipe[i] = 0;
  system_free(text, static_cast<size_t>(length) + 1);
  if (!fitted) return RC_NOMEM;
  // The old value is replaced only once the new one is complete; a refusal or lack of storage
  // above leaves the earlier setting intact. PASS, PASSWORD, PW and PWD all reach the same field.
  auto *field = reinterpret_cast<TextField *>(bag_field(row, record));
  free_text(field->text, field->length, row->field_offset == static_cast<int32_t>(offsetof(vc_libopts, password)));
  field->text = fitted;
  field->length = n;
  return 0;
}

// Gives the caller an independent record to free with wclpfre. Null comes back for a null source
// as well as for lack of storage.
vc_libopts *vc_copy_libopts(const vc_libopts *from) {
  if (!from) return nullptr;
  auto *copy = static_cast<vc_libopts *>(system_alloc(sizeof(vc_libopts)));
  if (!copy) return nullptr;
  *copy = *from;
  // Without this, freeing the duplicate would also free the source's own copy.
  copy->copy = nullptr;
  copy->next = nullptr;
  if (copy_texts(copy, from)) return copy;
  wclpfre(copy);
  return nullptr;
}

int32_t wclpars(LibraryNameEntry *entry, void *bag, int32_t *count, vc_libopts **options) {
  // Handlers add to the count, so it has to start at zero. It stays zero when there is no current
  // token or the token is a semicolon.
  if (count) *count = 0;
  auto *stream = static_cast<LibraryOptionBag *>(bag);
  if (!stream || !stream->current || !options) return 0;
  StatementToken *token = stream->current;
  const int32_t length = token->text && token->length > 0 ? token->length : 0;
  if (length > 0 && token->text[0] == ';') return 0;
  const BagOptionRow *row = nullptr;
  const int32_t found = vabagopt_search(token->text, length, vclbagoptions, sizeof vclbagoptions, kBagRowBytes,
                                        hclbagoptions, sizeof hclbagoptions, kBagRowBytes, &row);
  // An unknown keyword is marked on its token and leaves *options as it was.
  if (found == RC_BAG_UNKNOWN) {
    token->error_mark = 1;
    return RC_LIB_UNKNOWN_OPTION;
  }
  if (found != 0 || !row || !row->handler) return RC_LIB_HOST_FAILURE;
  bool made = false;
  if (!*options) {
    auto *record = static_cast<vc_libopts *>(system_alloc(sizeof(vc_libopts)));
    auto *copy = record ? static_cast<vc_libopts *>(system_alloc(sizeof(vc_libopts))) : nullptr;
    // `copy` is also null when the first allocation failed, so this one test covers both; only a
    // lone record needs freeing.
    if (!copy) {
      if (record) system_free(record, sizeof *record);
      return RC_NOMEM;
    }
    record->copy = copy;
    if (entry) {
      memcpy(record->lib_name, entry->lib_name, 8);
      record->owner = entry->owner;
    }
    *options = record;
    made = true;
  }
  // Handlers increment the count without testing the pointer, so a local one serves callers that
  // pass null.
  int32_t local = 0;
  int32_t rc = row->handler(token, stream->source, row, nullptr, nullptr, count ? count : &local, *options);
  if (rc == RC_BAG_BAD_VALUE) rc = RC_LIB_BAD_OPTION_VALUE;
  // Only a record made by this call is thrown away on failure. One that already holds earlier
  // options survives a bad later option.
  if (rc != 0 && made) {
    wclpfre(*options);
    *options = nullptr;
    return rc;
  }
  // The refresh runs even after a failed option on an existing record, and a handler's error takes
  // precedence over a failed refresh.
  if (!refresh_copy(*options) && rc == 0) rc = RC_NOMEM;
  return rc;
}

int32_t wclpfre(vc_libopts *options) {
  if (!options) return 0;
  free_texts(options);
  // The recursion goes one level deep, because a copy's own `copy` pointer is kept null.
  if (options->copy) wclpfre(options->copy);
  system_free(options, sizeof *options);
  return 0;
}

}  // extern "C"
