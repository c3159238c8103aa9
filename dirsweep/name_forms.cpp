// The names the sweeper recognises: the contract with the deliverables that
// create work directories and utility files. All three carry the owner's
// process id in upper-case hexadecimal:
//   "ZYN_work" + 4-digit counter + 8-digit id + "_" + host   work directory
//   "ZYN_util" + 4-digit counter + 8-digit id + "_" + host   utility file
//   "ZYN#work" + ... + the id's last 8 digits (or, in names of 13 to 16
//              characters, the last 4 digits: the id's low 16 bits)
// "ZYN_work"/"ZYN_util" names without a host suffix end in the 8-digit id.
// A lower-case letter anywhere in the counter or the id makes a name not
// ours, so it is ignored; so does anything but a visible character (a blank,
// a new line) between the "ZYN#work" prefix and its id. A host-suffixed name
// is this host's only when the "_" stands right before the host name: the
// id's digits never run on into the host part, which may itself end like
// this host's name (host "x" names end "..._x", and so do those of "B_x").
#include <cstring>

#include "sweeper.h"

namespace zyn::dirsweep {
namespace {

constexpr size_t kPrefixLength = 8;
constexpr char kOldWorkPrefix[] = "ZYN#work";
constexpr char kWorkPrefix[] = "ZYN_work";
constexpr char kUtilPrefix[] = "ZYN_util";
constexpr size_t kFullIdDigits = 8;
constexpr size_t kLow16Digits = 4;
// Shortest names that can carry 8 or 4 digits after the prefix and counter.
constexpr size_t kFullIdMinLength = 17;
constexpr size_t kLow16MinLength = 13;
// Position of the "_" inside the "ZYN_work" and "ZYN_util" prefixes.
constexpr size_t kPrefixUnderscore = 3;
// The id's digits start this many characters before the host suffix: 8
// digits and the "_" that precedes the host.
constexpr size_t kDigitsBeforeHost = kFullIdDigits + 1;
// Largest value a process id can take; a bigger one would reach kill() as a
// negative number, which addresses a process group or every process.
constexpr uint32_t kLargestPid = 0x7FFFFFFF;

int upper_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads upper-case hexadecimal digits of name (length n) from start up to
// the next "_" or the end. False when the start is "_" or the end, another
// character interrupts the digits, fewer than min_digits are read, or the
// value cannot be a process id.
bool read_id(const char* name, size_t n, size_t start, size_t min_digits, uint32_t& id) {
  if (start >= n || name[start] == '_') return false;
  uint32_t value = 0;
  size_t count = 0;
  for (size_t i = start; i < n && name[i] != '_'; ++i, ++count) {
    int digit = upper_hex_digit(name[i]);
    if (digit < 0 || value > (kLargestPid >> 4)) return false;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  if (count < min_digits) return false;
  id = value;
  return true;
}

constexpr Owner kNotOurs{OwnerForm::kNotOurs, 0, false};

// The characters between the "ZYN#work" prefix and the id (name[kPrefixLength..end))
// are free in that form, but only visible ASCII: never a blank, a control
// character or a byte above 0x7E.
bool middle_is_visible(const char* name, size_t end) {
  for (size_t i = kPrefixLength; i < end; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c <= ' ' || c >= 0x7F) return false;
  }
  return true;
}

Owner old_work_owner(const char* name, size_t n) {
  uint32_t id = 0;
  if (n >= kFullIdMinLength)
    return middle_is_visible(name, n - kFullIdDigits) && read_id(name, n, n - kFullIdDigits, kFullIdDigits, id)
               ? Owner{OwnerForm::kFullId, id, false}
               : kNotOurs;
  if (n >= kLow16MinLength)
    return middle_is_visible(name, n - kLow16Digits) && read_id(name, n, n - kLow16Digits, kLow16Digits, id)
               ? Owner{OwnerForm::kLow16, id, false}
               : kNotOurs;
  return kNotOurs;
}

// The counter between the prefix and the id (name[kPrefixLength..end)) is
// upper-case hexadecimal in every name we write; one that is not marks a
// name that is not ours.
bool counter_is_upper_hex(const char* name, size_t end) {
  for (size_t i = kPrefixLength; i < end; ++i)
    if (upper_hex_digit(name[i]) < 0) return false;
  return true;
}

Owner host_named_owner(const char* name, size_t n, const char* host, size_t host_length) {
  uint32_t id = 0;
  if (strrchr(name, '_') == name + kPrefixUnderscore) {
    if (n < kFullIdMinLength) return kNotOurs;
    size_t start = n - kFullIdDigits;
    if (!counter_is_upper_hex(name, start) || !read_id(name, n, start, kFullIdDigits, id)) return kNotOurs;
    return Owner{OwnerForm::kFullId, id, false};
  }
  if (n < host_length + kFullIdMinLength) return kNotOurs;
  if (memcmp(name + n - host_length, host, host_length) != 0 || name[n - host_length - 1] != '_') return kNotOurs;
  size_t start = n - host_length - kDigitsBeforeHost;
  if (!counter_is_upper_hex(name, start) || !read_id(name, n, start, kFullIdDigits, id)) return kNotOurs;
  return Owner{OwnerForm::kFullId, id, true};
}

}  // namespace

bool has_sweep_prefix(const char* name) {
  return strncmp(name, kOldWorkPrefix, kPrefixLength) == 0 || strncmp(name, kWorkPrefix, kPrefixLength) == 0 ||
         strncmp(name, kUtilPrefix, kPrefixLength) == 0;
}

Owner owner_of(const char* name, const char* host, size_t host_length) {
  size_t n = strlen(name);
  if (n < kPrefixLength) return kNotOurs;
  if (memcmp(name, kOldWorkPrefix, kPrefixLength) == 0) return old_work_owner(name, n);
  if (memcmp(name, kWorkPrefix, kPrefixLength) == 0 || memcmp(name, kUtilPrefix, kPrefixLength) == 0)
    return host_named_owner(name, n, host, host_length);
  return kNotOurs;
}

}  // namespace zyn::dirsweep
