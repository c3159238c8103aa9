// Peer test: the IANA and Java names of the encoding table against ICU's
// converter alias data. Each name must be one that ICU files under that
// standard, and both names of a row must lead to the same ICU converter.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>

#include "encoding_table.h"

namespace {

template <int N>
std::string narrow(const NLSName<N> &f) {
  return std::string(f.text, f.text + f.length);
}

// ICU's converter for a name filed under one standard, or "".
std::string converter(const std::string &name, const char *standard) {
  UErrorCode err = U_ZERO_ERROR;
  const char *c = ucnv_getCanonicalName(name.c_str(), standard, &err);
  return (U_SUCCESS(err) && c) ? c : "";
}

// The one name the table takes as stated although ICU files it otherwise:
// row 138's Java name "MS932" is an alias of ICU's Shift_JIS converter but
// not one of its JAVA-standard names.
bool java_name_stated_apart_from_icu(int row) { return row == 138; }

TEST(EncodingTableIcu, IanaNamesAreIcuIanaOrMimeNames) {
  for (const EncodingInfo &r : lxloc_einfo) {
    std::string iana = narrow(r.iana_name);
    if (iana.empty()) continue;
    std::string c = converter(iana, "MIME");
    if (c.empty()) c = converter(iana, "IANA");
    EXPECT_FALSE(c.empty()) << "row " << r.id << " IANA " << iana;
  }
}

TEST(EncodingTableIcu, JavaNamesAreIcuJavaNames) {
  for (const EncodingInfo &r : lxloc_einfo) {
    std::string java = narrow(r.java_name);
    if (java.empty() || java_name_stated_apart_from_icu(static_cast<int>(r.id))) continue;
    EXPECT_FALSE(converter(java, "JAVA").empty()) << "row " << r.id << " Java " << java;
  }
}

TEST(EncodingTableIcu, BothNamesOfARowNameOneConverter) {
  for (const EncodingInfo &r : lxloc_einfo) {
    std::string iana = narrow(r.iana_name);
    std::string java = narrow(r.java_name);
    if (iana.empty() || java.empty()) continue;
    UErrorCode e1 = U_ZERO_ERROR, e2 = U_ZERO_ERROR;
    const char *a = ucnv_getAlias(iana.c_str(), 0, &e1);
    const char *b = ucnv_getAlias(java.c_str(), 0, &e2);
    ASSERT_TRUE(a && b) << "row " << r.id;
    EXPECT_STREQ(a, b) << "row " << r.id << " " << iana << " / " << java;
  }
}

}  // namespace
