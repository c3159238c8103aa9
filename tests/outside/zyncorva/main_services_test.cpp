// The main image's registry and TRANTAB catalog: values of any size read
// in buffers sized from the reported size, missing keys, values and
// entries, damaged catalog records, and the vector words the encoding
// services find them in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_services.h"
#include "options_message_vector.h"
#include "rc_util.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace {

// Byte i is (i * 7 + seed) & 0xFF, written as two uppercase digits, so a record is 512 characters
// long. With seed 2, byte 1 is 9 and stands as "09" at characters 2 and 3. Records of the
// different small seeds used here differ in every byte, so one byte read back tells which record
// was delivered.
std::string hex_record(int seed) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 256; ++i) {
    int b = (i * 7 + seed) & 0xFF;
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

class MainServices : public ::testing::Test {
 protected:
  void SetUp() override {
    // 100003 characters; the "end" is lost if a reader cuts the value at a fixed buffer.
    long_value_ = std::string(100000, 'x') + "end";
    // Section names come in both letter cases and lines end in CRLF or LF. The commented Tranopt
    // stands before the live one, so a reader that overlooks the # returns the wrong value, and
    // Euro under two sections shows whether the section is honoured.
    registry_ = scratch_.write("registry.txt",
                               "# comment\r\n"
                               "[CORE\\LSW\\ENCODE]\r\n"
                               "Euro=80\r\n"
                               "[core\\lsw\\init]\n"
                               "Eoption=on\n"
                               "#Tranopt=(commented)\n"
                               "Tranopt=(lat1wlt1, wlt1lat1)\n"
                               "Empty=\n"
                               "Equals=a=b\n"
                               "Long=" + long_value_ + "\n"
                               "[OTHER]\n"
                               "Euro=99\n");
    // substr(2) drops one byte, leaving 510 digits in BADSECND's second record. The "G" at
    // character 10 spoils byte 5 of BADDIGIT's first record, and ONERECRD has no second record at
    // all.
    catalog_ = scratch_.write("trantab.txt",
                              "# catalog\n"
                              "LAT1UNIC TRANTAB " + hex_record(0) + " " + hex_record(1) + "\n"
                              "lat1wlt1 trantab " + hex_record(2) + " " + hex_record(3) + "\n"
                              "lat1wlt1 OTHER " + hex_record(9) + " " + hex_record(9) + "\n"
                              "BADSECND TRANTAB " + hex_record(4) + " " + hex_record(5).substr(2) + "\n"
                              "BADDIGIT TRANTAB " + hex_record(4).replace(10, 1, "G") + " " + hex_record(5) + "\n"
                              "ONERECRD TRANTAB " + hex_record(6) + "\n");
    env_.set("ZYNCORVA_REGISTRY", registry_);
    env_.set("ZYNCORVA_CATALOG", catalog_);
  }

  // A value read as the encoding services read it: size first, then a
  // buffer of that size.
  int32_t read(const char *key, const char *value, std::string *out) {
    void *handle = nullptr;
    int32_t rc = zyncorva_registry_open(key, &handle);
    if (rc != 0) return rc;
    int64_t size = -1;
    rc = zyncorva_registry_query(handle, value, &size);
    // The output text is assigned only after a successful query, so a missing value leaves the
    // caller's string empty, as the tables expect.
    if (rc == 0) {
      // One byte more than the reported size holds a '#' that the read must leave alone.
      std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
      // Goes in as the room in the buffer and comes back as the value's size.
      int64_t got = size;
      rc = zyncorva_registry_read(handle, value, buffer.data(), &got);
      EXPECT_EQ(got, size);
      EXPECT_EQ(buffer[static_cast<size_t>(size)], '#') << "nothing beyond the reported size";
      out->assign(buffer.data(), static_cast<size_t>(got));
    }
    // Reached after a failed query too; only a failed open returns earlier, with no handle to
    // close.
    zyncorva_registry_close(handle);
    return rc;
  }

  // Members are destroyed in reverse order, so env_ goes before the directory its variables point
  // into.
  zyntest::ScratchDir scratch_;
  zyntest::ScopedEnv env_;
  std::string registry_, catalog_, long_value_;
};

TEST_F(MainServices, RegistryValues) {
  // Keys and value names match in any letter case but only whole: "Eopt" is not Eoption, and
  // neither a parent key nor a deeper one stands in for the key itself. An empty value is found,
  // with rc 0, unlike a missing one. Only the first '=' splits a line, so Equals gives "a=b".
  const struct {
    const char *key, *value;
    rc_t rc;
    std::string text;
  } cases[] = {
      {"CORE\\LSW\\ENCODE", "Euro", 0, "80"},
      {"CORE\\LSW\\INIT", "Eoption", 0, "on"},
      {"CORE\\LSW\\INIT", "TRANOPT", 0, "(lat1wlt1, wlt1lat1)"},
      {"Core\\Lsw\\Init", "Empty", 0, ""},
      {"CORE\\LSW\\INIT", "Equals", 0, "a=b"},
      {"OTHER", "Euro", 0, "99"},
      {"CORE\\LSW\\INIT", "Euro", WZ_NO_SUCH_NAME, ""},
      {"CORE\\LSW\\INIT", "Eopt", WZ_NO_SUCH_NAME, ""},
      {"CORE\\LSW", "Euro", WZ_NO_SUCH_NAME, ""},
      {"CORE\\LSW\\ENCODE\\MORE", "Euro", WZ_NO_SUCH_NAME, ""},
  };
  for (const auto &c : cases) {
    std::string text;
    EXPECT_EQ(read(c.key, c.value, &text), c.rc) << c.key << " " << c.value;
    EXPECT_EQ(text, c.text) << c.key << " " << c.value;
  }
  std::string text;
  ASSERT_EQ(read("CORE\\LSW\\INIT", "Long", &text), 0);
  EXPECT_EQ(text, long_value_);
}

TEST_F(MainServices, RegistryReadIntoTooSmallABuffer) {
  void *handle = nullptr;
  ASSERT_EQ(zyncorva_registry_open("CORE\\LSW\\INIT", &handle), 0);
  char buffer[8] = "#######";
  // The value has 20 characters, so 19 is one short. The negative rooms must be compared as signed
  // numbers: taken as unsigned they would look huge, and the 8-byte buffer would be overrun.
  for (int64_t room : {int64_t{0}, int64_t{19}, int64_t{-1}, INT64_MIN}) {
    int64_t size = room;
    EXPECT_EQ(zyncorva_registry_read(handle, "Tranopt", buffer, &size), WZ_TARGET_TOO_SMALL) << room;
    EXPECT_EQ(size, 20) << "the full size comes back";
  }
  EXPECT_STREQ(buffer, "#######") << "nothing written";
  EXPECT_EQ(zyncorva_registry_close(handle), 0);
  EXPECT_EQ(zyncorva_registry_close(nullptr), 0);
}

TEST_F(MainServices, RegistryWithoutItsFileOrHandle) {
  // Starts non-null, so the null seen below was stored by the failed open.
  void *handle = &handle;
  // SetUp already named a good file; the open has to follow the variable's present value for this
  // to fail.
  env_.set("ZYNCORVA_REGISTRY", scratch_ / "missing.txt");
  EXPECT_EQ(zyncorva_registry_open("CORE\\LSW\\INIT", &handle), WZ_NO_SUCH_NAME);
  EXPECT_EQ(handle, nullptr);
  int64_t size = 0;
  EXPECT_EQ(zyncorva_registry_query(nullptr, "Euro", &size), WZ_NO_SUCH_NAME);
  EXPECT_EQ(zyncorva_registry_read(nullptr, "Euro", nullptr, &size), WZ_NO_SUCH_NAME);
  EXPECT_EQ(zyncorva_registry_open(nullptr, &handle), WZ_NO_SUCH_NAME);
}

TEST_F(MainServices, CatalogEntries) {
  uint8_t first[256], second[256], third[256];
  void *entry = nullptr;
  ASSERT_EQ(zyncorva_catalog_open("lat1UNIC", "TRANTAB ", &entry), 0);
  ASSERT_NE(entry, nullptr);
  // The refusal must not use up the record: the next read still has to deliver the first one, with
  // seed 0.
  EXPECT_EQ(zyncorva_catalog_read(entry, first, 255), WZ_TARGET_TOO_SMALL) << "a short buffer takes nothing";
  EXPECT_EQ(zyncorva_catalog_read(entry, first, 256), 0);
  // Room for more than one record still yields a single record of 256 bytes.
  EXPECT_EQ(zyncorva_catalog_read(entry, second, 512), 0);
  EXPECT_EQ(zyncorva_catalog_read(entry, third, 256), WZ_NO_SUCH_NAME) << "two records only";
  EXPECT_EQ(zyncorva_catalog_close(entry), 0);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(first[i], (i * 7) & 0xFF);
    ASSERT_EQ(second[i], (i * 7 + 1) & 0xFF);
  }
  // The type is part of the name: the first line of that type is taken.
  ASSERT_EQ(zyncorva_catalog_open("LAT1WLT1", "TRANTAB ", &entry), 0);
  EXPECT_EQ(zyncorva_catalog_read(entry, first, 256), 0);
  // Seed 2 gives 7 + 2 = 9; the line of type OTHER, with seed 9, would give 16.
  EXPECT_EQ(first[1], 9);
  zyncorva_catalog_close(entry);
}

