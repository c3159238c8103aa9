// The table of host debug statements and the engine that runs one.
#pragma once
#include <cstdint>
#include "rc_common.h"

namespace zyn::options {

using StatementHandler = int32_t (*)(int32_t count, char **words, char *text, int32_t length);

constexpr int32_t kStatementJoinedText = 1;  // the handler also wants the joined text
constexpr int32_t kStatementNoWords = 2;     // the handler wants no words at all

struct StatementRow {
  const char *name;
  int32_t name_length;
  StatementHandler handler;
  int32_t flags;
};

constexpr int32_t kStatementRows = 5;
extern const StatementRow vystmt_handlers[kStatementRows];

// Recognises the statement's first token in `table` (blank-extended, case
// as written), collects the statement and calls the row's handler.
int32_t run_statement(const StatementRow *table, int32_t rows, void *handle);

}  // namespace zyn::options
