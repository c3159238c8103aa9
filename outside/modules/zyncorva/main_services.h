// The main image's registry and catalog routines, which the supervisor's
// encoding services reach through the message and output vector: words 51
// to 54 open a registry key, report a value's size, read a value and close
// the key; word 55 holds the catalog vector (open an entry by name and
// type, read its next record, close it). The registry is a text file under
// the installation root, the catalog the TRANTAB entries made from the
// single-byte code pages.
#pragma once
#include <cstdint>

extern "C" {

// Registry (words 51-54). Keys are paths such as "CORE\LSW\INIT", value
// names plain words; both are matched without regard to case. Sizes are in
// bytes, with no terminating NUL.
int32_t zyncorva_registry_open(const char *key, void **handle);
int32_t zyncorva_registry_query(void *handle, const char *value, int64_t *size);
// *size holds the buffer's room and receives the value's size; a room too
// small for the value writes nothing and answers 0x80002011.
int32_t zyncorva_registry_read(void *handle, const char *value, void *buffer, int64_t *size);
int32_t zyncorva_registry_close(void *handle);

// Catalog (the catalog vector's words 6, 0 and 9). Names and types are 8
// blank-padded characters; an entry's records are read in order.
int32_t zyncorva_catalog_open(const char name[8], const char type[8], void **entry);
int32_t zyncorva_catalog_read(void *entry, void *record, int64_t length);
int32_t zyncorva_catalog_close(void *entry);

}  // extern "C"

namespace zyn::zyncorva {

// Fills words 51 to 55 of the main image's message and output vector.
void install_main_services(void **vector);
// The registry file: ZYNCORVA_REGISTRY when set, else misc/registry.txt in
// the folder the main image was loaded from (the installation root).
const char *registry_file();
// The catalog file: ZYNCORVA_CATALOG when set, else misc/trantab.txt there.
const char *catalog_file();
// The file `name` in the misc folder of the installation root, or null.
const char *root_file(char (&path)[4096], const char *name);

}  // namespace zyn::zyncorva
