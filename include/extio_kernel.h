// The threaded kernel as file I/O uses it. Every call that external and
// library I/O make into the kernel goes through these routines
// (extio/host/kernel_services.cpp): loading and releasing an extension, the
// national-language instance and its pipelines to kernel text, the default
// pool, and the security extension's name of the current user.
#pragma once
#include <cstdint>

#include "nls.h"
#include "qkrn.h"

namespace zyn::extio {

// The kernel handle the supervisor booted with, or null.
TKHandle *kernel_handle();

// Loads an extension by name (kernel text); null when it cannot be loaded.
TKInstance *kernel_load_extension(const char32_t *name, uint64_t length);
// Gives an instance back through the release operation the kernel's loader
// put in it.
void kernel_release_extension(TKInstance *instance);

// The national-language instance of the handle, or null.
NLSExtension *kernel_nls();
// A pipeline from `encoding` to kernel text, or null.
TranscodePipeline *kernel_pipeline_to_text(int32_t encoding);
// Converts `bytes` of source into `out` (capacity in bytes): one 32-bit
// character per source character. 0, or the kernel's status.
TKStatus kernel_convert(TranscodePipeline *pipeline, const void *source, uint64_t bytes, void *out,
                        uint64_t capacity, uint64_t *written);
// Disposes of a pipeline through the instance that made it.
void kernel_dispose(TranscodePipeline *pipeline);
// The encoding host paths cross into kernel text with: Latin-1, one
// character per byte whatever the session's encoding, so that the lock
// manager (which turns each character back into its byte) opens the very
// bytes the caller named, as every other path routine reaches them.
int32_t kernel_path_encoding();

// A host path in kernel text: 0 and its length in characters, or -1 without
// a national-language instance or pipeline, or when the conversion fails or
// does not fit `capacity` bytes.
int32_t kernel_path(const char *path, int32_t length, char32_t *out, uint64_t capacity, int64_t *characters);

// The kernel's default memory pool, or null.
TKPool *kernel_default_pool();

// The current user's name as the security extension gives it, in one byte
// per character (the task manager's transcoder from kernel text): 0, or -1
// when there is no security extension, no transcoder, or no room.
int32_t kernel_user_name(char *out, int32_t capacity, int32_t *length);

}  // namespace zyn::extio
