// Physical names and path lists as modules and users give them, chosen by
// the first byte: 0 a physical name parsed into its path list (and the
// rebuilt name parsed again to the same list), 1 one file of a fixed
// directory, 2 one name expanded, 3 the same into a caller's buffer,
// 4 a directory, name and extension joined, 5 a path split into them,
// 6 the host-name test, 7 a logical name's and a device's 8 bytes.
// For 1 and 4 the byte after the first gives the length of the first part
// (and for 4 the next one the second's); the rest of the input is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extio_host.h"
#include "extio_names.h"
#include "fuzz_buffers.h"
#include "fuzz_require.h"

namespace {

struct PathList {
  int32_t rc = -1;
  std::vector<std::string> paths;
  std::string rebuilt;
};

// A list parsed from an exact-size copy of the text; every output checked
// against its length.
PathList parse(const char *text, int32_t length, const char *directory = nullptr, int32_t directory_length = 0,
               bool fixed = false) {
  zynfuzz::Blocks blocks;
  const auto *copy = static_cast<const char *>(blocks.copy(text, static_cast<size_t>(length)));
  int32_t count = -7, rebuilt_length = -7;
  char **paths = nullptr;
  int32_t *lengths = nullptr;
  char *rebuilt = nullptr;
  PathList out;
  out.rc = fixed ? hx_physname_parse(copy, length, &count, &paths, &lengths, &rebuilt, &rebuilt_length, directory,
                                     directory_length, nullptr)
                 : hx_parse_path(copy, length, &count, &paths, &lengths, &rebuilt, &rebuilt_length, nullptr);
  if (out.rc != 0) return out;
  REQUIRE(count >= 1 && paths && lengths && rebuilt && rebuilt_length >= 0);
  REQUIRE(!fixed || count == 1);
  for (int32_t i = 0; i < count; i++) {
    REQUIRE(lengths[i] >= 0 && lengths[i] <= kHxPathMax);
    REQUIRE(static_cast<int32_t>(strlen(paths[i])) == lengths[i]);
    out.paths.emplace_back(paths[i], static_cast<size_t>(lengths[i]));
  }
  REQUIRE(rebuilt[rebuilt_length] == '\0');
  out.rebuilt.assign(rebuilt, static_cast<size_t>(rebuilt_length));
  hx_free_path_list(count, paths, lengths, rebuilt, rebuilt_length, nullptr);
  return out;
}

void path_list(const uint8_t *data, size_t size) {
  // The rebuilt name is parsed as well; that it names the same files is
  // not asked (one path is rebuilt bare, a list quotes with ' and doubles
  // nothing, so blanks and quotes do not all come back).
  const PathList first = parse(reinterpret_cast<const char *>(data), static_cast<int32_t>(size));
  if (first.rc == 0) parse(first.rebuilt.data(), static_cast<int32_t>(first.rebuilt.size()));
}

void fixed_directory(const uint8_t *data, size_t size) {
  if (size < 1) return;
  const size_t split = data[0] < size - 1 ? data[0] : size - 1;
  // The directory is the system's (a work folder), never a NUL inside.
  const void *nul = memchr(data + 1, 0, split);
  const size_t directory_length = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - (data + 1)) : split;
  zynfuzz::Blocks blocks;
  const auto *directory = static_cast<const char *>(blocks.copy(data + 1, directory_length));
  parse(reinterpret_cast<const char *>(data + 1 + split), static_cast<int32_t>(size - 1 - split), directory,
        static_cast<int32_t>(directory_length), true);
}

void expand(const uint8_t *data, size_t size) {
  zynfuzz::Blocks blocks;
  const auto *text = static_cast<const char *>(blocks.copy(data, size));
  char *expanded = nullptr;
  int32_t length = -1;
  if (hx_expand_path(text, static_cast<int32_t>(size), &expanded, &length, nullptr) == 0) {
    REQUIRE(expanded && length >= 0 && expanded[length] == '\0');
    hx_expand_path_free(expanded, length, nullptr);
  }
}

void expand_into_buffer(const uint8_t *data, size_t size) {
  zynfuzz::Blocks blocks;
  char *name = blocks.zeroed(size + 1);
  memcpy(name, data, size);
  char *buffer = blocks.zeroed(kHxPathMax + 1);
  if (hxfpath(name, buffer) == 0) REQUIRE(memchr(buffer, 0, kHxPathMax + 1));
}

void build(const uint8_t *data, size_t size) {
  if (size < 2) return;
  size_t rest = size - 2;
  const size_t dl = data[0] < rest ? data[0] : rest;
  const size_t nl = data[1] < rest - dl ? data[1] : rest - dl;
  const size_t el = rest - dl - nl;
  zynfuzz::Blocks blocks;
  const auto *d = static_cast<const char *>(blocks.copy(data + 2, dl));
  const auto *n = static_cast<const char *>(blocks.copy(data + 2 + dl, nl));
  const auto *e = static_cast<const char *>(blocks.copy(data + 2 + dl + nl, el));
  char *out = nullptr;
  int32_t length = -1;
  if (hx_build_path(d, static_cast<int32_t>(dl), n, static_cast<int32_t>(nl), e, static_cast<int32_t>(el), &out,
                    &length, nullptr) == 0) {
    REQUIRE(out && length >= 0 && out[length] == '\0');
    hx_expand_path_free(out, length, nullptr);
  }
}

void split(const uint8_t *data, size_t size) {
  if (size < 1) return;
  // Rooms from the first byte: small ones to meet the truncation paths.
  const int32_t room = data[0] & 0x80 ? (data[0] & 0x7F) : kHxPathMax + 1;
  zynfuzz::Blocks blocks;
  const auto *path = static_cast<const char *>(blocks.copy(data + 1, size - 1));
  char *d = blocks.zeroed(static_cast<size_t>(room));
  char *n = blocks.zeroed(static_cast<size_t>(room));
  char *e = blocks.zeroed(static_cast<size_t>(room));
  int32_t dl = room, nl = room, el = room;
  if (hx_split_path(path, static_cast<int32_t>(size - 1), d, &dl, n, &nl, e, &el) == 0)
    REQUIRE(dl >= 0 && dl <= room && nl >= 0 && nl <= room && el >= 0 && el <= room);
}

void host_name(const uint8_t *data, size_t size) {
  zynfuzz::Blocks blocks;
  const auto *name = static_cast<const char *>(blocks.copy(data, size));
  const int32_t rc = hxfvalid(name, static_cast<int32_t>(size));
  REQUIRE(rc == 0 || rc == -1);
}

void eight_bytes(const uint8_t *data, size_t size) {
  char name[8];
  memset(name, ' ', sizeof name);
  memcpy(name, data, size < sizeof name ? size : sizeof name);
  zynfuzz::Blocks blocks;
  const auto *copy = static_cast<const char *>(blocks.copy(name, sizeof name));
  wxvalid(copy);
  const int32_t id = vx_devid(copy);
  REQUIRE(id >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4 * kHxPathMax) return 0;
  const uint8_t *rest = data + 1;
  const size_t n = size - 1;
  switch (data[0] & 7) {
    case 0: path_list(rest, n); break;
    case 1: fixed_directory(rest, n); break;
    case 2: expand(rest, n); break;
    case 3: expand_into_buffer(rest, n); break;
    case 4: build(rest, n); break;
    case 5: split(rest, n); break;
    case 6: host_name(rest, n); break;
    default: eight_bytes(rest, n); break;
  }
  return 0;
}
