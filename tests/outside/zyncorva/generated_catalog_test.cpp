// The TRANTAB catalog the installation root ships, generated from the
// supervisor's Unicode pages: every pair entry agrees with the table the
// supervisor's builder makes from the "<short>UNIC" entries of the same
// catalog, and the UNIC entries hold the pages' code points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "main_services.h"
#include "options_message_vector.h"
#include "process.h"
#include "rc_util.h"
#include "scoped_env.h"
#include "util_transcoding.h"

namespace {

class GeneratedCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("ZYNCORVA_CATALOG", zyntest::root_dir() + "/misc/trantab.txt");
    void *vector[kMessageVectorSlots] = {};
    zyn::zyncorva::install_main_services(vector);
    catalog_ = static_cast<void **>(vector[kMvCatalog]);
  }

  // The two records of an entry named by two 4-character parts.
  bool entry(const char *first, const char *second, uint8_t *one, uint8_t *two) {
    char name[8];
    memcpy(name, first, 4);
    memcpy(name + 4, second, 4);
    void *e = nullptr;
    if (zyncorva_catalog_open(name, "TRANTAB ", &e) != 0) return false;
    bool ok = zyncorva_catalog_read(e, one, 256) == 0 && zyncorva_catalog_read(e, two, 256) == 0;
    zyncorva_catalog_close(e);
    return ok;
  }

  zyntest::ScopedEnv env_;
  void **catalog_ = nullptr;
};

TEST_F(GeneratedCatalog, PairEntriesAgreeWithTheSupervisorsBuilder) {
  const struct {
    int32_t from, to;
  } pairs[] = {{29, 62}, {62, 29}, {28, 62}, {78, 62}, {110, 62}, {170, 62}, {115, 62},
               {33, 61}, {49, 61}, {30, 60}, {90, 60}, {35, 63}, {37, 64}, {36, 65}, {34, 66}};
  for (const auto &p : pairs) {
    const char *f = wztx_einfo[p.from].short_name, *t = wztx_einfo[p.to].short_name;
    uint8_t forward[256], backward[256], built[256];
    ASSERT_TRUE(entry(f, t, forward, backward)) << std::string(f, 4) << std::string(t, 4);
    ASSERT_EQ(__maketran(catalog_, built, p.from, p.to), 0) << p.from << " to " << p.to;
    EXPECT_EQ(0, memcmp(built, forward, 256)) << p.from << " to " << p.to;
    ASSERT_EQ(__maketran(catalog_, built, p.to, p.from), 0);
    EXPECT_EQ(0, memcmp(built, backward, 256)) << p.to << " to " << p.from;
  }
}

TEST_F(GeneratedCatalog, UnicodeEntriesHoldThePagesCodePoints) {
  uint8_t high[256], low[256];
  ASSERT_TRUE(entry("lat1", "UNIC", high, low));
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(high[b], 0) << b;
    EXPECT_EQ(low[b], b) << b;
  }
  ASSERT_TRUE(entry("wlt1", "UNIC", high, low));
  EXPECT_EQ(high[0x80] << 8 | low[0x80], 0x20AC) << "the euro sign";
  ASSERT_TRUE(entry("e037", "UNIC", high, low));
  EXPECT_EQ(high[0xC1] << 8 | low[0xC1], 'A');
  EXPECT_EQ(high[0x25] << 8 | low[0x25], 0x0A) << "EBCDIC 037 keeps line feed at 0x25";
  ASSERT_TRUE(entry("eous", "UNIC", high, low));
  EXPECT_EQ(high[0x15] << 8 | low[0x15], 0x0A) << "its open-system variant at 0x15";
  // Pages without tables have no entry.
  EXPECT_FALSE(entry("e425", "UNIC", high, low));
  ASSERT_TRUE(entry("aheb", "UNIC", high, low));
  EXPECT_EQ(high[0xE0] << 8 | low[0xE0], 0x05D0) << "Macintosh Hebrew's alef";
}

}  // namespace
