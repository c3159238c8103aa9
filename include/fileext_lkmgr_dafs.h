// The DAFS client library libudafs.so as the lock manager binds it: the
// fifteen routines it looks up by name, in binding order, their calling
// shapes, the selectors and modes it passes and the result codes it maps.
// The library is an outside piece; the project's test stand-in
// (outside/libudafs/) implements exactly these shapes.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// An open file of the library; opaque to its callers.
typedef void *DapFileHandle;

// Attribute block of dap_get_fattr: word 3 is the file size.
struct DapAttributes {
  uint64_t words[8];
};
#define DAP_ATTR_SIZE_WORD 3

typedef int32_t (*DapOpenFileFn)(void *session, void *credentials, const char *path, uint32_t access,
                                 uint32_t permission, uint32_t flags, DapFileHandle *handle);
typedef int32_t (*DapCloseFileFn)(DapFileHandle handle);
typedef int32_t (*DapAsyncReadFn)(DapFileHandle handle, void *buffer, uint64_t length, int64_t offset,
                                  void **request);
typedef int32_t (*DapIoWaitFn)(void *request, int64_t *transferred);
typedef int64_t (*DapReadFn)(DapFileHandle handle, void *buffer, uint64_t length, int64_t offset);
typedef int64_t (*DapWriteFn)(DapFileHandle handle, const void *buffer, uint64_t length, int64_t offset);
typedef int32_t (*DapLockRangeFn)(DapFileHandle handle, int64_t start, int64_t length, uint32_t mode,
                                  uint32_t flags, void *reserved1, void *reserved2);
typedef int32_t (*DapUnlockRangeFn)(DapFileHandle handle, int64_t start, int64_t length);
typedef int32_t (*DapRegisterMemFn)(void *address, uint64_t length, void **region);
typedef int32_t (*DapDeregisterMemFn)(void *region);
typedef int32_t (*DapSetFattrFn)(DapFileHandle handle, uint32_t which, uint32_t mask, const DapAttributes *attr);
typedef int32_t (*DapGetFattrFn)(DapFileHandle handle, uint32_t which, uint32_t mask, DapAttributes *attr);
typedef int32_t (*DapExtensionsFn)(uint32_t selector, const char *path, void *out);
typedef int32_t (*DapHostkeyCallbackFn)(const char *host, const void *key, uint64_t length);
typedef int32_t (*DapAuthCallbackFn)(uint32_t kind, void *reserved, DapHostkeyCallbackFn callback);

}  // extern "C"

// Access words of dap_open_file.
#define DAP_ACCESS_READ 1u
#define DAP_ACCESS_WRITE 2u
#define DAP_ACCESS_READ_WRITE 3u
#define DAP_ACCESS_CREATE 0x50u

// Selector of dap_extensions asking whether the library serves a path (0: it does).
#define DAP_EXT_SERVES_PATH 6u
// dap_auth_callback kind installing the host-key callback.
#define DAP_AUTH_HOSTKEY 4u
// dap_get_fattr's arguments for the size attributes.
#define DAP_FATTR_WHICH 4u
#define DAP_FATTR_MASK 0x108u

// Modes of dap_lock_range: two tests, then the lock itself.
#define DAP_LOCK_TEST_EXCLUSIVE 0u  // non-zero: another holder has an exclusive lock
#define DAP_LOCK_TEST_ANY 1u        // non-zero: another holder has any lock
#define DAP_LOCK_SHARED 2u
#define DAP_LOCK_EXCLUSIVE 3u

// Results of dap_open_file other than 0, and the host errors they stand for.
#define DAP_E_ACCESS 0xDAFE000
#define DAP_E_NOMEM 0xDAFE002
#define DAP_E_BUSY 0xDAFE005
#define DAP_E_NOTDIR 0xDAFE00A
#define DAP_E_PERM 0xDAFE00E
#define DAP_E_ROFS 0xDAFE02E
#define DAP_E_NFILE 0xDAFE030
#define DAP_E_NOENT 0xDAFE031

// The library's file name and its routines in the order they are bound.
#define DAP_LIBRARY_NAME "libudafs.so"
#define DAP_ROUTINE_COUNT 15
inline constexpr const char *kDapRoutineNames[DAP_ROUTINE_COUNT] = {
    "dap_open_file",  "dap_close_file", "dap_async_read",   "dap_io_wait",    "dap_read",
    "dap_write",      "dap_lock_range", "dap_unlock_range", "dap_register_mem", "dap_deregister_mem",
    "dap_set_fattr",  "dap_get_fattr",  "dap_extensions",   "dap_ntap_auth_hostkey_callback",
    "dap_auth_callback"};
