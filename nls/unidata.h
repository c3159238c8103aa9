// The compiled Unicode character records of lxloc (generated/unidata.cpp)
// and the one lookup the character-data operations share.
#pragma once
#include "nls.h"

namespace zyn::nls {

constexpr int kUnidataRecords = 10603;
constexpr int kUnidataBlockCount = 5;

// Sorted by code point, U+0000-U+00FF at indexes 0-255, no code point of
// the five blocks.
extern const NLSUnidata kUnidata[kUnidataRecords];
// (first, last) record pairs; the first record answers for the whole block.
extern const NLSUnidata kUnidataBlocks[kUnidataBlockCount][2];
// What a code point without a record gets: U+FFFF, Co, bidi L.
extern const NLSUnidata kUnidataDefault;

// The record for a code point: direct below 256, the block's first record
// inside a block, an exact match by binary search, else the default.
const NLSUnidata &unidata_lookup(int32_t cp);

}  // namespace zyn::nls
