// Version-6 member headers: their creation, the conversion to and from the
// version-7 header every open file keeps in memory, and their password
// words (code XOR creation time XOR the fixed mask, big-endian).
// Creation times are unsigned 32-bit Unix seconds widened to 64 bits, so
// times from 2028 on and past 2038 convert.
#include <ctime>
#include <cstring>

#include "extio_task_log.h"
#include "libio_headers.h"
#include "rc_libio.h"
#include "util_passwords.h"
#include "util_services.h"

namespace {

// Builds and translates member headers whose numbers are stored as big-endian bytes, whatever the
// host's own order. Both ways of making a version-6 header start with fill_common, which clears
// it, and store the creation time before the password words, because that time enters into each
// word. One takes its values from an open file's version-7 header, the other from a request, the
// host information and the clock.
constexpr char kPlatform[] = "Sun Sparc 64bit";

// The bytes are widened to unsigned before the shift, as a first byte of 0x80 or more would
// otherwise reach the sign bit of an int. The bytes 00 00 20 00 give 8192.
uint32_t get_be32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void put_be32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t mask_word() { return get_be32(kHeaderPasswordMask); }

// Seconds since 1960 as the low 32 bits of Unix seconds; a time that is no
// number or out of every range gives 0.
uint32_t v6_seconds(double since_1960) {
  // Both comparisons are false for a NaN, so it is caught here too. The bounds lie inside the
  // int64_t range, outside which the cast below would be undefined.
  if (!(since_1960 > -9.0e18 && since_1960 < 9.0e18)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(since_1960) - kV6EpochShift));
}

// The result is padded with blanks and has no terminator; text longer than room is cut. A null
// source gives all blanks and skips memcpy, which must not be given a null pointer.
void fill(char *to, size_t room, const char *from, size_t length) {
  if (!from) length = 0;
  if (length > room) length = room;
  if (length) memcpy(to, from, length);
  memset(to + length, ' ', room - length);
}

void fill_common(vcuhb *v6) {
  memset(v6, 0, sizeof *v6);
  fill(v6->v6_tag, sizeof v6->v6_tag, "ZYN", 3);
  fill(v6->v6_platform, sizeof v6->v6_platform, kPlatform, sizeof kPlatform - 1);
  v6->v6_version[0] = 1;
  v6->v6_version[1] = 1;
  v6->v6_version[2] = 2;
}

}  // namespace

