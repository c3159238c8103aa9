// Builds message libraries for the reader's tests, field by field and
// big-endian as the files are laid out: "MSGDIR" (the set map and the file
// entries) and message files (record 0 with the magic and the index, the
// later index records, then each set's region: its offset table and its
// text records, none crossing a 512-byte record). Every field can be given
// a wrong value, so that each damaged form has a small fixture of its own.
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace msgtest {

constexpr int kRecord = 512;

struct SetSpec {
  int set = 0;
  int32_t encoding = 28;
  int32_t highest = -1;                       // default: the largest number given
  std::map<int, std::string> texts;           // plain texts by number
  std::map<int, std::string> coded;           // Huffman-coded bytes by number (count > 0)
  std::map<int, int16_t> counts;              // a count written in place of the true one
  std::map<int, int32_t> offsets;             // an offset-table value written in place of the true one
  std::optional<int32_t> first;               // the index's first record, in place of the true one
  std::optional<int32_t> index_highest;       // the index's highest number, in place of the true one
};

struct FileSpec {
  std::string name;                           // member name; the file is "<lower case>.msg"
  int16_t flags = 0;                          // 1: open at selection
  std::vector<SetSpec> sets;
  uint32_t magic = 0x4D534702u;
  std::optional<int32_t> index_count;         // in place of the number of sets
  std::vector<int> foreign_sets;              // index entries of sets the directory maps elsewhere
};

struct LibrarySpec {
  int16_t version = 7;
  std::vector<FileSpec> files;                // files 1, 2, ...
  std::map<int, int16_t> map;                 // set map entries in place of the true ones
  size_t directory_bytes = 3212;              // "MSGDIR" cut short when smaller
};

inline void put16(std::string &s, size_t at, int32_t v) {
  if (s.size() < at + 2) s.resize(at + 2, '\0');
  s[at] = static_cast<char>((v >> 8) & 0xFF);
  s[at + 1] = static_cast<char>(v & 0xFF);
}
inline void put32(std::string &s, size_t at, int64_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}
inline void pad_record(std::string &s) { s.resize((s.size() + kRecord - 1) / kRecord * kRecord, '\0'); }

// The region of one set, from its first record.
inline std::string set_region(const SetSpec &spec, int32_t highest) {
  const size_t table = 4 * (static_cast<size_t>(highest) + 1);
  std::string body;
  std::vector<int64_t> offsets(static_cast<size_t>(highest) + 1, -1);
  std::map<int, std::pair<int16_t, std::string>> records;
  for (const auto &[n, t] : spec.texts) records[n] = {static_cast<int16_t>(-static_cast<int>(t.size())), t};
  for (const auto &[n, t] : spec.coded) records[n] = {static_cast<int16_t>(t.size()), t};
  for (const auto &[n, r] : records) {
    int16_t count = spec.counts.count(n) ? spec.counts.at(n) : r.first;
    std::string rec(2, '\0');
    put16(rec, 0, count);
    rec += r.second;
    size_t at = table + body.size();
    size_t room = kRecord - at % kRecord;
    if (rec.size() > room && rec.size() <= kRecord) body.append(room, '\0');
    if (n >= 0 && n <= highest) offsets[static_cast<size_t>(n)] = static_cast<int64_t>(body.size());
    body += rec;
  }
  for (const auto &[n, v] : spec.offsets)
    if (n >= 0 && n <= highest) offsets[static_cast<size_t>(n)] = v;
  std::string region;
  for (size_t n = 0; n < offsets.size(); ++n) put32(region, 4 * n, offsets[n]);
  region += body;
  pad_record(region);
  return region;
}

inline int32_t highest_of(const SetSpec &s) {
  if (s.highest >= 0) return s.highest;
  int32_t h = 0;
  for (const auto &[n, t] : s.texts) h = std::max(h, n);
  for (const auto &[n, t] : s.coded) h = std::max(h, n);
  return h;
}

// The files of a library: name -> contents.
inline std::map<std::string, std::string> build_library(const LibrarySpec &lib) {
  std::map<std::string, std::string> out;
  std::vector<int16_t> map(1024, 0);
  std::string dir;
  put16(dir, 2048 + 8, 0);
  dir.replace(2048, 8, "MSGDIR  ");
  put16(dir, 2048 + 10, lib.version);
  for (size_t f = 0; f < lib.files.size(); ++f) {
    const FileSpec &file = lib.files[f];
    const int index = static_cast<int>(f) + 1;
    for (const SetSpec &s : file.sets)
      if (s.set >= 0 && s.set < 1024) map[static_cast<size_t>(s.set)] = static_cast<int16_t>(index);
    std::string name = file.name;
    name.resize(8, ' ');
    for (char &c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    dir.resize(2048 + 12 * 97, '\0');
    dir.replace(2048 + 12 * static_cast<size_t>(index), 8, name);
    put16(dir, 2048 + 12 * static_cast<size_t>(index) + 8, file.flags);
    put16(dir, 2048 + 12 * static_cast<size_t>(index) + 10, 7);

    std::vector<std::string> entries;
    std::string regions;
    const size_t count = file.sets.size() + file.foreign_sets.size();
    const int32_t index_records = count <= 20 ? 1 : 1 + static_cast<int32_t>((count - 20 + 20) / 21);
    for (const SetSpec &s : file.sets) {
      const int32_t highest = highest_of(s);
      std::string e(24, '\0');
      put16(e, 0, s.set);
      put32(e, 4, s.first ? *s.first : index_records + static_cast<int32_t>(regions.size() / kRecord));
      put32(e, 8, s.index_highest ? *s.index_highest : highest);
      put32(e, 12, s.encoding);
      entries.push_back(e);
      regions += set_region(s, highest);
    }
    for (int foreign : file.foreign_sets) {
      std::string e(24, '\0');
      put16(e, 0, foreign);
      put32(e, 4, 9999);
      put32(e, 8, 9999);
      put32(e, 12, 28);
      entries.push_back(e);
    }
    std::string body;
    put32(body, 0, file.magic);
    put32(body, 8, file.index_count ? *file.index_count : static_cast<int32_t>(entries.size()));
    size_t k = 0;
    for (; k < entries.size() && k < 20; ++k) body += entries[k];
    pad_record(body);
    while (k < entries.size()) {
      std::string rec;
      for (size_t j = 0; j < 21 && k < entries.size(); ++j, ++k) rec += entries[k];
      pad_record(rec);
      body += rec;
    }
    std::string lower = file.name;
    for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    out[lower + ".msg"] = body + regions;
  }
  for (const auto &[s, f] : lib.map) map[static_cast<size_t>(s)] = f;
  for (size_t s = 0; s < 1024; ++s) put16(dir, 2 * s, map[s]);
  dir.resize(3212, '\0');
  dir.resize(lib.directory_bytes);
  pad_record(dir);
  out["msgdir.msg"] = dir;
  return out;
}

}  // namespace msgtest
