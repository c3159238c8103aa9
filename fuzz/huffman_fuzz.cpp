// The message-text coder under fuzzing. Each input is either a text to code
// (into an area of exactly ceil(9 * length / 8) bytes, the size the coder
// promises never to pass) and to decode back into exactly its own length, or
// a coded stream to decode into an area of exactly the room the input names,
// as a crafted message record would reach the reader.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_buffers.h"
#include "util_huffman.h"

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

void code_and_back(const std::string &text) {
  zynfuzz::Blocks blocks;
  const auto n = static_cast<int32_t>(text.size());
  const char *in = static_cast<const char *>(blocks.copy(text.data(), text.size()));
  char *coded = blocks.zeroed((text.size() * 9 + 7) / 8);
  int32_t coded_length = -1;
  const int32_t rc = wzhuffc(in, n, coded, &coded_length);
  bool codable = true;
  for (unsigned char c : text) codable = codable && c >= 0x20 && c < 0x7F;
  REQUIRE((rc == 0) == codable);
  if (rc != 0) {
    REQUIRE(rc == WZ_INVALID_CHARACTER && coded_length == -1);
    return;
  }
  REQUIRE(coded_length >= 0 && coded_length <= static_cast<int32_t>((text.size() * 9 + 7) / 8));
  char *back = blocks.zeroed(text.size());
  int32_t back_length = n;
  REQUIRE(wzhuffd(coded, coded_length, back, &back_length) == 0);
  REQUIRE(back_length == n && std::memcmp(back, text.data(), text.size()) == 0);
}

void decode_into_room(const std::string &stream, int32_t room) {
  zynfuzz::Blocks blocks;
  const char *in = static_cast<const char *>(blocks.copy(stream.data(), stream.size()));
  char *out = blocks.zeroed(static_cast<size_t>(room));
  int32_t n = room;
  const int32_t rc = wzhuffd(in, static_cast<int32_t>(stream.size()), out, &n);
  REQUIRE(rc == 0 || rc == WK_TEXT_DOES_NOT_FIT);
  REQUIRE(n >= 0 && n <= room);
  REQUIRE(rc == 0 || n == room);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider p(data, size);
  if (p.ConsumeBool()) {
    code_and_back(p.ConsumeRandomLengthString(4096));
  } else {
    const int32_t room = p.ConsumeIntegralInRange<int32_t>(0, 1024);
    decode_into_room(p.ConsumeRandomLengthString(4096), room);
  }
  return 0;
}
