// The options handed to the main image: the locations copied into the
// pass-through list, the record, and its debug listing.
#include <gtest/gtest.h>

#include "config_fixture.h"

namespace zyntest {
namespace {

using CoreHandover = ConfigFixture;

// The list is cleared again after the parse, so whatever is found later was put there by
// vyr_create_core_msg and not by the parse itself.
TEST_F(CoreHandover, LocationsWithValuesAreAdded) {
  clear_pass_through();
  parse("-MAPS /maps -SAMPLOC \"\" -ZYNHELP /help");
  clear_pass_through();
  void **record = static_cast<void **>(vyr_create_core_msg());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[0], ob.sub_block);
  std::vector<std::string> got = pass_through();
  EXPECT_NE(std::find(got.begin(), got.end(), "MAPS=/maps"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "ZYNHELP=/help"), got.end());
  // rfind with position 0 matches only at the start of the entry, so this rejects a HELPLOC entry
  // whatever its value.
  for (const std::string &g : got) EXPECT_NE(g.rfind("HELPLOC", 0), 0u) << "no value, no entry";
  for (PassThroughNode *n = ob.sub_block->pass_through_head; n; n = n->next) {
    EXPECT_EQ(n->source, kSourceConfigFile);
    EXPECT_EQ(n->option_id, 0u);
  }
  // The record is two pointers long, and the caller releases it with that same size.
  zyn::options::context_free(nullptr, record, 2 * sizeof(void *));
}

// A null value of length 0 still makes an entry, "NAME=", and the repeated name does not replace
// the first one.
TEST_F(CoreHandover, AddToCoreKeepsEveryEntryNewestFirst) {
  clear_pass_through();
  vyr_add_to_core("NAME", 4, "one", 3);
  vyr_add_to_core("NAME", 4, nullptr, 0);
  EXPECT_EQ(pass_through(), (std::vector<std::string>{"NAME=", "NAME=one"}));
}

TEST_F(CoreHandover, DebugListing) {
  clear_pass_through();
  // The 500-character value is there to exceed what the listing shows of one value.
  parse("-SSLPVTKEYPASS hunter2 -PRINTPS -150 -BLKSIZE 9007199254740992 -NOSETJMP -EDITCMD "
        "\"" + std::string(500, 'e') + "\"");
  parse("-HELPPORT 65535", kSourceEnvironment);
  parse("-UNKNOWNWORD=val", kSourceConfigFile);
  vyr_add_to_core("ADDED", 5, "v", 1);
  void **record = static_cast<void **>(vyr_create_core_msg());
  ex_core_msg(nullptr, record);
  std::vector<std::string> lines = queued();
  // Looks for the text inside any queued line, so neither the order of the lines nor the rest of a
  // line is checked.
  auto has = [&](const std::string &text) {
    for (const std::string &l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has(std::string(55, 'v')));
  EXPECT_TRUE(has("Unprocessed options passed to core."));
  EXPECT_TRUE(has("  config   \"ADDED\" = \"v\""));
  EXPECT_TRUE(has("  config   \"UNKNOWNWORD\" = \"val\""));
  EXPECT_TRUE(has("arglist->numopts1 = " + std::to_string(host.size())));
  EXPECT_TRUE(has("arglist->numopts2 = " + std::to_string(kPortableRows)));
  EXPECT_TRUE(has("  cmdline  BOX \"PRINTPS\" = -150")) << "negative integers keep their sign";
  EXPECT_TRUE(has("  cmdline  BOX \"BLKSIZE\" = 9007199254740992")) << "long values are not cut to 32 bits";
  EXPECT_TRUE(has("  unknown  BOX \"HELPPORT\" = 65535"));
  // NOSETJMP is listed under the positive name with the value OFF.
  EXPECT_TRUE(has("  cmdline  PKT \"SETJMP\" = OFF"));
  // The mask has eight characters while the password has seven, so the listing does not give away
  // its length.
  EXPECT_TRUE(has("  cmdline  BOX \"SSLPVTKEYPASS\" = \"xxxxxxxx\""));
  // The value keeps its opening quote, which counts towards the cut: 1 quote and 399 letters make
  // 400 characters before the dots.
  EXPECT_TRUE(has("\"EDITCMD\" = \"\"" + std::string(399, 'e') + "...\""));
  // STIMER is in none of the parsed strings, so it shows the shipped default.
  EXPECT_TRUE(has("  shipdflt PKT \"STIMER\" = ON"));
  EXPECT_TRUE(has(std::string(56, '^')));
  // Every line is searched, since the password must not slip out through another entry either.
  for (const std::string &l : lines) EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
  zyn::options::context_free(nullptr, record, 2 * sizeof(void *));
}

}  // namespace
}  // namespace zyntest
