// A new version-7 header as an output open makes it, the local offset from
// UTC its times carry, and the password codes it keeps scrambled with its
// salt and the fixed mask.
#include <ctime>
#include <cstring>

#include "libio_datarep.h"
#include "libio_headers.h"
#include "libio_services.h"
#include "rc_util.h"
#include "util_services.h"

namespace {


void copy_padded(char *to, size_t room, const char *from, size_t length, char pad) {
  if (!from) length = 0;
  if (length > room) length = room;
  if (length) memcpy(to, from, length);
  memset(to + length, pad, room - length);
}

size_t bounded_length(const char *text, size_t most) { return text ? strnlen(text, most) : 0; }

}  // namespace

extern "C" {

int32_t vc_offset_at(int64_t unix_seconds) {
  // The zone's own offset at that instant: a fixed hour for summer time
  // would be wrong where it shifts by half an hour.
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

int32_t get_offset(void) { return vc_offset_at(time(nullptr)); }

uint32_t vc_uhb_password(const wcuhb *h, int32_t index) {
  uint32_t code = 0;
  for (int j = 0; j < 4; ++j)
    code = code << 8 | static_cast<uint8_t>(h->pw_word[4 * index + j] ^ h->salt[j] ^ kHeaderPasswordMask[j]);
  return code;
}

void vc_uhb_set_password(wcuhb *h, int32_t index, uint32_t code) {
  for (int j = 0; j < 4; ++j)
    h->pw_word[4 * index + j] =
        static_cast<uint8_t>((code >> (24 - 8 * j)) ^ h->salt[j] ^ kHeaderPasswordMask[j]);
}

int32_t vc_create_uhb(wcuhb *h, HeaderRequest *request) {
  if (request->name_length < 0 || request->name_length > 32) return WZ_TARGET_TOO_SMALL;
  memset(h, 0, sizeof *h);
  memcpy(h->data_rep, request->data_rep, sizeof h->data_rep);
  if (const uint8_t *guid = hc_guids(request->engine, vc_memtype_to_idx(request->type)))
    memcpy(h->file_guid, guid, sizeof h->file_guid);
  memcpy(h->magic, "ZYN FILE", 8);
  copy_padded(h->mem_name, sizeof h->mem_name, request->name, static_cast<size_t>(request->name_length), ' ');
  memset(h->spare_text, ' ', sizeof h->spare_text);
  memcpy(h->mem_type, request->type, sizeof h->mem_type);
  const int32_t offset = get_offset();
  const double now = static_cast<double>(static_cast<int64_t>(time(nullptr)) + kV6EpochShift + offset);
  h->create_time = h->modify_time = now;
  h->create_tz = h->modify_tz = offset;
  if (request->page_size <= 0) request->page_size = 8192;
  h->page_size = request->page_size;
  h->header_length = request->offset >= 4096 ? request->offset : 8192;
  const DataRep native = native_data_rep();
  h->hdr_flags = !data_rep_unset(h->data_rep) && data_reps_differ(h->data_rep, native.bytes, nullptr) ? 1 : 0;
  h->attr_word1 = request->attr_word1;
  h->attr_word2 = request->attr_word2;
  h->attr_word3 = request->attr_word3;
  h->attr_word4 = static_cast<int32_t>(static_cast<uint64_t>(request->attr_word4) & 0xFFFFFFFFu);
  // "9.40 M8P..." gives "9.40M8P2": the separator is dropped.
  memcpy(h->release, kVzShortReleaseId, 4);
  memcpy(h->release + 4, kVzShortReleaseId + 5, 4);
  HostInfoVector info{};
  wzosinf(&info);
  char *text = h->host_text;
  copy_padded(text, 16, info.os_name, info.os_name_length > 0 ? static_cast<size_t>(info.os_name_length) : 0, ' ');
  copy_padded(text + 16, 16, info.os_release,
              info.os_release_length > 0 ? static_cast<size_t>(info.os_release_length) : 0, ' ');
  // The maker and the machine keep their terminating zero byte.
  copy_padded(text + 32, 16, info.maker, bounded_length(info.maker, 16) + 1, ' ');
  copy_padded(text + 48, 16, info.machine, bounded_length(info.machine, 16) + 1, ' ');
  memcpy(h->enc_marker, request->marker, sizeof h->enc_marker);
  memcpy(h->salt, reinterpret_cast<const uint8_t *>(h) + kSaltOffset, sizeof h->salt);
  for (int i = 0; i < 3; ++i)
    vc_uhb_set_password(h, i, request->passwords[i].kind == 2 ? request->passwords[i].code : 0);
  return 0;
}

}  // extern "C"
