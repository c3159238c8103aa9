// The return-code helpers: set and number fields, the error bit, and the
// comparison under the mask that ignores bits 22 to 30.
#include <gtest/gtest.h>

#include "rc_common.h"
#include "rc_kernel.h"
#include "rc_nls.h"
#include "rc_options.h"
#include "rc_security.h"
#include "rc_supervisor.h"

namespace {

TEST(ReturnCodes, FieldsOfCodesFromSeveralSets) {
  struct Row {
    rc_t code;
    uint32_t set, number;
    bool error;
  } rows[] = {
      {RC_NOMEM, 1, 3, true},
      {RC_NO_SUBSTITUTION, 1, 1, false},
      {RC_OPTION_REPLACED, 12, 24, false},
      {RC_START_MSGFILE, 14, 25, true},
      {TK_E_LOCALENAME, 2040, 701, true},
      {NLS_S_DEFAULT_LOCALE, 2045, 29, true},
      {SEC_E_ACCOUNT, 2042, 71, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(r.set, rc_set(r.code));
    EXPECT_EQ(r.number, rc_number(r.code));
    EXPECT_EQ(r.error, rc_is_error(r.code));
  }
}

TEST(ReturnCodes, ComparisonIgnoresBitsTwentyTwoToThirty) {
  const rc_t history = static_cast<rc_t>(static_cast<uint32_t>(RC_NOMEM) | 0x40000000u);  // bit 30
  const rc_t bit22 = static_cast<rc_t>(static_cast<uint32_t>(SEC_E_REFUSED) & ~0x00400000u);
  EXPECT_TRUE(rc_same(history, RC_NOMEM));
  EXPECT_TRUE(rc_same(bit22, SEC_E_REFUSED));
  EXPECT_FALSE(rc_same(RC_NOMEM, RC_CHAIN_REMAINDER));
  // The error bit is part of the comparison: a warning never equals an error.
  EXPECT_FALSE(rc_same(RC_NO_SUBSTITUTION, static_cast<rc_t>(0x80000801u)));
}

}  // namespace
