// The main image's catalog of TRANTAB entries: each entry is two 256-byte
// records, either a pair's forward and backward translation tables (named
// by the two encodings' short names run together) or the code points of a
// single-byte encoding's bytes ("<short>UNIC": high bytes, then low bytes).
// They are read from the catalog file under the installation root, one
// line an entry: "<name> <type> <record 1 hex> <record 2 hex>".
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "main_services.h"
#include "options_message_vector.h"
#include "rc_common.h"
#include "rc_util.h"

namespace {

constexpr int kRecords = 2;
constexpr int kRecordBytes = 256;

struct OpenEntry {
  uint8_t records[kRecords][kRecordBytes];
  int well_formed;  // leading records that the file holds in full
  int next;         // the record the next read returns
};

// A blank-padded 8-character name without its padding.
size_t trimmed_length(const char name[8]) {
  size_t n = 8;
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
  return n;
}

// The next blank-separated word of `*at`, or false at the end of the line.
bool next_word(const char **at, const char **word, size_t *length) {
  const char *p = *at;
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return false;
  *word = p;
  while (*p && *p != ' ' && *p != '\t') ++p;
  *length = static_cast<size_t>(p - *word);
  *at = p;
  return true;
}

bool same_word(const char *word, size_t length, const char *name, size_t name_length) {
  return length == name_length && strncasecmp(word, name, length) == 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One record from a word of 512 hexadecimal digits.
bool parse_record(const char *word, size_t length, uint8_t *record) {
  if (length != 2 * kRecordBytes) return false;
  for (int i = 0; i < kRecordBytes; ++i) {
    int hi = hex_digit(word[2 * i]), lo = hex_digit(word[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    record[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

namespace zyn::zyncorva {

const char *catalog_file() {
  if (const char *path = getenv("ZYNCORVA_CATALOG")) return path;
  static char path[4096];
  return root_file(path, "trantab.txt");
}

void install_main_services(void **vector) {
  static void *catalog[kCatalogVectorWords];
  catalog[kCatalogVectorRead] = reinterpret_cast<void *>(&zyncorva_catalog_read);
  catalog[kCatalogVectorOpen] = reinterpret_cast<void *>(&zyncorva_catalog_open);
  catalog[kCatalogVectorClose] = reinterpret_cast<void *>(&zyncorva_catalog_close);
  catalog[kCatalogVectorPresent] = catalog;
  vector[kMvRegistryOpen] = reinterpret_cast<void *>(&zyncorva_registry_open);
  vector[kMvRegistryQuery] = reinterpret_cast<void *>(&zyncorva_registry_query);
  vector[kMvRegistryRead] = reinterpret_cast<void *>(&zyncorva_registry_read);
  vector[kMvRegistryClose] = reinterpret_cast<void *>(&zyncorva_registry_close);
  vector[kMvCatalog] = catalog;
}

}  // namespace zyn::zyncorva

extern "C" {

int32_t zyncorva_catalog_open(const char name[8], const char type[8], void **entry) {
  if (!entry) return WZ_NO_SUCH_NAME;
  *entry = nullptr;
  const char *path = zyn::zyncorva::catalog_file();
  FILE *f = name && type && path ? fopen(path, "re") : nullptr;
  if (!f) return WZ_NO_SUCH_NAME;
  const size_t name_length = trimmed_length(name), type_length = trimmed_length(type);
  char *line = nullptr;
  size_t room = 0;
  OpenEntry *open = nullptr;
  rc_t rc = WZ_NO_SUCH_NAME;
  while (getline(&line, &room, f) >= 0) {
    line[strcspn(line, "\r\n")] = '\0';
    const char *at = line, *word = nullptr;
    size_t length = 0;
    if (line[0] == '#' || !next_word(&at, &word, &length) || !same_word(word, length, name, name_length)) continue;
    if (!next_word(&at, &word, &length) || !same_word(word, length, type, type_length)) continue;
    open = static_cast<OpenEntry *>(calloc(1, sizeof(OpenEntry)));
    if (!open) {
      rc = RC_NOMEM;
      break;
    }
    while (open->well_formed < kRecords && next_word(&at, &word, &length) &&
           parse_record(word, length, open->records[open->well_formed]))
      ++open->well_formed;
    rc = 0;
    break;
  }
  free(line);
  fclose(f);
  *entry = open;
  return rc;
}

int32_t zyncorva_catalog_read(void *entry, void *record, int64_t length) {
  auto *open = static_cast<OpenEntry *>(entry);
  if (!open) return WZ_NO_SUCH_NAME;
  if (open->next >= kRecords) return WZ_NO_SUCH_NAME;           // no record left
  if (open->next >= open->well_formed) return WZ_INVALID_CHARACTER;  // the file's record is damaged
  if (length < kRecordBytes) return WZ_TARGET_TOO_SMALL;
  memcpy(record, open->records[open->next++], kRecordBytes);
  return 0;
}

int32_t zyncorva_catalog_close(void *entry) {
  free(entry);
  return 0;
}

}  // extern "C"
