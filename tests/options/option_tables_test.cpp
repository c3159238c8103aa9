// The option tables as generated: row and type counts, the lookup's sort
// order, the fixed numbers the tables must keep, the callback rows, and the
// lookup by name and by number with its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "options_services.h"

namespace zyntest {
namespace {

struct Table {
  const char *what;
  const OptionRow *rows;
  int32_t count;
  uint32_t tag;
  int32_t types[4];  // character, integer, boolean, long
  int32_t aliases;
};
// The order matters: the map test picks entries 0, 1 and 2 by position, and lookup by name
// searches host, portable, core. Aliases are included in the type counts, so each set of four adds
// up to the table's rows, for the host 72 + 11 + 18 + 1 = 102.
const Table kTables[] = {
    {"host", box_opt_table, kHostRows, kTagHost, {72, 11, 18, 1}, 0},
    {"portable", pkt_opt_table, kPortableRows, kTagPortable, {36, 1, 13, 5}, 1},
    {"core", cortable, kCoreRows, kTagCore, {146, 61, 138, 12}, 53},
};

std::string name_of(const OptionRow &r) { return std::string(r.name, static_cast<size_t>(r.name_length)); }

TEST(OptionTables, CountsTypesAndOrder) {
  for (const Table &t : kTables) {
    SCOPED_TRACE(t.what);
    int32_t types[4] = {}, aliases = 0;
    for (int32_t i = 0; i < t.count; ++i) {
      const OptionRow &r = t.rows[i];
      // name_of relies on the stored length, so it is checked against the terminator before the
      // name is compared.
      ASSERT_EQ(static_cast<int32_t>(strlen(r.name)), r.name_length);
      uint32_t type = r.flags & OPTF_TYPE;
      // Exactly one type bit may be set; a combination such as 3 fails here and never reaches the
      // count below.
      ASSERT_TRUE(type == 1 || type == 2 || type == 4 || type == 8) << r.name;
      ++types[type == 1 ? 0 : type == 2 ? 1 : type == 4 ? 2 : 3];
      if (r.flags & OPTF_ALIAS) {
        ++aliases;
        EXPECT_EQ(r.number_pair[0], 0) << r.name;
        // The target must not be an alias itself, so resolving an alias takes a single step.
        const OptionRow &target = t.rows[r.alias_target & kRowMask];
        EXPECT_FALSE(target.flags & OPTF_ALIAS) << r.name;
        EXPECT_EQ(target.flags & OPTF_TYPE, type) << r.name << " takes its target's type";
      }
      // Strictly ascending order also rules out duplicate names, which a binary search could not
      // tell apart.
      if (i > 0) {
        EXPECT_LT(name_of(t.rows[i - 1]), name_of(r)) << "binary search order";
      }
      // Comparing the two conditions checks both directions: enum values without the flag fail,
      // and so does the flag without values.
      EXPECT_EQ(r.enum_count > 0, (r.flags & OPTF_ENUM) != 0) << r.name;
    }
    EXPECT_EQ(types[0], t.types[0]);
    EXPECT_EQ(types[1], t.types[1]);
    EXPECT_EQ(types[2], t.types[2]);
    EXPECT_EQ(types[3], t.types[3]);
    EXPECT_EQ(aliases, t.aliases);
  }
  // "_" sorts after the capital letters, which is why this row can close the table without
  // breaking the search order.
  EXPECT_STREQ(cortable[kCoreRows - 1].name, "_LAST_");
  EXPECT_STREQ(cortable[kCoreRows - 1].default_text, "_NULL_");
}

// Every map entry leads back to a row carrying that number, and every
// numbered row is reached through its map.
TEST(OptionTables, MapsAreTheInverseOfTheFixedNumbers) {
  struct Map {
    const Table &table;
    const uint32_t *entries;
    int32_t size;
  };
  const Map maps[] = {{kTables[0], box_f2vtable, kHostMapSize},
                      {kTables[1], pkt_f2vtable, kPortableMapSize},
                      {kTables[2], cor_f2vtable, kCoreMapSize}};
  for (const Map &m : maps) {
    SCOPED_TRACE(m.table.what);
    int32_t live = 0;
    for (int32_t n = 0; n < m.size; ++n) {
      if (m.entries[n] == 0) continue;
      ++live;
      ASSERT_EQ(m.entries[n] & kTagMask, m.table.tag);
      const OptionRow &r = m.table.rows[m.entries[n] & kRowMask];
      // A portable row shared with the core carries the core's number, so it cannot match its own
      // map index: MAPS sits at portable 25 but holds core 160. Such rows are checked for their
      // tag only.
      if ((r.fixed_number & kTagMask) == m.table.tag) {
        EXPECT_EQ(r.fixed_number & kRowMask, static_cast<uint32_t>(n));
      }
    }
    EXPECT_EQ(live, m.table.count) << "every row has a number";
  }
}

TEST(OptionTables, FixedNumbersThePartsGive) {
  struct Fixed {
    uint32_t tag;
    int32_t number;
    const char *row;
  };
  const Fixed fixed[] = {
      {kTagHost, 0, "APPEND"},      {kTagHost, 4, "VYB"},           {kTagHost, 18, "DBCSLANG"},
      {kTagHost, 76, "ZYNINFG"},    {kTagHost, 92, "SSLPVTKEYPASS"}, {kTagHost, 114, "HELPPORT"},
      {kTagPortable, 0, "ABORT"},   {kTagPortable, 25, "MAPS"},     {kTagPortable, 37, "SAMPLOC"},
      {kTagPortable, 38, "ZYNAUTOS"}, {kTagPortable, 39, "ZYNHELP"}, {kTagPortable, 71, "AUTHPD"},
      {kTagCore, 160, "MAPS"},      {kTagCore, 256, "SAMPLOC"},     {kTagCore, 257, "ZYNAUTOS"},
      {kTagCore, 260, "ZYNHELP"},
  };
  for (const Fixed &f : fixed) {
    // With a null name the second argument is the option number, and the tag passed in selects the
    // table to search.
    uint32_t tag = f.tag;
    int32_t index = vyr_get_option_index(nullptr, f.number, &tag);
    ASSERT_GE(index, 0) << f.row;
    // An index means nothing without its tag, since each table counts its rows from 0.
    const OptionRow *rows = f.tag == kTagHost ? box_opt_table : f.tag == kTagPortable ? pkt_opt_table : cortable;
    EXPECT_STREQ(rows[index].name, f.row) << f.number;
    EXPECT_EQ(tag, f.tag);
  }
  // The four portable rows the core also has carry the core's numbers.
  const char *shared[] = {"MAPS", "SAMPLOC", "ZYNAUTOS", "ZYNHELP"};
  const uint32_t core_numbers[] = {160, 256, 257, 260};
  // The name is found in the portable table because that is searched before the core, yet the
  // number stored in the row is the core's.
  for (int k = 0; k < 4; ++k) {
    uint32_t tag = 0;
    int32_t index = vyr_get_option_index(shared[k], static_cast<int32_t>(strlen(shared[k])), &tag);
    ASSERT_EQ(tag, kTagPortable);
    EXPECT_EQ(pkt_opt_table[index].fixed_number, kTagCore | core_numbers[k]) << shared[k];
  }
  // Retired host and portable numbers map to 0.
  for (int32_t n : {11, 12, 27, 38, 39, 40, 67, 69, 70, 80, 97, 98, 99, 115}) EXPECT_EQ(box_f2vtable[n], 0u) << n;
  // Retirement is per table: 38 and 39 are unused for the host, but in the portable table they are
  // ZYNAUTOS and ZYNHELP.
  for (int32_t n : {6, 8, 10, 12, 16, 17, 18, 19, 36, 50, 60, 72}) EXPECT_EQ(pkt_f2vtable[n], 0u) << n;
}

// A plain scan that does not depend on the lookup under test or on the sort order. It gives null
// for an unknown name, and callers mostly use the result unchecked, so the name must exist.
const OptionRow *find(const OptionRow *rows, int32_t count, const char *name) {
  for (int32_t i = 0; i < count; ++i)
    if (strcmp(rows[i].name, name) == 0) return &rows[i];
  return nullptr;
}

TEST(OptionTables, TellingRowsAndFlags) {
  const OptionRow *r = find(box_opt_table, kHostRows, "HELPPORT");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->flags & OPTF_TYPE, OPTF_LONG);
  EXPECT_EQ(r->maximum, 65535);
  r = find(box_opt_table, kHostRows, "PRINTPS");
  EXPECT_EQ(r->minimum, -200);
  EXPECT_EQ(r->maximum, 5000);
  r = find(box_opt_table, kHostRows, "DBCSLANG");
  EXPECT_STREQ(r->default_text, "NONE");
  EXPECT_EQ(r->default_value, 4);
  EXPECT_EQ(r->enum_count, 10);
  EXPECT_TRUE(r->flags & OPTF_STRIP_QUOTES);
  EXPECT_TRUE(r->flags & OPTF_NORMALISE);
  r = find(pkt_opt_table, kPortableRows, "MINSTACK");
  EXPECT_EQ(r->minimum, 16384);
  EXPECT_EQ(r->default_value, 65536);
  r = find(pkt_opt_table, kPortableRows, "LOG");
  // Compared with the whole mask because both flags are required; a plain truth test would pass
  // with just one of them.
  EXPECT_EQ(r->flags & (OPTF_PASS_THROUGH | OPTF_NO_FORM), OPTF_PASS_THROUGH | OPTF_NO_FORM);
  r = find(cortable, kCoreRows, "COLUMNS");
  EXPECT_EQ(r->default_value, 80);
  EXPECT_EQ(r->maximum, 150);
  for (const char *name : {"DOCINDEX", "DOCTOC", "DQUOTE", "HELPENV", "PROBSIG", "PROC", "SAMPLOC"})
    EXPECT_TRUE(find(cortable, kCoreRows, name)->flags & OPTF_IGNORE) << name;
  for (const OptionRow *p : {find(box_opt_table, kHostRows, "SSLPVTKEYPASS"), find(cortable, kCoreRows, "EMAILPW"),
                             find(cortable, kCoreRows, "METAPASS")})
    EXPECT_TRUE(p->flags & OPTF_PASSWORD) << p->name;
  // Counts rows, not flags: a row with both bits would add 1.
  int32_t warn_or_refuse = 0;
  for (const Table &t : kTables)
    for (int32_t i = 0; i < t.count; ++i) warn_or_refuse += (t.rows[i].flags & (OPTF_WARN | OPTF_REFUSE)) != 0;
  EXPECT_EQ(warn_or_refuse, 0) << "no shipped row warns or refuses";
}

TEST(OptionTables, XtoolkitRowsAndDefaults) {
  EXPECT_STREQ(zynOptionTable[0].option, "+rv");
  // A row of kind 4 has no resource name, so code walking this table must expect a null there.
  EXPECT_EQ(zynOptionTable[22].resource, nullptr);
  EXPECT_EQ(zynOptionTable[22].kind, 4);
  EXPECT_STREQ(zynOptionTable[23].resource, ".sessionID");
  EXPECT_STREQ(vyr_defaults[0], "-STIMER ON -TERMINAL");
  EXPECT_STREQ(vyr_defaults[1], "-NOBOOTSTRAP -NODMSBATCH -NOMSGCASE -MSGOPEN -XCMD");
  EXPECT_STREQ(vyr_defaults[2], "");
}

struct Lookup {
  const char *name;
  uint32_t tag;     // expected, 0 when not found
  const char *row;  // expected row name
};
TEST(OptionLookup, ByName) {
  // A leading "$" is dropped, but "$" alone finds nothing. Names must match whole and in capitals,
  // so "ECH", "ECHOX" and "work" fail. An alias answers with its target: AUTHPD by name gives
  // AUTHPROVIDERDOMAIN, although portable number 71 gives the AUTHPD row itself.
  const Lookup cases[] = {
      {"$WORK", kTagHost, "WORK"},          {"WORK", kTagHost, "WORK"},
      {"MAPS", kTagPortable, "MAPS"},       {"AUTHPD", kTagPortable, "AUTHPROVIDERDOMAIN"},
      {"CENTRE", kTagCore, "CENTER"},       {"CGOPT", kTagCore, "CGOPTIMIZE"},
      {"ECH", 0, nullptr},                  {"ECHOX", 0, nullptr},
      {"ECHO", kTagHost, "ECHO"},           {"_LAST_", kTagCore, "_LAST_"},
      {"A", 0, nullptr},                    {"$", 0, nullptr},
      {"ZZZZZZZZZZZZZZZZZZ", 0, nullptr},   {"work", 0, nullptr},
  };
  for (const Lookup &c : cases) {
    // Preset to a value that is no expected tag, which shows that a failed lookup really stores 0.
    uint32_t tag = 0x7777;
    int32_t index = vyr_get_option_index(c.name, static_cast<int32_t>(strlen(c.name)), &tag);
    EXPECT_EQ(tag, c.tag) << c.name;
    if (!c.row) {
      EXPECT_EQ(index, -1) << c.name;
      continue;
    }
    const OptionRow *rows = c.tag == kTagHost ? box_opt_table : c.tag == kTagPortable ? pkt_opt_table : cortable;
    ASSERT_GE(index, 0) << c.name;
    EXPECT_STREQ(rows[index].name, c.row) << c.name;
  }
  // Every row of every table is found by its own name (the search order is
  // host, portable, core, so only rows no earlier table has).
  for (const Table &t : kTables)
    for (int32_t i = 0; i < t.count; ++i) {
      uint32_t tag = 0;
      int32_t index = vyr_get_option_index(t.rows[i].name, t.rows[i].name_length, &tag);
      ASSERT_GE(index, 0) << t.rows[i].name;
      // The index is compared only when the row's own table answered and the row is no alias. For
      // the core's MAPS the portable table answers first, so there only a successful lookup is
      // required.
      if (tag == t.tag && !(t.rows[i].flags & OPTF_ALIAS)) {
        EXPECT_EQ(index, i) << t.rows[i].name;
      }
    }
}

TEST(OptionLookup, ByNumberRefusesNumbersBeyondTheMap) {
  uint32_t tag = kTagHost;
  EXPECT_EQ(vyr_get_option_index(nullptr, 18, &tag), static_cast<int32_t>(box_f2vtable[18] & kRowMask));
  EXPECT_EQ(tag, kTagHost);
  // The empty map entry is masked to row 0 instead of being refused, so a caller cannot tell a
  // retired number from row 0 by the result and has to know that the number is in use.
  EXPECT_EQ(vyr_get_option_index(nullptr, 11, &tag), 0) << "a retired number answers row 0";
  // The map size is the first number past the end, so this pins the exact bound.
  EXPECT_EQ(vyr_get_option_index(nullptr, kHostMapSize, &tag), -1);
  tag = kTagPortable;
  EXPECT_EQ(vyr_get_option_index(nullptr, kPortableMapSize, &tag), -1);
  // Set once for the three calls that follow, so the last one counts on a refusal leaving the tag
  // unchanged.
  tag = kTagCore;
  EXPECT_EQ(vyr_get_option_index(nullptr, kCoreMapSize, &tag), -1);
  EXPECT_EQ(vyr_get_option_index(nullptr, 4095, &tag), -1);
  EXPECT_GE(vyr_get_option_index(nullptr, kCoreMapSize - 15, &tag), 0);
}

}  // namespace
}  // namespace zyntest
