// The encoding, locale and platform tables, and the session transcoding
// block: start-up, session encoding, session locale, registry settings and
// release.
#include <gtest/gtest.h>

#include <bit>

#include "transcoding_fixture.h"

using namespace txtest;

namespace {

// The text is cut by the length stored beside it, so a comparison checks the length field and the
// characters together.
std::string name_of(const char *text, int32_t length) { return std::string(text, static_cast<size_t>(length)); }

TEST(EncodingTable, TellingRows) {
  struct Row {
    int id, family, klass, flags, blank, subst, max, shift;
    const char *short_name, *ce, *ccsid, *windows;
  } rows[] = {
      {0, 1, 0, 0, 32, 26, 1, 0, "    ", "", "", ""},
      {1, 2, 3, 0, 64, 63, 2, 1, "", "", "", ""},
      {3, 2, 3, 0, 64, 63, 2, 2, "", "", "", ""},
      {18, 2, 3, 1, 64, 63, 2, 3, "", "", "", ""},
      {19, 42, 4, 0, 32, 65533, 2, 0, "utf2", "U_UNICODE_CE", "1200", "1200"},
      {20, 42, 4, 1, 32, 0xEFBFBD, 4, 0, "utf8", "U_UTF8_CE", "1208", "65001"},
      {25, 42, 1, 0, 32, 65533, 2, 0, "unic", "U_L_UNICODE_CE", "", ""},
      {27, 42, 2, 0, 32, 65533, 4, 0, "ucs4", "U_L_UCS4_CE", "", "12000"},
      {28, 5, 0, 1, 32, 26, 1, 0, "ansi", "U_ASCII_CE", "367", "20127"},
      {29, 1, 0, 1, 32, 26, 1, 0, "lat1", "U_LATIN1_CE", "819", "28591"},
      {62, 1, 0, 1, 32, 26, 1, 0, "wlt1", "U_WLATIN1_CE", "1252", "1252"},
      {78, 1, 0, 8, 64, 63, 1, 0, "e037", "U_EBCDIC037_CE", "37", "37"},
      {97, 1, 0, 8, 64, 63, 1, 0, "elat", "U_EBCDIC1047_CE", "1047", "1047"},
      {115, 1, 0, 1, 32, 26, 1, 0, "klt1", "U_ZYNLATIN1_CE", "", ""},
      {116, 38, 0, 1, 32, 26, 1, 0, "klt2", "U_ZYNLATIN2_CE", "", ""},
      {117, 31, 3, 8, 64, 63, 2, 1, "yibm", "U_IBM937_CE", "937", ""},
      {150, 31, 3, 8, 64, 63, 2, 1, "yhts", "U_HITZYN_TW_CE", "", ""},
      {162, 42, 4, 1, 32, 65533, 3, 0, "ucsu", "U_UCSU_CE", "", ""},
      {170, 1, 0, 8, 64, 63, 1, 0, "kelt", "U_ZYN1047_CE", "", ""},
      {171, 3, 0, 1, 32, 26, 1, 0, "user", "", "", ""},
      {173, 1, 0, 8, 64, 63, 1, 0, "eous", "U_OPEN_ED037_CE", "37", "37"},
      {183, 43, 0, 8, 64, 63, 1, 0, "e140", "U_EBCDIC1140_CE", "1140", "1140"},
      {203, 1, 0, 8, 64, 63, 1, 0, "eany", "U_EBCDICANY_CE", "", ""},
      {204, 1, 0, 9, 0, 0, 1, 0, "any", "U_ANY_CE", "", ""},
      {205, 32, 4, 1, 32, 26, 4, 0, "gbke", "U_GB18030_CE", "1392", "54936"},
      {207, 1, 0, 0, 0, 0, 1, 0, "", "", "", ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.id);
    const EncodingDescriptor &d = wztx_einfo[r.id];
    EXPECT_EQ(d.id, r.id);
    EXPECT_EQ(d.family, r.family);
    EXPECT_EQ(d.klass, r.klass);
    EXPECT_EQ(d.flags, r.flags);
    EXPECT_EQ(d.blank, r.blank);
    // Row 20 expects 0xEFBFBD, the three UTF-8 bytes of U+FFFD packed into one integer, whereas
    // rows such as 19 and 25 hold the code point itself, 65533. The column therefore needs more
    // than 16 bits.
    EXPECT_EQ(d.substitution, r.subst);
    EXPECT_EQ(d.max_bytes, r.max);
    EXPECT_EQ(d.shift_length, r.shift);
    EXPECT_EQ(name_of(d.short_name, d.short_name_length), r.short_name);
    EXPECT_EQ(name_of(d.ce_name, d.ce_name_length), r.ce);
    EXPECT_EQ(name_of(d.ccsid, d.ccsid_length), r.ccsid);
    EXPECT_EQ(name_of(d.windows_cp, d.windows_cp_length), r.windows);
  }
  // Three bytes are compared although the shift length of row 3 is 2: the third must be NUL. The
  // literal needs the explicit count too, since a plain C string would end at its NUL.
  EXPECT_EQ(bytes(wztx_einfo[3].return_sequence, 3), bytes("\x0A\x41\x00", 3));
  EXPECT_EQ(bytes(wztx_einfo[3].enter_sequence, 3), bytes("\x0A\x42\x00", 3));
  EXPECT_EQ(bytes(wztx_einfo[18].return_sequence, 3), "\x1B(J");
  EXPECT_EQ(bytes(wztx_einfo[18].enter_sequence, 3), "\x1B$B");
  EXPECT_EQ(bytes(wztx_einfo[131].return_sequence, 1), "\x28");
  EXPECT_EQ(bytes(wztx_einfo[131].enter_sequence, 1), "\x29");
  EXPECT_EQ(name_of(wztx_einfo[203].description, wztx_einfo[203].description_length), "Any EBCDIC encoding");
  // Every name ends within its field: the padding after a name is NUL.
  for (const EncodingDescriptor &d : wztx_einfo) {
    EXPECT_LE(d.short_name_length, 8);
    for (int i = d.name_length; i < 16; ++i) EXPECT_EQ(d.name[i], 0) << d.id;
  }
  EXPECT_EQ(vztx_encodings_tables.encodings, wztx_einfo);
  // The lengths are rows times row size in bytes: 208 rows of 308 bytes make 64064. A new row or a
  // changed layout has to be entered here as well.
  EXPECT_EQ(vztx_encodings_tables.encodings_length, 208 * 308);
  EXPECT_EQ(vztx_encodings_tables.locales_length, 93 * 456);
  EXPECT_EQ(vztx_encodings_tables.platforms_length, 29 * 60);
}

TEST(LocaleTable, RowsAndTheEntriesTheSessionReads) {
  ASSERT_EQ(wztx_loc2encode[0].locale_id, -1);
  // Row i holds locale i - 1 because row 0 is taken by -1. The tests index with the id plus 1 and
  // need no search: locale 34 is row 35.
  for (int i = 1; i < kLocaleRows; ++i) EXPECT_EQ(wztx_loc2encode[i].locale_id, i - 1);
  struct Want {
    int id;
    const char *language, *date, *paper, *units;
    int k8;
    uint8_t k8_euro;
    int k1, k3;
    const char *k6_name;
    int k6;
  } wants[] = {
      {-1, "English", "MDY", "Letter", "In", 29, 'E', 97, 110, "wlt1", 62},
      {21, "Danish", "DMY", "A4", "Cm", 40, 0xA4, 185, 194, "wlt1", 62},
      {34, "English", "MDY", "Letter", "In", 29, 'E', 97, 110, "wlt1", 62},
      {47, "English", "DMY", "A4", "Cm", 35, 'E', 91, 105, "wgrk", 63},
      {53, "Japanese", "YMD", "A4", "Cm", 134, 'E', 129, 129, "j932", 136},
      {55, "English", "YDM", "A4", "Cm", 38, 'E', 98, 111, "wbal", 67},
      {87, "English", "DMY", "A4", "Cm", 39, 'E', 89, 103, "p874", 51},
      {91, "Polish", "YMD", "A4", "Cm", 30, 'E', 90, 104, "wlt2", 60},
  };
  for (const Want &w : wants) {
    SCOPED_TRACE(w.id);
    const LocaleRow &r = wztx_loc2encode[w.id + 1];
    EXPECT_EQ(name_of(r.language, r.language_length), w.language);
    EXPECT_EQ(bytes(r.date_style, 3), w.date);
    EXPECT_EQ(name_of(r.paper_size, r.paper_size_length), w.paper);
    EXPECT_EQ(bytes(r.print_units, 2), w.units);
    // Entries are indexed by platform kind. Start-up sets kind 8 and locale 34, so encoding 29 and
    // 'E' in that entry agree with what a fresh block shows.
    EXPECT_EQ(r.entries[8].default_encoding, w.k8);
    EXPECT_EQ(r.entries[8].euro, w.k8_euro);
    EXPECT_EQ(r.entries[1].default_encoding, w.k1);
    EXPECT_EQ(r.entries[2].default_encoding, w.k1);
    EXPECT_EQ(r.entries[3].default_encoding, w.k3);
    EXPECT_STREQ(r.entries[6].names[0], w.k6_name);
    EXPECT_EQ(r.entries[6].default_encoding, w.k6);
    for (int k = 0; k < kPlatformKinds; ++k) EXPECT_EQ(r.entries[k].kind, k);
    EXPECT_EQ(r.entries[10].default_encoding, 20);
  }
  const LocaleRow &danish = wztx_loc2encode[22];
  EXPECT_STREQ(danish.entries[1].names[0], "e142");
  // The euro byte belongs to the pair of locale and platform kind, not to the locale alone: Danish
  // has 0x5A, 0x80 and 0xD5 for kinds 1, 6 and 7.
  EXPECT_EQ(danish.entries[1].euro, 0x5A);
  EXPECT_EQ(danish.entries[7].euro, 0xD5);
  EXPECT_EQ(danish.entries[6].euro, 0x80);
  const LocaleRow &us = wztx_loc2encode[35];
  EXPECT_STREQ(us.entries[3].names[1], "eous");
  EXPECT_EQ(us.entries[12].default_encoding, 0);
  EXPECT_STREQ(us.entries[12].names[0], "    ");
  EXPECT_EQ(wztx_loc2encode[0].entries[12].default_encoding, 132);
  EXPECT_EQ(wztx_loc2encode[15].entries[0].euro, 0x80);  // Simplified Chinese, Windows page
}

TEST(PlatformTable, KeysAndColumns) {
  // The family is a stored key and not the row index: row 0 has family 1, row 20 has 28 and row 28
  // has 5. Finding a family takes a search.
  EXPECT_EQ(wztx_wu_plat[0].family, 1);
  EXPECT_EQ(wztx_wu_plat[0].encodings[3], 110);
  EXPECT_EQ(wztx_wu_plat[28].family, 5);
  for (const PlatformRow &r : wztx_wu_plat) EXPECT_EQ(r.encodings[10], 20) << r.family;
  const PlatformRow &japanese = wztx_wu_plat[20];
  EXPECT_EQ(japanese.family, 28);
  EXPECT_EQ(japanese.encodings[12], 132);
  EXPECT_EQ(japanese.encodings[13], 131);
}

TEST(ByteTables, EbcdicTablesAreInversePairs) {
  // The double-byte tables also read EBCDIC line feed, [ and ] of other
  // pages (0x15, 0xAD, 0xBD) as the ASCII characters, so three bytes do not
  // come back.
  for (int i = 0; i < 256; ++i) {
    // A round trip fails where the reverse table gives the EBCDIC byte to another character: 0x85
    // goes to a byte that reads back as line feed, as the last check of this test shows.
    if (i != 0x85 && i != 0xD5 && i != 0xE5) {
      EXPECT_EQ(kte2a[kta2e[i]], i) << i;
    }
    EXPECT_EQ(ebcdic2ascii[ascii2ebcdic[i]], i) << i;
  }
  // Line feed and next line of the open-system page, and two letters.
  EXPECT_EQ(ascii2ebcdic[0x0A], 0x15);
  EXPECT_EQ(ascii2ebcdic[0x85], 0x25);
  EXPECT_EQ(ascii2ebcdic[int{'A'}], 0xC1);
  EXPECT_EQ(ascii2ebcdic[int{'['}], 0xAD);
  EXPECT_EQ(kta2e[int{'A'}], 0xC1);
  EXPECT_EQ(kte2a[0x5A], '!');
  EXPECT_EQ(kte2a[kta2e[0x85]], '\n');
}

// SetUp zeroes the block and then runs wztxini, so a nonzero value seen here was put there by
// start-up.
TEST_F(TranscodingTest, StartUpValues) {
  const TranscodingBlock &b = *block;
  EXPECT_EQ(b.ascii_is_session, 1);
  EXPECT_EQ(b.ascii_identity, 1);
  EXPECT_EQ(b.ascii_mode, 0);
  EXPECT_EQ(b.ready, 1);
  EXPECT_EQ(b.text_encoding, 29);
  EXPECT_EQ(b.host_encoding, 29);
  EXPECT_EQ(b.kernel_encoding, std::endian::native == std::endian::big ? 26 : 27) << "UCS-4 in the machine's order";
  EXPECT_EQ(b.session_encoding, 29);
  EXPECT_EQ(b.base_encoding, 28);
  EXPECT_EQ(b.partner_encoding, 62);
  EXPECT_EQ(b.locale_id, 34);
  EXPECT_EQ(b.platform_kind, 8);
  EXPECT_EQ(b.registry_option, 2);
  EXPECT_EQ(b.euro, 'E');
  EXPECT_EQ(bytes(b.date_style, 3), "MDY");
  EXPECT_EQ(bytes(b.print_units, 2), "In");
  EXPECT_EQ(bytes(b.session_short, 4), "lat1");
  EXPECT_EQ(b.last_session_encoding, 29);
  EXPECT_EQ(b.cache_size, 15);
  // The encoding table lists flags 0 for rows 25 and 27, while the block shows 2 for them after
  // start-up. The two sources are not interchangeable for this field.
  EXPECT_EQ(b.encodings[25].flags, 2);
  EXPECT_EQ(b.encodings[27].flags, 2);
  EXPECT_EQ(b.encodings[24].flags, 0);
  EXPECT_EQ(memcmp(b.session_to_ebcdic, ascii2ebcdic, 256), 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(b.ascii_to_session[i], i);
}

TEST_F(TranscodingTest, SessionEncodingTables) {
  struct Case {
    int encoding;
    int identity, is_session;
  } cases[] = {{28, 1, 1}, {29, 0, 0}, {20, 1, 1}, {62, 0, 0}, {134, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encoding);
    EXPECT_EQ(wztxsss(nullptr, c.encoding), 0);
    // Both flags are 1 after start-up with encoding 29, yet 0 once a call has set 29. They depend
    // on the path taken and cannot be worked out from the session encoding alone.
    EXPECT_EQ(block->ascii_identity, c.identity);
    EXPECT_EQ(block->ascii_is_session, c.is_session);
    EXPECT_EQ(block->session_encoding, c.encoding);
    EXPECT_EQ(block->text_encoding, c.encoding);
    EXPECT_EQ(block->last_session_encoding, c.encoding);
    EXPECT_EQ(block->registry_option, 0);
  }
  // Latin-1: ASCII bytes 128-255 pass unchanged, so the table is the identity.
  wztxsss(nullptr, 29);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(block->ascii_to_session[i], i);
  EXPECT_EQ(block->session_to_ebcdic[int{'A'}], 0xC1);
  // Windows 1252 turns 0x80-0x9F (C1 controls) into substitutions unless
  // the position is unassigned.
  wztxsss(nullptr, 62);
  // The input byte is read as Latin-1. 0x80 is a control there and becomes 26, the substitution
  // character of row 62; 0x81 is unassigned in Windows 1252 and passes; 0xE9 is the same letter in
  // both.
  EXPECT_EQ(block->ascii_to_session[0x80], 26);
  EXPECT_EQ(block->ascii_to_session[0x81], 0x81);
  EXPECT_EQ(block->ascii_to_session[0xE9], 0xE9);
  // UTF-8: the EBCDIC tables come from ASCII against "any EBCDIC" (page 110).
  wztxsss(nullptr, 20);
  EXPECT_EQ(memcmp(block->session_to_ebcdic, ascii2ebcdic, 256), 0);
  // A double-byte session takes the fixed tables.
  wztxsss(nullptr, 134);
  EXPECT_EQ(memcmp(block->session_to_ebcdic, kta2e, 256), 0);
  EXPECT_EQ(memcmp(block->ebcdic_to_session, kte2a, 256), 0);
  // Kernel transcoders: each replacement destroys the four before it.
  EXPECT_EQ(s.destroyed.size(), 32u);
}

TEST_F(TranscodingTest, AsciiModeKeepsSupervisorTextAscii) {
  block->session_encoding = 40;
  // Encoding 0 selects ASCII mode rather than row 0 of the table: the session encoding stays 40
  // while the text encoding moves to 28.
  EXPECT_EQ(wztxsss(nullptr, 0), 0);
  EXPECT_EQ(block->ascii_mode, 1);
  EXPECT_EQ(block->session_encoding, 40);
  EXPECT_EQ(block->text_encoding, 28);
  EXPECT_EQ(block->registry_option, 1);
  EXPECT_EQ(block->ascii_is_session, 1);
  // With 0, wztxssc works from the encoding already stored in the block, so the text encoding,
  // euro character and short name now follow 40.
  EXPECT_EQ(wztxssc(nullptr, 0), 0);
  EXPECT_EQ(block->text_encoding, 40);
  EXPECT_EQ(block->ascii_is_session, 0);
  EXPECT_EQ(block->euro, 0xA4);
  EXPECT_EQ(bytes(block->session_short, 4), "lat9");
}

TEST_F(TranscodingTest, EncodingOutsideTheTableChangesNothing) {
  // 208 is the first index past the last row, 207. The call still answers 0, so the return code
  // does not tell a caller that the encoding was refused.
  for (int e : {-1, 208, 1 << 30}) {
    EXPECT_EQ(wztxsss(nullptr, e), 0);
    EXPECT_EQ(block->session_encoding, 29);
  }
}

TEST_F(TranscodingTest, DefaultTrantabText) {
  struct Case {
    int encoding, kind, ascii_mode;
    const char *text;
  } cases[] = {
      {29, 8, 0, "(lat1wlt1, wlt1lat1, lat1_ucs, lat1_lcs, lat1_ccl)"},
      {29, 6, 0, "(lat1lat1, lat1lat1, lat1_ucs, lat1_lcs, lat1_ccl)"},
      {30, 8, 0, "(lat2wlt2, wlt2lat2, lat2_ucs, lat2_lcs, lat2_ccl)"},
      {55, 8, 0, "(p720wara, warap720, p720_ucs, p720_lcs, p720_ccl)"},
      {78, 3, 0, "(e037wlt1, wlt1e037, elat_ucs, elat_lcs, elat_ccl, , , elat_scc)"},
      {97, 1, 1, "(elatwlt1, wlt1elat, elat_ucs, elat_lcs, elat_ccl, elat_scn)"},
      {203, 8, 0, "(eol1wlt1, wlt1eol1, elat_ucs, elat_lcs, elat_ccl)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    s.options.clear();
    block->nls_option_flags = 1;
    block->platform_kind = c.kind;
    block->ascii_mode = c.ascii_mode;
    wztxsss(nullptr, c.encoding);
    // The first two names join session and partner in both orders. The others take a base name,
    // which for encoding 78 is elat and not e037. Positions count: elat_scn stands sixth, and two
    // empty places keep elat_scc eighth.
    EXPECT_EQ(s.options["TRANTAB"].first, c.text);
  }
  // No NLS option validated: no TRANTAB, partner 62.
  s.options.clear();
  block->nls_option_flags = 0;
  block->platform_kind = 8;
  block->ascii_mode = 0;
  wztxsss(nullptr, 30);
  // The check uses count because operator[] would itself insert an empty TRANTAB.
  EXPECT_EQ(s.options.count("TRANTAB"), 0u);
  EXPECT_EQ(block->partner_encoding, 62);
  // With it, Central European pairs with Windows 1250.
  block->nls_option_flags = 2;
  wztxsss(nullptr, 30);
  EXPECT_EQ(block->partner_encoding, 60);
  EXPECT_EQ(bytes(block->partner_short, 4), "wlt2");
}

TEST_F(TranscodingTest, UserTrantabStays) {
  block->nls_option_flags = 1;
  // The source word decides, not the value: 0x10000000 keeps the text, while 0x20000000 lets the
  // session replace it. The session's own option writes carry 0x20000001, as the locale test shows
  // for DFLANG.
  s.options["TRANTAB"] = {"(mine)", 0x10000000u};
  wztxsss(nullptr, 29);
  EXPECT_EQ(s.options["TRANTAB"].first, "(mine)");
  s.options["TRANTAB"] = {"(system)", 0x20000000u};
  wztxsss(nullptr, 29);
  EXPECT_EQ(s.options["TRANTAB"].first, "(lat1wlt1, wlt1lat1, lat1_ucs, lat1_lcs, lat1_ccl)");
}

TEST_F(TranscodingTest, EuroCharacter) {
  struct Case {
    int encoding;
    uint8_t euro;
  } cases[] = {{40, 0xA4}, {29, 'E'}, {86, 250}, {101, 250}, {93, 159}, {106, 159}, {97, 'E'}};
  for (const Case &c : cases) {
    wztxsss(nullptr, c.encoding);
    EXPECT_EQ(block->euro, c.euro) << c.encoding;
  }
  block->platform_kind = 1;
  // Encoding 185 is the Danish row's default for kind 1, and 0x5A is the euro byte in that same
  // entry, so the locale table and this result have to agree.
  wztxsss(nullptr, 185);
  EXPECT_EQ(block->euro, 0x5A);
}

TEST_F(TranscodingTest, SessionLocale) {
  EXPECT_EQ(wztxssl(nullptr, 53), 0);
  EXPECT_EQ(bytes(block->date_style, 3), "YMD");
  EXPECT_EQ(bytes(block->print_units, 2), "Cm");
  EXPECT_EQ(block->locale_id, 53);
  EXPECT_EQ(s.options["DFLANG"].first, "Japanese");
  EXPECT_EQ(s.options["PAPERSIZE"].first, "A4");
  EXPECT_EQ(s.options["DFLANG"].second, 0x20000001u);
  ASSERT_NE(block->kernel_locale, nullptr);
  // A language the user chose stays; the paper size follows the locale.
  s.options["DFLANG"] = {"German", 0x10000000u};
  wztxssl(nullptr, 34);
  EXPECT_EQ(s.options["DFLANG"].first, "German");
  EXPECT_EQ(s.options["PAPERSIZE"].first, "Letter");
  // Kernel objects are numbered from 1 in order of creation. Number 1 for the first locale shows
  // that start-up made none; the second call makes number 2 and releases number 1.
  EXPECT_EQ(s.destroyed.back(), "locale 1");
}

TEST_F(TranscodingTest, UnknownLocaleAndFailingLocaleObject) {
  s.locale_fails = true;
  // Locale 500 has no row, so the table settings stay as they were, yet the id is stored. The
  // refused attempt for 500 is recorded first, and en_US is then asked for by name.
  EXPECT_EQ(wztxssl(nullptr, 500), 0);
  EXPECT_EQ(block->locale_id, 500);
  EXPECT_EQ(bytes(block->date_style, 3), "MDY");
  EXPECT_TRUE(s.options.empty());
  ASSERT_EQ(s.locales_made.size(), 2u);
  EXPECT_EQ(s.locales_made[1], "en_US");
  EXPECT_NE(block->kernel_locale, nullptr);
}

TEST_F(TranscodingTest, FreeReleasesKernelObjectsInOrder) {
  wztxsss(nullptr, 29);  // transcoders 1-4
  wztxssl(nullptr, 34);  // locale 5
  block->kernel_locale2 = reinterpret_cast<void *>(9);
  s.destroyed.clear();
  EXPECT_EQ(wztxfree(), 0);
  EXPECT_EQ(s.destroyed, (std::vector<std::string>{"transcoder 1", "transcoder 2", "transcoder 3", "transcoder 4",
                                                    "locale 5", "locale 9"}));
  // The cleared handles are what lets wztxfree be called again: the second call finds nothing to
  // destroy.
  for (void *t : block->kernel_transcoders) EXPECT_EQ(t, nullptr);
  EXPECT_EQ(block->kernel_locale, nullptr);
  EXPECT_EQ(block->kernel_locale2, nullptr);
  s.destroyed.clear();
  EXPECT_EQ(wztxfree(), 0);
  EXPECT_TRUE(s.destroyed.empty());
}

TEST_F(TranscodingTest, RegistrySettings) {
  use_registry();
  s.keys = {"CORE\\LSW\\ENCODE", "CORE\\LSW\\INIT"};
  struct Case {
    int kind;
    const char *euro, *eoption, *tranopt;
    uint8_t want_euro;
    int want_option, want_kind;
    const char *want_trantab;  // 8 characters, or "" for unchanged
  } cases[] = {
      {1, "a4", "yes", "(lat1wlt1, wlt1lat1)", 0xA4, 1, 1, "LAT1WLT1"},
      {2, "9F", "off", "eol1eolt  ", 0x9F, 0, 3, "EOL1EOLT"},
      {3, "", "x", "x", 'E', 1, 3, ""},
      {1, "123", "o", "(ab,", 0x10 + 2 + 3, 0, 3, "AB      "},
      {8, "a4", "off", "(lat1wlt1)", 'E', 0, 8, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.euro);
    block->platform_kind = c.kind;
    // The euro character and the table name are reset for each row, but registry_option is not. A
    // row starts with the option its predecessor left, so the order of rows matters.
    block->euro = 'E';
    memset(block->default_trantab, 0, 8);
    s.registry = {{"CORE\\LSW\\ENCODE/Euro", c.euro},
                  {"CORE\\LSW\\INIT/Eoption", c.eoption},
                  {"CORE\\LSW\\INIT/Tranopt", c.tranopt}};
    EXPECT_EQ(wztxlreg(nullptr), 0);
    // The first hex digit counts sixteen and the later ones are added: a4 is 0xA0 + 4, and 123 is
    // 0x10 + 2 + 3 = 0x15. An empty value leaves 'E'.
    EXPECT_EQ(block->euro, c.want_euro);
    // The words are not matched in full: "off" and "o" both give 0, while "yes" and even "x" give
    // 1.
    EXPECT_EQ(block->registry_option, c.want_option);
    // An option of 0 turns kinds 1 and 2 into 3, while an option of 1 leaves kind 1 alone. Kind 8
    // keeps its kind, euro character and table name whatever the registry holds.
    EXPECT_EQ(block->platform_kind, c.want_kind);
    // The name starts after an opening bracket if there is one, ends at the comma, and is put in
    // capitals and padded with blanks to eight, so (ab, gives AB and six blanks. A lone x changes
    // nothing.
    EXPECT_EQ(bytes(block->default_trantab, 8), *c.want_trantab ? std::string(c.want_trantab) : std::string(8, '\0'));
  }
}

TEST_F(TranscodingTest, RegistryFailuresAreSilent) {
  block->registry_option = 2;
  EXPECT_EQ(wztxlreg(nullptr), 0);  // no registry routines
  EXPECT_EQ(block->registry_option, 2);
  use_registry();
  // Start-up leaves kind 8, for which the registry's euro value has no effect, so a kind that does
  // take it is set first.
  block->platform_kind = 1;
  s.keys = {"CORE\\LSW\\INIT"};  // ENCODE cannot be opened: INIT is not read
  s.registry = {{"CORE\\LSW\\INIT/Eoption", "on"}};
  EXPECT_EQ(wztxlreg(nullptr), 0);
  EXPECT_EQ(block->registry_option, 2);
  // A value far larger than any setting is not read, and nothing overflows.
  s.keys = {"CORE\\LSW\\ENCODE", "CORE\\LSW\\INIT"};
  s.registry = {{"CORE\\LSW\\ENCODE/Euro", std::string(100000, 'f')}, {"CORE\\LSW\\INIT/Eoption", "on"}};
  EXPECT_EQ(wztxlreg(nullptr), 0);
  EXPECT_EQ(block->euro, 'E');
  // The oversized Euro value also ends the reading: Eoption is "on", yet the option keeps its 2.
  EXPECT_EQ(block->registry_option, 2);
  // A value of exactly its reported size with no terminator.
  s.registry = {{"CORE\\LSW\\ENCODE/Euro", "b"}, {"CORE\\LSW\\INIT/Eoption", "on"}};
  // Each value is read into its own pool buffer. Counting from the allocations made so far, the
  // first is the buffer for Euro, which succeeds, and the second the one for Eoption. The Euro
  // setting stays in force after the failure: "b" alone gives 0xB0.
  s.fail_from = s.allocations + 2;  // the second value's buffer is refused
  EXPECT_EQ(wztxlreg(nullptr), 0);
  EXPECT_EQ(block->euro, 0xB0);
  EXPECT_EQ(block->registry_option, 2);
}

}  // namespace
