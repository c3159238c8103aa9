// Header fields of an open member read and changed (wcinfo, wcpwmod), a
// member file path split into its parts (wcpath) and the switch of
// synchronous host I/O (wcsynch).
#include <cstring>

#include "extio_host.h"
#include "libio_headers.h"
#include "libio_records.h"
#include "libio_services.h"
#include "member_files.h"
#include "rc_libio.h"
#include "util_passwords.h"

namespace zyn::libio {
namespace {

constexpr int32_t kPwActionDefault = 254;
// In set_passwords a kind of 3 stores the built-in default, 2 stores the entry's code, and other
// kinds leave that password alone. wcpwmod reads the same field by another rule: 0 keeps, 254
// stores the default, and other values store the entry's code, so a 3 there means a given code.
constexpr int32_t kPwStateDefault = 3, kPwStateGiven = 2;

// A zero code is reported as kind 0 and a nonzero one as kind 2. As set_passwords skips kind 0,
// the entries read by request 2 can go back through request -2 and leave the passwords unchanged.
void password_record(const wcuhb *h, PasswordEntry *out) {
  for (int32_t i = 0; i < 3; ++i) {
    uint32_t code = vc_uhb_password(h, i);
    out[i].kind = code ? 2 : 0;
    out[i].code = code;
    zyn::passwords::wipe(&code, sizeof code);
  }
}

void info_record(const WCPF *f, MemberInfoRecord *r) {
  const wcuhb *h = f->header;
  r->member = f->member_ref;
  memcpy(r->release, h->release, sizeof r->release);
  memcpy(r->host_text, h->host_text, sizeof r->host_text);
  r->create_time = h->create_time;
  r->modify_time = h->modify_time;
  r->page_size = f->page_size;
  // An output reports the file it is writing, other opens the member's own path. The record
  // borrows the block's pointer, so the path is good only as long as the block keeps it.
  const bool output = f->omode == MEMBER_OPEN_OUTPUT && f->temp_path;
  r->path = output ? f->temp_path : f->path;
  r->path_len = output ? f->temp_len : f->path_len;
  r->page_count = f->page_count;
  r->attr_word1 = h->attr_word1;
  r->attr_word2 = h->attr_word2;
  memcpy(r->enc_marker, h->enc_marker, sizeof r->enc_marker);
  r->attr_word3 = h->attr_word3;
  r->attr_word4 = static_cast<int64_t>(static_cast<uint32_t>(h->attr_word4));
  password_record(h, r->passwords);
  r->one = 1;
  memcpy(r->data_rep, h->data_rep, sizeof r->data_rep);
}

uint64_t zero_extended(int32_t word) { return static_cast<uint32_t>(word); }
// The reverse of zero_extended: the upper 32 bits are dropped, so -1 goes out as 4294967295 and
// comes back as -1. The memcpy lets the caller's data lie at an odd address.
int32_t low_half(const void *at) {
  int64_t v;
  memcpy(&v, at, sizeof v);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Request -9: a new creation time (and for an output a new modification
// time); the codes stay the same under the new salt.
void new_creation_time(WCPF *f, const WCLF *l, const double *times) {
  wcuhb *h = f->header;
  uint32_t codes[3];
  // The order matters here: the codes are read under the old salt, then the times are stored, then
  // the salt is taken from the header's own bytes, and only then are the codes stored again.
  // Reading them after the salt changed would give other codes.
  for (int32_t i = 0; i < 3; ++i) codes[i] = vc_uhb_password(h, i);
  h->create_time = times[0];
  if (l->open_flags & MEMBER_OPEN_OUTPUT) h->modify_time = times[1];
  memcpy(h->salt, reinterpret_cast<const uint8_t *>(h) + kSaltOffset, sizeof h->salt);
  for (int32_t i = 0; i < 3; ++i) vc_uhb_set_password(h, i, codes[i]);
  zyn::passwords::wipe(codes, sizeof codes);
}

void set_passwords(wcuhb *h, const PasswordEntry *in) {
  for (int32_t i = 0; i < 3; ++i) {
    if (in[i].kind == kPwStateDefault) vc_uhb_set_password(h, i, kHeaderPasswordDefaults[i]);
    else if (in[i].kind == kPwStateGiven) vc_uhb_set_password(h, i, in[i].code);
  }
}

int32_t serve(WCPF *f, WCLF *l, int32_t request, void *data) {
  wcuhb *h = f->header;
  auto *bytes = static_cast<uint8_t *>(data);
  uint64_t words[2];
  switch (request) {
    case 1: {
      MemberInfoRecord r{};
      info_record(f, &r);
      memcpy(data, &r, sizeof r);
      zyn::passwords::wipe(&r, sizeof r);
      return 0;
    }
    case 2: {
      PasswordEntry p[3];
      memcpy(p, data, sizeof p);  // the spare words are left as the caller had them
      password_record(h, p);
      memcpy(data, p, sizeof p);
      zyn::passwords::wipe(p, sizeof p);
      return 0;
    }
    case 3:
      words[0] = zero_extended(h->attr_word3);
      words[1] = zero_extended(h->attr_word4);
      memcpy(data, words, sizeof words);
      return 0;
    case 4: case 5:
      // The header's word has four bytes but the answer has eight, so requests 4 and 5 need room
      // for 8 bytes and request 3 needs 16.
      words[0] = zero_extended(request == 4 ? h->attr_word3 : h->attr_word4);
      memcpy(data, words, sizeof words[0]);
      return 0;
    case 6: {
      const int32_t one = 1;
      memcpy(data, &one, sizeof one);
      return 0;
    }
    case 7: memcpy(data, h->data_rep, sizeof h->data_rep); return 0;
    case 8: memcpy(data, h->create_time_raw, sizeof h->create_time_raw); return 0;
    default: break;
  }
  if (request >= 0) return 0;
  f->flags |= WCPF_HEADER_DIRTY;
  switch (request) {
    case -2: {
      PasswordEntry p[3];
      memcpy(p, data, sizeof p);
      set_passwords(h, p);
      zyn::passwords::wipe(p, sizeof p);
      break;
    }
    case -3: h->attr_word3 = low_half(bytes); h->attr_word4 = low_half(bytes + 8); break;
    case -4: h->attr_word3 = low_half(bytes); break;
    case -5: h->attr_word4 = low_half(bytes); break;
    case -6: memcpy(&h->attr_word1, bytes, 4); memcpy(&h->attr_word2, bytes + 4, 4); break;
    case -7: memcpy(&h->attr_word1, bytes, 4); break;
    case -8: memcpy(&h->attr_word2, bytes, 4); break;
    case -9: {
      double times[2] = {0, 0};
      memcpy(&times[0], bytes, sizeof times[0]);
      // The second time is read only for an output, so other callers need to pass just 8 bytes.
      if (l->open_flags & MEMBER_OPEN_OUTPUT) memcpy(&times[1], bytes + 8, sizeof times[1]);
      new_creation_time(f, l, times);
      break;
    }
    case -10: {
      uint16_t v;
      memcpy(&v, bytes, sizeof v);
      // The value is split by shifts, so the high byte comes first whatever the host's byte order:
      // 0x1234 stores 0x12 and then 0x34.
      h->data_rep[17] = static_cast<uint8_t>(v >> 8);
      h->data_rep[18] = static_cast<uint8_t>(v);
      break;
    }
    default: break;
  }
  return 0;
}

}  // namespace
}  // namespace zyn::libio

using namespace zyn::libio;

extern "C" {

int32_t wcinfo(WCLF *l, int32_t request, void *data) {
  if (!l || !l->wcpf) return RC_LIB_NULL_CURSOR;
  WCPF *f = l->wcpf;
  if (f->status & WCPF_STATUS_FAILED) {
    member_value(f);
    return RC_LIB_FILE_FAILED;
  }
  // A request the table does not name changes nothing (a negative one
  // still marks the header for writing back).
  const bool known = (request >= 1 && request <= 8) || (request <= -2 && request >= -10);
  // Requests such as 9 or -1 do not touch `data`, so a null pointer is accepted for them. Without
  // a header they answer 0, while a known request is refused.
  if (!f->header || (known && !data)) return known ? RC_INVALID_VALUE : 0;
  return serve(f, l, request, data);
}

int32_t wcpwmod(WCLF *l, PasswordEntry *entries) {
  if (!l || !l->wcpf || !l->wcpf->header || !entries) return RC_LIB_NULL_CURSOR;
  WCPF *f = l->wcpf;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t action = entries[i].kind;
    if (action == 0) continue;
    vc_uhb_set_password(f->header, i, action == kPwActionDefault ? kHeaderPasswordDefaults[i] : entries[i].code);
    f->flags |= WCPF_HEADER_DIRTY;
  }
  return 0;
}

int32_t wcpath(const char *path, int32_t length, char *directory, int32_t *directory_length, char *name,
               char *engine) {
  if (!path || length < 0 || !directory_length || !name || !engine) return RC_INVALID_VALUE;
  char member[32];
  char ext[16];
  int32_t member_len = sizeof member, ext_len = sizeof ext;
  if (hx_split_path(path, length, directory, directory_length, member, &member_len, ext, &ext_len) != 0)
    return RC_LIB_HOST_FAILURE;  // the split's failure is an error, not the bare 0x803
  // The name goes out as a two-byte length followed by the text with no terminator: a five-letter
  // member fills 7 bytes, and a full 32-byte one needs 34.
  const int16_t n = static_cast<int16_t>(member_len);
  memcpy(name, &n, sizeof n);
  memcpy(name + sizeof n, member, static_cast<size_t>(member_len));
  // A path without an extension succeeds with a blank engine. The name and directory are already
  // filled in by now, so a refusal of the extension below still leaves them changed.
  if (ext_len == 0) {
    memset(engine, ' ', 8);
    return 0;
  }
  const int32_t e = vc_extension_to_engine(ext, ext_len);
  if (e < 0 || e >= kLibEngines || e == 2 || e == 3) return RC_LIB_NAME_TOO_LONG;
  memcpy(engine, hc_engines[e], 8);
  return 0;
}

int32_t wcsynch(const int64_t *request) {
  VC_GCB *g = vc_gcb();
  // Only the low 32 bits of the sixth word are used. A null request or an absent control block is
  // ignored and still answers 0.
  if (request && g) g->sync_io = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(request[5])));
  return 0;
}

}  // extern "C"
