// Member-open options (wcparse, wcpfre): BLKSIZE and PKT_DEBUG parsed from
// an option bag into a vc_memopts record.
#include <cstddef>

#include "bagopt_options.h"
#include "bagopt_tokens.h"
#include "libio_libraries.h"
#include "libio_services.h"
#include "rc_bagopt.h"
#include "rc_libio.h"
#include "system_storage.h"

using zyn::extio::system_alloc;
using zyn::extio::system_free;

extern "C" {

// Parses one option token per call against a keyword table and hands the matching row, with its
// field offset, to that row's handler together with a vc_memopts record. wcparse creates the
// record on the first accepted token and reuses it while the caller passes the same pointer back,
// so settings gather in one record. wcpfre releases it at the end.
#define MEMOPT(f) static_cast<int32_t>(offsetof(vc_memopts, f))
// Sorted by keyword, blank-extended. The host adds no member options.
const BagOptionRow vcbagoptions[4] = {
    {"BLK", 3, MEMOPT(blksize), 0, vcbagopt_blksize, nullptr},
    {"BLKSIZE", 7, MEMOPT(blksize), 0, vcbagopt_blksize, nullptr},
    {"BLKSZ", 5, MEMOPT(blksize), 0, vcbagopt_blksize, nullptr},
    {"PKT_DEBUG", 9, MEMOPT(pkt_debug), 0, vabagopt_dobool, nullptr},
};
#undef MEMOPT

int32_t wcparse(void *, void *, void *, LibraryOptionBag *bag, int32_t *status, vc_memopts **options) {
  if (status) *status = 0;
  if (!bag || !bag->current || !options) return 0;
  StatementToken *token = bag->current;
  const int32_t length = token->text && token->length > 0 ? token->length : 0;
  // A leading semicolon counts as success without an option, so *options can still be null after a
  // return of 0.
  if (length > 0 && token->text[0] == ';') return 0;
  const BagOptionRow *row = nullptr;
  const int32_t found =
      vabagopt_search(token->text, length, vcbagoptions, sizeof vcbagoptions, kBagRowBytes, nullptr, 0, kBagRowBytes, &row);
  if (found == RC_BAG_UNKNOWN) {
    token->error_mark = 1;
    return RC_LIB_UNKNOWN_OPTION;
  }
  if (found != 0 || !row || !row->handler) return RC_LIB_HOST_FAILURE;
  // A new record stays local until the handler succeeds, so a bad first value leaves *options
  // null. A record from an earlier call is passed on directly and is not freed on failure.
  vc_memopts *made = nullptr;
  if (!*options) {
    made = static_cast<vc_memopts *>(system_alloc(sizeof(vc_memopts)));
    if (!made) return RC_NOMEM;
  }
  int32_t local = 0;
  int32_t rc = row->handler(token, bag->source, row, nullptr, nullptr, status ? status : &local,
                            made ? made : *options);
  if (rc == RC_BAG_BAD_VALUE) rc = RC_LIB_BAD_OPTION_VALUE;
  if (rc != 0) {
    if (made) system_free(made, sizeof *made);
    return rc;
  }
  if (made) *options = made;
  return 0;
}

int32_t wcpfre(vc_memopts *options) {
  if (options) system_free(options, sizeof *options);
  return 0;
}

}  // extern "C"
