// The supervisor's message formatter under fuzzing. Two kinds of input:
//  - a raw format with every argument word the address of one 75-byte
//    block that is at the same time a NUL-terminated text and a three-part
//    name, so that any directive may take any word;
//  - a format built of directives whose arguments are what each directive
//    takes (texts, numbers, names, "*" amounts at the edges of int32).
// The output is an exact-size block of room + 1 bytes; the result must be
// -1 or a length within the room with the NUL after it.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_buffers.h"
#include "options_message_vector.h"

namespace {

// Conversion letters; "l" and "L" only as length letters, since a lone one
// would take the next directive's "%" as its conversion.
constexpr char kLetters[] = "%sSbBcCdxXDnNyYzZq";

// A "*" amount: the edges of int32 more often than chance would give them.
int32_t star_amount(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return INT32_MIN;
    case 1: return INT32_MAX;
    case 2: return -1;
    case 3: return in.ConsumeIntegralInRange(0, 40);
    default: return in.ConsumeIntegral<int32_t>();
  }
}

std::string digits(FuzzedDataProvider &in) {
  std::string d = std::to_string(in.ConsumeIntegralInRange<uint64_t>(0, 99));
  if (in.ConsumeBool()) d += std::string(in.ConsumeIntegralInRange(0, 22), '9');  // past the reader's range
  return d;
}

struct Built {
  std::string format;
  std::vector<uint64_t> words;
};

// Appends one directive and the words it takes.
void directive(FuzzedDataProvider &in, zynfuzz::Blocks &blocks, Built &b) {
  b.format += '%';
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 1: b.format += digits(in); break;
    case 2: b.format += std::string(in.ConsumeBool() ? " " : "") + (in.ConsumeBool() ? "+" : "-") + digits(in); break;
    case 3:
      b.format += '*';
      b.words.push_back(static_cast<uint32_t>(star_amount(in)));
      break;
    default: break;
  }
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 1: b.format += '.'; break;
    case 2: b.format += '.' + digits(in); break;
    case 3:
      b.format += in.ConsumeBool() ? ".*" : "*";
      b.words.push_back(static_cast<uint32_t>(star_amount(in)));
      break;
    default: break;
  }
  if (in.ConsumeBool()) b.format += in.ConsumeBool() ? 'l' : 'L';
  const char letter = kLetters[in.ConsumeIntegralInRange<size_t>(0, sizeof kLetters - 2)];
  b.format += letter;
  switch (letter) {
    case 's': case 'S': case 'b': case 'B': {
      std::string text = in.ConsumeRandomLengthString(80);
      if (in.ConsumeBool()) text.append(in.ConsumeIntegralInRange(0, 12), ' ');
      b.words.push_back(in.ConsumeIntegralInRange(0, 15) == 0 ? 0 : reinterpret_cast<uintptr_t>(blocks.copy(text.c_str(), text.size() + 1)));
      break;
    }
    case 'c': case 'C': case 'd': case 'x': case 'X': case 'D':
      b.words.push_back(in.ConsumeIntegral<uint64_t>());
      break;
    case 'y': case 'Y': {
      ThreePartName n;
      std::string bytes = in.ConsumeBytesAsString(sizeof n);
      bytes.resize(sizeof n, ' ');
      memcpy(&n, bytes.data(), sizeof n);
      b.words.push_back(reinterpret_cast<uintptr_t>(blocks.copy(&n, sizeof n)));
      break;
    }
    default:
      break;  // "%", new line, prefixes and unknown letters take no word
  }
}

// The room's rules: nothing at all for a negative room, -1 for a room of 0,
// else -1 or the length of a text that left a byte for its NUL.
void check(int32_t result, const char *out, int32_t room) {
  if (room < 0 && result != 0) abort();
  if (room == 0 && result != -1) abort();
  if (room > 0 && result != -1 && (result < 0 || result >= room || out[result] != '\0')) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  const int32_t room = in.ConsumeIntegralInRange<int32_t>(-2, 300);
  Built b;
  if (in.ConsumeBool()) {
    // Raw format; every word names the one universal block.
    char universal[sizeof(ThreePartName) + 1];
    std::string fill = in.ConsumeBytesAsString(sizeof universal - 1);
    fill.resize(sizeof universal - 1, 'A');
    memcpy(universal, fill.data(), fill.size());
    universal[sizeof universal - 1] = '\0';
    const uintptr_t word = reinterpret_cast<uintptr_t>(blocks.copy(universal, sizeof universal));
    b.format = in.ConsumeRandomLengthString(400);
    b.words.assign(in.ConsumeIntegralInRange(0, 40), word);
  } else {
    while (in.remaining_bytes() > 0 && b.format.size() < 400) {
      if (in.ConsumeBool()) {
        // Plain text: a "%" in it would take words meant for later directives.
        std::string literal = in.ConsumeRandomLengthString(8);
        for (char &c : literal)
          if (c == '%') c = '#';
        b.format += literal;
      } else {
        directive(in, blocks, b);
      }
    }
  }
  if (getenv("ZYN_FUZZ_SHOW")) fprintf(stderr, "room %d format [%s] words %zu\n", room, b.format.c_str(), b.words.size());
  char *out = blocks.zeroed(room > 0 ? static_cast<size_t>(room) + 1 : 1);
  const char *format = static_cast<const char *>(blocks.copy(b.format.data(), b.format.size()));
  const int32_t result = zyn::fmt(out, room, format, static_cast<int32_t>(b.format.size()), b.words.data(),
                                  static_cast<int32_t>(b.words.size()));
  check(result, out, room);
  return 0;
}
