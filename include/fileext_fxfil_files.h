// The file extension's directory handles, member and directory lists, file
// and file-system information, unique utility names and file operations,
// with the records they hand out. Lists are kernel lists; their items
// belong to the caller and go with the list's release.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fileext_fxfil.h"

// Directory-open flag: include names that begin with ".".
#define FXFIL_DIR_DOT_NAMES 4u
// Member-list and directory-list flags.
#define FXFIL_LIST_FULL_PATH 1u
#define FXFIL_LIST_INFO 2u
// Directory-list types.
#define FXFIL_DIRLIST_PATH 0
#define FXFIL_DIRLIST_PARENT 1
#define FXFIL_DIRLIST_ROOT 2
#define FXFIL_DIRLIST_HOME 3
// Remove flag: empty a directory first.
#define FXFIL_REMOVE_TREE 1u
// FxfilNameRequest::flags.
#define FXFIL_NAME_EXTENSION 1u
#define FXFIL_NAME_PREFIX_FORM 2u
#define FXFIL_NAME_UTILITY_FORM 4u
// Information item type codes.
#define FXFIL_ITEM_INTEGER 3u
#define FXFIL_ITEM_FREESPACE 4u
#define FXFIL_ITEM_FILESYSID 6u
#define FXFIL_ITEM_REAL 9u
#define FXFIL_ITEM_FLAGS 13u
// Seconds from 1960-01-01 to 1970-01-01.
#define FXFIL_EPOCH_1960 315619200

struct FxfilDirectory;
typedef TKStatus (*FxfilDirectoryCloseOp)(FxfilDirectory *d);
typedef TKStatus (*FxfilMemberExistOp)(FxfilDirectory *d, const char32_t *name, int64_t length);
typedef TKList *(*FxfilMemberListOp)(FxfilDirectory *d, TKPool *pool, uint32_t flags, int64_t *count,
                                     TKStatus *status);
typedef TKStatus (*FxfilReadDirOp)(FxfilDirectory *d, char32_t *buffer, int64_t *length);

// A directory handle, zero-filled from a pool of its own ("fxfild<n>").
struct FxfilDirectory {
  uint32_t tag;                       // TK_TAG
  uint32_t reserved4;
  char32_t *tag_text;                 // copy of the caller's zero-ended tag, or null
  FxfilDirectoryCloseOp close;
  FxfilMemberExistOp memberexist;
  FxfilMemberListOp memberlist;
  FxfilReadDirOp readdir;
  FxfilExtension *owner;
  TKPool *pool;
  TKPool *pool2;                      // the same pool
  TKJournal *journal;                 // none
  void *stream;                       // the host directory stream
  uint32_t flags;                     // FXFIL_DIR_DOT_NAMES
  uint32_t reserved100;
  char32_t *path;                     // the caller's path, copied
  int64_t path_length;
};
static_assert(offsetof(FxfilDirectory, readdir) == 5 * 8);
static_assert(offsetof(FxfilDirectory, flags) == 11 * 8);
static_assert(sizeof(FxfilDirectory) == 14 * 8);

// One named value of an information list.
struct FxfilInfoItem {
  uint32_t type;                      // FXFIL_ITEM_*
  uint32_t reserved4;
  char32_t *name;
  int64_t name_length;
  union {
    int64_t integer;
    double real;
    uint32_t flags;                   // ISDIR: the value's first half, bit 0
  } value;
  void *second;                       // none
  uint64_t word;                      // 0
  TKPool *pool;                       // the item and its name came from here
  uint32_t index;                     // FILESIZE 1, MODTIME 2, ISDIR 3
  uint32_t reserved60;
};
static_assert(offsetof(FxfilInfoItem, value) == 24);
static_assert(offsetof(FxfilInfoItem, index) == 56);
static_assert(sizeof(FxfilInfoItem) == 64);

struct FxfilMember {
  char32_t *name;
  int64_t name_length;
  TKList *info;                       // "FXFIL Info" of the member, or null
  TKPool *pool;
  FxfilMember *next;
};
static_assert(sizeof(FxfilMember) == 40);

struct FxfilDirEntry {
  char32_t *name;
  int64_t name_length;
  int64_t size;                       // -1 when unknown
  double modified;                    // seconds since 1960, local; -1.0 when unknown
  double second_time;                 // always -1.0
  uint32_t is_directory;
  uint32_t reserved44;
  TKPool *pool;
  FxfilDirEntry *next;
};
static_assert(offsetof(FxfilDirEntry, is_directory) == 40);
static_assert(sizeof(FxfilDirEntry) == 64);

struct FxfilNameRequest {
  const char32_t *prefix;
  int64_t prefix_length;
  const char32_t *extension;
  int64_t extension_length;
  uint32_t flags;                     // FXFIL_NAME_*
  uint32_t reserved36;
};
static_assert(sizeof(FxfilNameRequest) == 40);

extern "C" {

FxfilDirectory *fxfildirectoryopen(FxfilExtension *fx, const char32_t *path, int64_t length, uint32_t flags,
                                   void *ignored, TKJournal *jnl, const char32_t *tag, TKStatus *status);
TKStatus fxfildirectoryclose(FxfilDirectory *d);
TKStatus fxfildirectorymemberexist(FxfilDirectory *d, const char32_t *name, int64_t length);
TKList *fxfildirectorymemberlist(FxfilDirectory *d, TKPool *pool, uint32_t flags, int64_t *count,
                                 TKStatus *status);
TKStatus bkfxfreaddir(FxfilDirectory *d, char32_t *buffer, int64_t *length);
TKList *fxfildirectorylist(FxfilExtension *fx, const char32_t *path, int64_t length, int32_t type,
                           uint32_t flags, int64_t *count, TKStatus *status);
TKList *fxfilinfo(FxfilExtension *fx, TKPool *pool, const char32_t *path, int64_t length, TKStatus *status);
TKList *fxfilfsinfo(FxfilExtension *fx, const char32_t *path, int64_t length, TKStatus *status);
TKStatus fxfilcreatename(FxfilExtension *fx, const char32_t *directory, int64_t directory_length,
                         const FxfilNameRequest *request, char32_t **path, int64_t *path_length);
TKStatus bkfxfcopy(FxfilExtension *fx, const char32_t *source, int64_t source_length, const char32_t *target,
                   int64_t target_length);
TKStatus bkfxfremove(FxfilExtension *fx, const char32_t *path, int64_t length, uint32_t flags);
TKStatus bkfxfrename(FxfilExtension *fx, const char32_t *from, int64_t from_length, const char32_t *to,
                     int64_t to_length);
TKStatus bkfxfmakedirectory(FxfilExtension *fx, const char32_t *path, int64_t length);
TKStatus bkfxfexist(FxfilExtension *fx, const char32_t *path, int64_t length);
TKStatus bkfxfisdir(FxfilExtension *fx, const char32_t *path, int64_t length);

// Item-destroy routines of the four lists.
int32_t fxfilInfoDestroy(void *item);
int32_t fxfilFSInfoDestroy(void *item);
int32_t fxfilDirectoryMemberListDestroy(void *member);
int32_t fxfilDirectoryListDestroy(void *entry);

}  // extern "C"
