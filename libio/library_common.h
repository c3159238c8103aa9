// What the library assignment, its queries and the work library share:
// library names as messages show them and their substitution values.
#pragma once
#include <cstdint>
#include <string>

#include "libio_records.h"

namespace zyn::libio {

// The library name without trailing blanks.
std::string trimmed_name(const char name[8]);
// An 80-byte member reference naming only the library, after the control
// block's name-edit routine (with `owner`) when there is one.
MemberRef library_name_value(const char name[8], void *owner);
// Substitution values of 0x80003802: the library name and the access text
// ("SEQ     " with flag 0x10, else "RANDOM  ").
void access_substitution(const LibraryNameEntry *entry, uint32_t flags);
// Substitution values of 0x8000381D: the library name and one zero byte.
void not_accessible_substitution(const LibraryNameEntry *entry);
// Substitution value: the library name alone.
void name_substitution(const LibraryNameEntry *entry);

// The longest library path an assignment or a query takes.
constexpr int32_t kLibraryPathMax = 1024;
// The path in the environment variable named by the library name ("USER"
// never is one). False with 0x80403806 (none) or 0x80403814 (longer than
// kLibraryPathMax) in *rc.
bool environment_path(const LibraryNameEntry *entry, std::string *out, int32_t *rc);
// Releases the WORK lock record (and lock file) of `lock_path`, if there is
// one; an owner can hold several.
void release_work_lock(const std::string &lock_path);

}  // namespace zyn::libio
