// Candidate paths of the kernel library along one colon-separated list.
#pragma once
#include <cstddef>

constexpr size_t kKernelPathBytes = 1024;

// Advances *cursor to the next element of the list and builds its candidate
// "<element>/qkrn.so" in path. A leading ':' gives an empty first element,
// which stands for the root directory; any run of ':' separates two
// elements. Returns false at the end of the list. *fits is false when the
// candidate would not fit the path buffer (path is then empty).
bool next_kernel_candidate(const char **cursor, char (&path)[kKernelPathBytes], bool *fits);
