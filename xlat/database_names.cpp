// The database-name table HashTab: rows sorted by encoding id, ended by a
// row of id -1, and Offset, the first row of each id 0 to 206.
#include <array>
#include <cstddef>

#include "database_names.h"

namespace zyn::xlat {
namespace {

// Answers which name a given vocabulary uses for an encoding id, from a constant table and an
// index that are both built at compile time. A lookup takes its starting row from the index, then
// walks the consecutive rows of that id until the vocabulary matches or the id changes. The index
// is only right while the rows are in ascending id order, which a compile-time check enforces.
// Nothing here changes at run time, so lookups need no lock and no set-up call.
struct DatabaseName {
  int32_t id;
  int32_t vocabulary;
  // Null only in the end row; the others point to string literals, so a caller may keep the
  // pointer and must not free it.
  const char *name;
};

// Within one id the row order matters when a vocabulary repeats, because the lookup takes the
// first match: id 126 with vocabulary 0 gives "ZHS16MACCGB231280", not "ZHS16GBK".
constexpr DatabaseName HashTab[] = {
    {20, 0, "UTF8"}, {20, 2, "UTF8"}, {20, 0, "AL24UTFFSS"}, {28, 0, "US7ASCII"},
    {28, 2, "ASCII_8"}, {28, 4, "ASCII"}, {29, 0, "WE8ISO8859P1"}, {29, 4, "LATIN1_0A"},
    {29, 2, "ISO_1"}, {29, 1, "819"}, {30, 2, "ISO88592"}, {30, 0, "EE8ISO8859P2"},
    {30, 1, "912"}, {33, 2, "ISO88595"}, {33, 0, "CL8ISO8859P5"}, {33, 1, "915"},
    {34, 2, "ISO88596"}, {34, 0, "AR8ISO8859P6"}, {34, 1, "1089"}, {35, 2, "ISO88597"},
    {35, 0, "EL8ISO8859P7"}, {35, 1, "813"}, {36, 0, "IW8ISO8859P8"}, {36, 2, "ISO88598"},
    {36, 1, "916"}, {37, 0, "WE8ISO8859P9"}, {37, 2, "ISO88599"}, {37, 1, "920"},
    {38, 0, "NE8ISO8859P10"}, {40, 0, "WE8ISO8859P15"}, {40, 4, "LATIN9_0A"}, {40, 2, "ISO885915"},
    {41, 0, "US8PC437"}, {41, 2, "CP437"}, {42, 0, "WE8PC850"}, {42, 2, "CP850"},
    {42, 1, "850"}, {43, 0, "EE8PC852"}, {43, 1, "852"}, {44, 0, "TR8PC857"},
    {44, 2, "CP857"}, {44, 1, "857"}, {45, 0, "WE8PC858"}, {46, 0, "IW8PC1507"},
    {46, 1, "862"}, {47, 2, "CP864"}, {47, 1, "864"}, {48, 0, "N8PC865"},
    {49, 0, "RU8PC866"}, {49, 0, "LV8PC8LR"}, {49, 2, "CP866"}, {49, 1, "866"},
    {50, 0, "EL8PC869"}, {50, 2, "CP869"}, {50, 1, "869"}, {51, 2, "CP874"},
    {52, 0, "LT8MSWIN921"}, {52, 0, "BLT8CP921"}, {52, 1, "921"}, {53, 1, "922"},
    {56, 0, "EL8PC737"}, {56, 1, "737"}, {57, 0, "BLT8PC775"}, {58, 0, "WE8PC860"},
    {58, 2, "CP860"}, {58, 1, "860"}, {59, 0, "CDN8PC863"}, {59, 1, "863"},
    {60, 0, "EE8MSWIN1250"}, {60, 2, "CP1250"}, {60, 1, "1250"}, {61, 2, "CP1251"},
    {61, 0, "CL8MSWIN1251"}, {61, 1, "1251"}, {62, 0, "WE8MSWIN1252"}, {62, 2, "CP1252"},
    {62, 1, "1252"}, {63, 0, "EL8MSWIN1253"}, {63, 2, "CP1253"}, {63, 1, "1253"},
    {64, 0, "TR8MSWIN1254"}, {64, 2, "CP1254"}, {64, 1, "1254"}, {65, 0, "IW8MSWIN1255"},
    {65, 2, "CP1255"}, {65, 1, "1255"}, {66, 2, "CP1256"}, {66, 0, "AR8MSWIN1256"},
    {66, 1, "1256"}, {67, 2, "CP1257"}, {67, 0, "BLT8MSWIN1257"}, {68, 0, "VN8MSWIN1258"},
    {68, 2, "CP1258"}, {68, 1, "1258"}, {69, 2, "MAC"}, {69, 1, "1275"},
    {72, 2, "MACGRK2"}, {72, 1, "1280"}, {73, 0, "TH8MACTHAIS"}, {73, 0, "TH8MACTHAI"},
    {74, 2, "MAC_EE"}, {74, 1, "1282"}, {75, 2, "MACTURK"}, {75, 1, "1281"},
    {78, 0, "WE8EBCDIC37"}, {78, 4, "EBCDIC037_0E"}, {78, 1, "37"}, {79, 0, "D8EBCDIC273"},
    {79, 1, "273"}, {80, 0, "DK8EBCDIC277"}, {80, 1, "277"}, {81, 0, "S8EBCDIC278"},
    {81, 1, "278"}, {82, 0, "I8EBCDIC280"}, {82, 1, "280"}, {83, 0, "WE8EBCDIC284"},
    {83, 1, "284"}, {84, 0, "WE8EBCDIC285"}, {84, 1, "285"}, {85, 0, "F8EBCDIC297"},
    {85, 1, "297"}, {87, 0, "IW8EBCDIC424"}, {88, 0, "WE8EBCDIC500"}, {88, 1, "500"},
    {90, 0, "EE8EBCDIC870"}, {91, 0, "EL8EBCDIC875"}, {95, 0, "CL8EBCDIC1025"}, {96, 0, "TR8EBCDIC1026"},
    {96, 0, "TR8EBCDIC"}, {98, 0, "BLT8EBCDIC1112"}, {114, 0, "WE8ROMAN8"}, {114, 2, "ROMAN8"},
    {114, 1, "1051"}, {117, 0, "ZHT16DBCS"}, {117, 1, "937"}, {118, 0, "ZHT16MSWIN950"},
    {119, 0, "ZHT32EUC"}, {119, 1, "964"}, {120, 0, "ZH16CCDC"}, {123, 0, "ZHT16BIG5"},
    {123, 2, "CP950"}, {123, 2, "BIG5"}, {123, 1, "950"}, {124, 0, "ZHS16DBCS"},
    {124, 1, "935"}, {125, 2, "EUCCNS"}, {125, 1, "1383"}, {126, 0, "ZHS16MACCGB231280"},
    {126, 0, "ZHS16GBKFIXED"}, {126, 0, "ZHS16GBK"}, {126, 1, "1386"}, {128, 1, "1381"},
    {129, 0, "JA16DBCS"}, {129, 1, "939"}, {130, 4, "KATAKANAEBCDIC"}, {130, 0, "JA16EBCDIC930"},
    {130, 1, "930"}, {133, 0, "JA16VMS"}, {133, 2, "DECKANJI"}, {134, 4, "KANJIEUC_0U"},
    {134, 0, "JA16EUCYEN"}, {134, 0, "JA16EUCFIXED"}, {134, 0, "JA16EUC"}, {134, 2, "EUCJIS"},
    {134, 1, "5035"}, {136, 1, "943"}, {136, 1, "932"}, {137, 1, "942"},
    {138, 2, "SJIS"}, {138, 4, "KANJISJIS_0S"}, {138, 0, "JA16SJISYEN"}, {138, 0, "JA16SJISFIXED"},
    {138, 0, "JA16SJIS"}, {138, 0, "JA16MACSJIS"}, {138, 1, "5039"}, {139, 0, "KO16DBCS"},
    {139, 1, "933"}, {140, 2, "EUCKSC"}, {140, 1, "970"}, {141, 0, "KO16MSWIN949"},
    {141, 0, "KO16KSCCS"}, {141, 0, "KO16KSC5601"}, {141, 1, "1363"}, {142, 1, "949"},
    {184, 0, "D8EBCDIC1141"}, {185, 0, "DK8EBCDIC1142"}, {186, 0, "S8EBCDIC1143"}, {187, 0, "I8EBCDIC1144"},
    {190, 0, "F8EBCDIC1147"}, {205, 0, "ZHS32GB18030"},
    {-1, -1, nullptr},
};
// Counts the end row too, so the last real row is at kRows - 2.
constexpr int32_t kRows = sizeof HashTab / sizeof HashTab[0];
constexpr int32_t kIds = 207;
// The highest id in the table. A row with a higher id stays out of reach until this is raised, and
// kIds must stay above it because the id subscripts Offset.
constexpr int32_t kLastId = 205;

// For each id, the index of the first row whose id is not less than it.
constexpr std::array<int32_t, kIds> make_offsets() {
  std::array<int32_t, kIds> offsets{};
  // Carried over from one id to the next, so the whole index is filled in a single pass over the
  // rows.
  int32_t row = 0;
  for (int32_t id = 0; id < kIds; ++id) {
    while (HashTab[row].id != -1 && HashTab[row].id < id) ++row;
    // An id without rows gets the start of the next higher id: 31 and 32 both get row 13, the
    // first row of id 33. Id 206 gets the end row.
    offsets[static_cast<size_t>(id)] = row;
  }
  return offsets;
}
constexpr std::array<int32_t, kIds> Offset = make_offsets();

constexpr bool sorted() {
  // Stops before the end row, whose id of -1 would otherwise count as out of order. Equal
  // neighbours pass, since an id may have several rows.
  for (int32_t i = 1; i + 1 < kRows; ++i)
    if (HashTab[i - 1].id > HashTab[i].id) return false;
  return true;
}
static_assert(sorted(), "HashTab is searched from Offset on: it must stay sorted by id");

}  // namespace

const char *database_name(int32_t id, int32_t vocabulary) {
  // Keeps the subscript inside Offset, and keeps out -1, which would match the end row.
  if (id < 0 || id > kLastId) return nullptr;
  // For id 29 and vocabulary 2 the walk starts at row 6, passes vocabularies 0 and 4, and returns
  // "ISO_1" from row 8. The end row matches no id let in above, so the walk cannot leave the
  // table.
  for (int32_t row = Offset[static_cast<size_t>(id)]; HashTab[row].id == id; ++row)
    if (HashTab[row].vocabulary == vocabulary) return HashTab[row].name;
  // Reached when the id has no rows or lacks this vocabulary, as id 28 does for vocabulary 1.
  return nullptr;
}

}  // namespace zyn::xlat
