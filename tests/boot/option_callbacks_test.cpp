// The option callback tables the supervisor hands to the option engine:
// rows point at the real routines, through adapters where a routine takes
// the value itself, and every table row index is the option's own.
#include <gtest/gtest.h>

#include <cstring>

#include "options_services.h"

namespace zyntest {
namespace {

// Rows are found by option name, not by position, so reordering either callback table does not
// break these checks.
TEST(OptionTables, CallbackRowsPointAtTheirRoutines) {
  // Callback rows hold no name, so each is matched through the option row its row_index selects.
  // The match is exact and case-sensitive, the first hit wins, and an absent option gives null.
  auto row = [](const OptionCallbackRow *rows, int32_t n, const OptionRow *table, const char *name) {
    for (int32_t k = 0; k < n; ++k)
      if (strcmp(table[rows[k].row_index].name, name) == 0) return &rows[k];
    return static_cast<const OptionCallbackRow *>(nullptr);
  };
  const OptionCallbackRow *c = row(box_cb_routines, kHostCallbackRows, box_opt_table, "FSDEVICE");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->parse, &vyr_many_args);
  c = row(box_cb_routines, kHostCallbackRows, box_opt_table, "MAXMEMQUERY");
  EXPECT_EQ(c->notify, &zyn::options::adapted_vmo_query);
  c = row(pkt_cb_routines, kPortableCallbackRows, pkt_opt_table, "MEMSIZE");
  EXPECT_EQ(c->validate, &zyn::options::adapted_vmo_size);
  c = row(pkt_cb_routines, kPortableCallbackRows, pkt_opt_table, "PROCLEAVE");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->validate, &zyn::options::adapted_vmo_procleave);
  c = row(pkt_cb_routines, kPortableCallbackRows, pkt_opt_table, "SYSLEAVE");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->validate, &zyn::options::adapted_vmo_sysleave);
  c = row(pkt_cb_routines, kPortableCallbackRows, pkt_opt_table, "WMDEBUG");
  EXPECT_EQ(c->parse, &vyr_many_args);
  EXPECT_EQ(c->notify, &zyn::options::adapted_vmo_wmdebug);
  c = row(pkt_cb_routines, kPortableCallbackRows, pkt_opt_table, "AUTHPD");
  ASSERT_TRUE(c);
  // AUTHPD must have a row, yet with all three routines null: the assertion above separates this
  // from having no row.
  EXPECT_FALSE(c->parse || c->validate || c->notify);
  // The arrays decay to pointers in this list and lose their length, so comparing addresses picks
  // the row count.
  for (const OptionCallbackRow *rows : {box_cb_routines, pkt_cb_routines})
    for (int32_t k = 0; k < (rows == box_cb_routines ? kHostCallbackRows : kPortableCallbackRows); ++k)
      EXPECT_EQ(rows[k].spare_routine, nullptr);
}

// The lookup in the test above indexes the option table with row_index unchecked, so a value
// outside 0 to count - 1 would read beyond it.
TEST(OptionTables, CallbackRowsNameRowsOfTheirTable) {
  for (int32_t k = 0; k < kHostCallbackRows; ++k) {
    ASSERT_GE(box_cb_routines[k].row_index, 0);
    ASSERT_LT(box_cb_routines[k].row_index, kHostRows);
  }
  // These rows index pkt_opt_table, so their limit is kPortableRows.
  for (int32_t k = 0; k < kPortableCallbackRows; ++k) {
    ASSERT_GE(pkt_cb_routines[k].row_index, 0);
    ASSERT_LT(pkt_cb_routines[k].row_index, kPortableRows);
  }
}

}  // namespace
}  // namespace zyntest