extern "C" {

// v6_create must be final before this call, and changing it later makes the stored words
// unreadable. An entry of any other kind is stored as code 0. With code 5 and creation time 3 the
// word is 6 XOR the mask, and vcdecrypt gets 5 back.
int32_t vcencrypt(vcuhb *v6, const PasswordEntry *entry, int32_t index) {
  const bool set = entry && (entry->kind == 1 || entry->kind == 2);
  put_be32(v6->v6_pw_word[index], (set ? entry->code : 0) ^ get_be32(v6->v6_create) ^ mask_word());
  return 0;
}

int32_t vcdecrypt(vcuhb *v6, PasswordEntry *entry, int32_t index) {
  const uint32_t stored = get_be32(v6->v6_pw_word[index]);
  entry->code = stored ^ get_be32(v6->v6_create) ^ mask_word();
  // A stored word of zero counts as no password, although entry->code then holds creation time XOR
  // mask. Callers must therefore go by kind, not by code.
  entry->kind = entry->code != 0 && stored != 0 ? 2 : 0;
  entry->spare = 0;
  return 0;
}

// The tag and the partition flag are checked before v7 is touched, so a refused header leaves the
// caller's copy as it was.
int32_t hc_vcuhb_to_wcuhb(const vcuhb *v6, wcuhb *v7) {
  if (memcmp(v6->v6_tag, "ZYN", 3) != 0) return RC_LIB_HEADER_SHORT;
  if (v6->v6_flags & kV6Partitioned) {
    zyn::extio::task_log("%s", "ERROR: This file is part of a partitioned file.");
    zyn::extio::task_log("%s", "       You must convert this file before reading it.");
    return RC_LIB_PARTITIONED;
  }
  memset(v7, 0, sizeof *v7);
  memcpy(v7->magic, "ZYN FILE", 8);
  memcpy(v7->mem_name, v6->v6_name, sizeof v6->v6_name);
  memcpy(v7->mem_type, v6->v6_type, sizeof v6->v6_type);
  const uint32_t created = get_be32(v6->v6_create);
  // Widening the unsigned value before adding the shift keeps times with the top bit set from
  // turning negative.
  v7->create_time = static_cast<double>(int64_t{created} + kV6EpochShift);
  v7->modify_time = static_cast<double>(int64_t{get_be32(v6->v6_modify)} + kV6EpochShift);
  v7->create_tz = v7->modify_tz = get_offset();
  v7->header_length = static_cast<int32_t>(get_be32(v6->v6_header_length));
  v7->page_size = static_cast<int32_t>(get_be32(v6->v6_page_size));
  v7->page_count = static_cast<int32_t>(get_be32(v6->v6_page_count));
  memcpy(v7->release, v6->v6_release, sizeof v7->release);
  // Each 8-byte text goes into a 16-byte slot with a blank second half: text 2 fills bytes 32 to
  // 39, and 40 to 47 are blanks.
  for (int i = 0; i < 4; ++i) {
    memcpy(v7->host_text + 16 * i, v6->v6_host_text[i], 8);
    memset(v7->host_text + 16 * i + 8, ' ', 8);
  }
  // The salt is taken from the header's own bytes, so moving this above the field copies could
  // pick up the zeros of the memset.
  memcpy(v7->salt, reinterpret_cast<const uint8_t *>(v7) + kSaltOffset, sizeof v7->salt);
  uint32_t codes[3];
  for (int i = 0; i < 3; ++i) codes[i] = get_be32(v6->v6_pw_word[i]) ^ created ^ mask_word();
  for (int i = 0; i < 3; ++i) vc_uhb_set_password(v7, i, codes[i]);
  // The plain codes are not left behind on the stack.
  zyn::passwords::wipe(codes, sizeof codes);
  memcpy(v7->enc_marker, (v6->v6_flags & kV6Enciphered) ? kEncipheredMarker : "        ", 8);
  return 0;
}

void hc_wcuhb_to_vcuhb(const wcuhb *v7, vcuhb *v6) {
  fill_common(v6);
  memcpy(v6->v6_release, v7->release, sizeof v6->v6_release);
  memcpy(v6->v6_name, v7->mem_name, sizeof v6->v6_name);
  memcpy(v6->v6_type, v7->mem_type, sizeof v6->v6_type);
  for (int i = 0; i < 4; ++i) memcpy(v6->v6_host_text[i], v7->host_text + 16 * i, 8);
  v6->v6_flags = memcmp(v7->enc_marker, kEncipheredMarker, 8) == 0 ? kV6Enciphered : 0;
  put_be32(v6->v6_page_size, static_cast<uint32_t>(v7->page_size));
  put_be32(v6->v6_page_count, static_cast<uint32_t>(static_cast<uint64_t>(v7->page_count)));
  // The words below need the same 32-bit value that is stored, since a reader has only v6_create
  // to undo them with.
  const uint32_t created = v6_seconds(v7->create_time);
  put_be32(v6->v6_create, created);
  put_be32(v6->v6_modify, v6_seconds(v7->modify_time));
  put_be32(v6->v6_header_length, static_cast<uint32_t>(v7->header_length));
  uint32_t codes[3];
  for (int i = 0; i < 3; ++i) codes[i] = vc_uhb_password(v7, i);
  for (int i = 0; i < 3; ++i) put_be32(v6->v6_pw_word[i], codes[i] ^ created ^ mask_word());
  zyn::passwords::wipe(codes, sizeof codes);
}

vcuhb *hc_create_v6_header(vcuhb *v6, const HeaderRequest *request) {
  fill_common(v6);
  fill(v6->v6_release, sizeof v6->v6_release, kVzShortReleaseId, 8);
  const int32_t name_length = request->name_length < 0 ? 0 : request->name_length;
  fill(v6->v6_name, sizeof v6->v6_name, request->name, static_cast<size_t>(name_length));
  memcpy(v6->v6_type, request->type, sizeof v6->v6_type);
  HostInfoVector info{};
  wzosinf(&info);
  const char *texts[4] = {info.os_name, info.os_release, info.maker, info.machine};
  // A missing text or a length of zero or less becomes blanks. The last two texts carry no length,
  // so at most 8 bytes of them are looked at.
  const size_t lengths[4] = {info.os_name && info.os_name_length > 0 ? static_cast<size_t>(info.os_name_length) : 0,
                             info.os_release && info.os_release_length > 0 ? static_cast<size_t>(info.os_release_length)
                                                                            : 0,
                             info.maker ? strnlen(info.maker, 8) : 0, info.machine ? strnlen(info.machine, 8) : 0};
  for (int i = 0; i < 4; ++i) fill(v6->v6_host_text[i], 8, texts[i], lengths[i]);
  v6->v6_flags = memcmp(request->marker, kEncipheredMarker, 8) == 0 ? kV6Enciphered : 0;
  put_be32(v6->v6_page_size, static_cast<uint32_t>(request->page_size));
  const uint32_t now = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(time(nullptr)) + get_offset()));
  put_be32(v6->v6_create, now);
  put_be32(v6->v6_modify, now);
  const int32_t page_size = request->page_size;
  // Page sizes from 1024 to 8191 serve as header length themselves: 4096 gives 4096, while 512 and
  // 16384 both give 8192.
  put_be32(v6->v6_header_length, static_cast<uint32_t>(page_size < 1024 ? 8192 : page_size < 8192 ? page_size : 8192));
  // This comes after v6_create is stored because vcencrypt reads it from the header.
  for (int i = 0; i < 3; ++i) vcencrypt(v6, &request->passwords[i], i);
  return v6;
}

}  // extern "C"