TEST_F(MainServices, CatalogFailures) {
  uint8_t record[256];
  void *entry = &entry;
  EXPECT_EQ(zyncorva_catalog_open("lat2UNIC", "TRANTAB ", &entry), WZ_NO_SUCH_NAME);
  EXPECT_EQ(entry, nullptr);
  // Type OTHER exists in the catalog, but only for lat1wlt1.
  EXPECT_EQ(zyncorva_catalog_open("LAT1UNIC", "OTHER   ", &entry), WZ_NO_SUCH_NAME);
  // A blank-padded beginning of a name does not match the longer name.
  EXPECT_EQ(zyncorva_catalog_open("LAT1    ", "TRANTAB ", &entry), WZ_NO_SUCH_NAME);
  // Damaged records: the entry opens, and the read of the damaged record fails.
  const struct {
    const char *name;
    // How many records read well before the failing one. A missing second record, as in ONERECRD,
    // is reported as damage and not as the end of the entry.
    int good;
  } damaged[] = {{"BADSECND", 1}, {"BADDIGIT", 0}, {"ONERECRD", 1}};
  for (const auto &d : damaged) {
    ASSERT_EQ(zyncorva_catalog_open(d.name, "TRANTAB ", &entry), 0) << d.name;
    for (int r = 0; r < d.good; ++r) EXPECT_EQ(zyncorva_catalog_read(entry, record, 256), 0) << d.name;
    EXPECT_EQ(zyncorva_catalog_read(entry, record, 256), WZ_INVALID_CHARACTER) << d.name;
    zyncorva_catalog_close(entry);
  }
  EXPECT_EQ(zyncorva_catalog_read(nullptr, record, 256), WZ_NO_SUCH_NAME);
  EXPECT_EQ(zyncorva_catalog_close(nullptr), 0);
  env_.set("ZYNCORVA_CATALOG", scratch_ / "missing.txt");
  EXPECT_EQ(zyncorva_catalog_open("LAT1UNIC", "TRANTAB ", &entry), WZ_NO_SUCH_NAME);
}

