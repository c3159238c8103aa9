// What a WebDAV server sends back, as the webcoll stand-in reads it, under
// fuzzing: the Allow header's methods, a resource's properties (size, the
// two dates, the collection mark), the paths it names (compared without
// escapes and closing slashes) and the status codes. Every text is an
// exact-size NUL-terminated heap block. Layout: [what][status code / 5] then the
// text; for properties four texts separated by NUL bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_buffers.h"
#include "fuzz_require.h"
#include "webcoll_internal.h"

using namespace zyn::webcoll;

namespace {

// The first `count` NUL-separated texts of the input, each in its own
// block; the missing ones null.
void split(zynfuzz::Blocks &blocks, const uint8_t *data, size_t size, const char **texts, int count) {
  for (int i = 0; i < count; i++) {
    if (size == 0 && i > 0) {
      texts[i] = nullptr;
      continue;
    }
    const auto *end = static_cast<const uint8_t *>(memchr(data, 0, size));
    const size_t n = end ? static_cast<size_t>(end - data) : size;
    char *t = blocks.zeroed(n + 1);
    memcpy(t, data, n);
    texts[i] = t;
    data += end ? n + 1 : n;
    size -= end ? n + 1 : n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  zynfuzz::Blocks blocks;
  const uint8_t what = data[0] % 3;
  const int code = static_cast<int>(static_cast<int8_t>(data[1])) * 5;
  data += 2;
  size -= 2;
  switch (what) {
    case 0: {
      const char *allow = nullptr;
      split(blocks, data, size, &allow, 1);
      const uint32_t bits = allowed_bits(allow);
      // Each method is one token: the list read again with its separators
      // doubled gives the same methods.
      std::string doubled;
      for (const char *p = allow; *p; p++) {
        doubled += *p;
        if (*p == ',') doubled += ',';
      }
      REQUIRE(allowed_bits(doubled.c_str()) == bits);
      status_of(code, code & 1);
      break;
    }
    case 1: {
      const char *texts[4];
      split(blocks, data, size, texts, 4);
      Resource r;
      read_properties(texts[0], texts[1], texts[2], texts[3], &r);
      REQUIRE(r.properties.size >= 0);
      REQUIRE(r.has_created || r.properties.created == 0.0);
      break;
    }
    default: {
      const char *path = nullptr;
      split(blocks, data, size, &path, 1);
      // Unescaping and dropping closing slashes only shorten a path.
      REQUIRE(plain(path).size() <= strlen(path));
      break;
    }
  }
  return 0;
}
