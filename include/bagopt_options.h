// Bag option tables: the keyword lists that file, printer, library and
// member requests carry are parsed against sorted tables of 40-byte rows,
// each naming a handler that reads the keyword's value from the token
// stream of the main image's tokenizer and stores it in the caller's
// options record. The rows, the handler contract and the handlers are a
// binary interface: modules build tables of their own with them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_pool.h"
#include "options_message_vector.h"
#include "rc_bagopt.h"
#include "rc_common.h"

extern "C" {

struct BagOptionRow;

// (keyword token, token source, row, log handle (unused), pool (lists only),
// token count in/out, options record) -> 0, RC_BAG_BAD_VALUE or RC_NOMEM.
using BagHandler = int32_t (*)(StatementToken *keyword, void *source, const BagOptionRow *row, void *log,
                               MemoryPool *pool, int32_t *count, void *record);

// One row; a table is sorted by name in blank-extended byte order. Tables
// may use longer rows: the search is given the row size.
struct BagOptionRow {
  const char *name;      // upper case
  int32_t name_length;
  int32_t field_offset;  // of the value in the options record
  int64_t parameter;     // a number or an address, by handler
  BagHandler handler;
  BagHandler second;     // 0 in every table of the system
};
static_assert(sizeof(BagOptionRow) == 40 && offsetof(BagOptionRow, field_offset) == 12 &&
              offsetof(BagOptionRow, parameter) == 16 && offsetof(BagOptionRow, handler) == 24);
constexpr int64_t kBagRowBytes = 40;

// Choice lists end with an entry whose text is null.
struct BagChoice {
  const char *text;
  int32_t value;
  int32_t pad;
};
static_assert(sizeof(BagChoice) == 16);

// Parameters of the numeric and list handlers.
struct BagLimits {
  int64_t minimum;
  int64_t maximum;
};
struct BagListLimits {
  int64_t item_length;  // 0: any
  int64_t item_count;
};

// Nodes of `vabagopt_dolist`, and their texts, come from the caller's pool.
struct BagListNode {
  BagListNode *next;
  char *text;  // length bytes and a terminator; a number holds its 8-byte double
  int32_t length;
  int32_t kind;
};
static_assert(sizeof(BagListNode) == 24 && offsetof(BagListNode, length) == 16);
constexpr int32_t kBagNodeWord = 2;    // a word, or name=value
constexpr int32_t kBagNodeNumber = 3;
constexpr int32_t kBagNodeString = 4;  // a quoted string or a piece of one

// Finds the row of a keyword in table 1, else in table 2 (sizes in bytes).
int32_t vabagopt_search(const char *keyword, int32_t length, const void *table1, int64_t size1, int64_t row1,
                        const void *table2, int64_t size2, int64_t row2, const BagOptionRow **row);

#define ZYN_BAG_HANDLER(name)                                                                                   \
  int32_t name(StatementToken *keyword, void *source, const BagOptionRow *row, void *log, MemoryPool *pool, \
               int32_t *count, void *record)
ZYN_BAG_HANDLER(vabagopt_donumeric);
ZYN_BAG_HANDLER(vabagopt_do_lnumeric);
ZYN_BAG_HANDLER(vabagopt_dobool);
ZYN_BAG_HANDLER(vabagopt_dobooly);
ZYN_BAG_HANDLER(vabagopt_doflag);
ZYN_BAG_HANDLER(vabagopt_do_lflag);
ZYN_BAG_HANDLER(vabagopt_do2flags);
ZYN_BAG_HANDLER(vabagopt_dostring);
ZYN_BAG_HANDLER(vabagopt_dostring_ptr);
ZYN_BAG_HANDLER(vabagopt_doxor_choice);
ZYN_BAG_HANDLER(vabagopt_dochoice);
ZYN_BAG_HANDLER(vabagopt_dointabbrev);
ZYN_BAG_HANDLER(vabagopt_dolist);
#undef ZYN_BAG_HANDLER

}  // extern "C"