TEST_F(MainServices, VectorWords) {
  // Zeroed, so that a slot the installer leaves alone can be recognised below.
  void *vector[kMessageVectorSlots] = {};
  zyn::zyncorva::install_main_services(vector);
  EXPECT_EQ(vector[kMvRegistryOpen], reinterpret_cast<void *>(&zyncorva_registry_open));
  EXPECT_EQ(vector[kMvRegistryQuery], reinterpret_cast<void *>(&zyncorva_registry_query));
  EXPECT_EQ(vector[kMvRegistryRead], reinterpret_cast<void *>(&zyncorva_registry_read));
  EXPECT_EQ(vector[kMvRegistryClose], reinterpret_cast<void *>(&zyncorva_registry_close));
  // The catalog services sit one level deeper: this word points to a table of their own.
  auto **catalog = static_cast<void **>(vector[kMvCatalog]);
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog[kCatalogVectorOpen], reinterpret_cast<void *>(&zyncorva_catalog_open));
  EXPECT_EQ(catalog[kCatalogVectorRead], reinterpret_cast<void *>(&zyncorva_catalog_read));
  EXPECT_EQ(catalog[kCatalogVectorClose], reinterpret_cast<void *>(&zyncorva_catalog_close));
  EXPECT_NE(catalog[kCatalogVectorPresent], nullptr);
  for (int w : {0, 6, 9, 11}) EXPECT_EQ(vector[w], nullptr) << "the log writer and scope words stay free";
}

}  // namespace
