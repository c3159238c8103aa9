// Member headers: the 144-byte version-6 header `vcuhb` (the 512-byte
// version-7 `wcuhb` is in libio_records.h), the field map the converter
// reads the version-7 header by, the password codes both keep, and the
// routines that read, write, convert and create headers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "libio_records.h"

constexpr int32_t kHeaderTypeV7 = 1, kHeaderTypeV6 = 2;
constexpr int32_t kWcuhbBytes = 512, kVcuhbBytes = 144, kOldHeaderBytes = 328;
// `salt` is a copy of these four header bytes (the end of the stored
// creation time).
constexpr int kSaltOffset = 172;
// Days from 1960-01-01 to 1970-01-01, in seconds.
constexpr int64_t kV6EpochShift = 315619200;

// The version-6 header (144 bytes); its numbers are big-endian on every
// host.
struct vcuhb {
  char v6_tag[8];                // "ZYN     "
  char v6_release[8];
  char v6_name[8];
  char v6_type[8];
  char v6_host_text[4][8];
  char v6_platform[32];
  uint8_t zero96[10];
  uint8_t v6_flags;              // kV6Enciphered, kV6Partitioned
  uint8_t v6_version[3];         // 1, 1, 2
  uint8_t zero110[2];
  uint8_t v6_page_size[4];
  uint8_t v6_page_count[4];
  uint8_t v6_create[4];          // local Unix seconds, unsigned
  uint8_t v6_modify[4];
  uint8_t v6_header_length[4];
  uint8_t v6_pw_word[3][4];
};
static_assert(sizeof(vcuhb) == 144 && offsetof(vcuhb, v6_flags) == 106 && offsetof(vcuhb, v6_page_size) == 112 &&
              offsetof(vcuhb, v6_pw_word) == 132);
constexpr uint8_t kV6Enciphered = 1, kV6Partitioned = 2;

// The fixed mask every header scrambles its password codes with. Files
// written anywhere carry codes scrambled with it, so it cannot change.
constexpr uint8_t kHeaderPasswordMask[4] = {0x5A, 0xC3, 0x96, 0x2D};

// The code each password word is reset to (password changes and member
// information, action 254 and state 3). Stored like any other code.
constexpr uint32_t kHeaderPasswordDefaults[3] = {0x3C1E5A77, 0x6B2D91C4, 0x0F87E213};

// The text of `enc_marker` in a member whose pages are enciphered.
constexpr char kEncipheredMarker[8] = {'Y', 'Z', 'B', 'E', 'N', 'C', '0', '1'};

// What the creation of a new header takes from a member open.
struct HeaderRequest {
  uint8_t data_rep[24];          // the representation to write in (zero: native)
  char name[32];
  int32_t name_length;
  char type[8];                  // blank padded
  int32_t engine;
  int32_t page_size;             // not positive: 8192, written back
  int32_t offset;                // library OFFSET option; 0 not given
  int32_t attr_word1, attr_word2, attr_word3;
  uint32_t reserved92;
  int64_t attr_word4;            // its low half is kept
  char marker[8];
  PasswordEntry passwords[3];
  uint32_t reserved148;
};
static_assert(sizeof(HeaderRequest) == 152 && offsetof(HeaderRequest, attr_word4) == 96 &&
              offsetof(HeaderRequest, passwords) == 112);

extern "C" {
extern const uint32_t WC_UHB_map[40];

int32_t vc_read_uhb(VC_PDI *pdi, HC_FCB *file, void *buffer, int32_t length, int32_t type);
int32_t vc_write_uhb(VC_PDI *pdi, HC_FCB *file, void *header, int32_t length, int32_t type);
int32_t vc_convert_uhb(wcuhb *header, const uint8_t *from, const uint8_t *to);
wcuhb *old_header(wcuhb *header);
// The checks an input open makes of a header just read: 0, RC_NOMEM for a
// page size above 0x7FFFE000, else RC_LIB_HEADER_SHORT for a wrong magic,
// a page size below 1024, a header length below the header or a negative
// page count.
int32_t vc_check_uhb(const wcuhb *header);
// Fills a new version-7 header for an output open; 0 or WZ_TARGET_TOO_SMALL
// for a name longer than 32.
int32_t vc_create_uhb(wcuhb *header, HeaderRequest *request);

int32_t hc_vcuhb_to_wcuhb(const vcuhb *v6, wcuhb *v7);
void hc_wcuhb_to_vcuhb(const wcuhb *v7, vcuhb *v6);
vcuhb *hc_create_v6_header(vcuhb *v6, const HeaderRequest *request);
int32_t vcencrypt(vcuhb *v6, const PasswordEntry *entry, int32_t index);
int32_t vcdecrypt(vcuhb *v6, PasswordEntry *entry, int32_t index);
// The local offset from UTC now, in seconds east; and at an instant.
int32_t get_offset(void);
int32_t vc_offset_at(int64_t unix_seconds);

// The password code of entry `index` of a version-7 header, and storing one.
uint32_t vc_uhb_password(const wcuhb *header, int32_t index);
void vc_uhb_set_password(wcuhb *header, int32_t index, uint32_t code);
}
