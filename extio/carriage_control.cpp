// Carriage control: the strings that stand for a record's line action in
// each line-end style, encoded once per open file into the file's encoding,
// the choice of the string a print record is written with, and the
// encoding keywords of the open path.
#include <cstring>
#include <initializer_list>

#include "extio_files.h"
#include "file_options.h"
#include "host/host_internal.h"
#include "record_routines.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "util_services.h"
#include "util_transcoding.h"

using namespace zyn::extio;

namespace {

// The const_cast fits literals to XioString's writable pointer; these strings must not be written
// to or given to pool_free.
#define S(text) {const_cast<char *>(text), sizeof(text) - 1, 0}
#define EMPTY {const_cast<char *>(""), 0, 0}

}  // namespace

extern "C" {

// Nine strings a style, so an action's string is at style * 9 + action: CRLF with action 1 is
// entry 19, "\r\n\r\n". Entries 0 to 6 of a style answer the actions vx_convert_cc2os accepts;
// entry 7 stands in for the page string when a print file is appended to.
const XioString vx_cc_table[45] = {
    // style 0, LF
    S("\n"), S("\n\n"), S("\n\n\n"), S("\n\f"), S("\r"), S("\r"), EMPTY, S("\f"), S(" "),
    // style 1, CR
    S("\r"), S("\r\r"), S("\r\r\r"), S("\r\f"), S("\r"), S("\r"), EMPTY, S("\r\f"), S(" "),
    // style 2, CRLF
    S("\r\n"), S("\r\n\r\n"), S("\r\n\r\n\r\n"), S("\r\n\f"), S("\r"), S("\r"), EMPTY, S("\f"), S(" "),
    // styles 3 and 4: column-1 control characters
    S(" "), S("0"), S("-"), S("1"), S("+"), S(" "), EMPTY, S("1"), S(" "),
    S(" "), S("0"), S("-"), S("1"), S("+"), S(" "), EMPTY, S("1"), S(" "),
};

const XioString vx_inbound_cc[15] = {
    S("\n"), S("\f"), S("\r"),  // LF
    S("\r"), S("\f"), S("\r"),  // CR
    S("\n"), S("\f"), S("\r"),  // CRLF
    S(" "),  S("1"),  S("+"),   // style 3
    S(" "),  S("1"),  S("+"),   // style 4
};
#undef S
#undef EMPTY

int32_t vx_line_style(int32_t line_end) {
  switch (line_end) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    default: return -1;
  }
}

// Fills cc_in (which 1) or cc_out (which 2) with pool copies in the file's encoding, from slot 0
// on. Returns 0, -1 for a bad argument, or the code of the failed step, in which case the copies
// made by this call are freed again.
int32_t vx_encode_cc(FCB *fcb, int32_t which, int32_t line_end, int32_t count) {
  const int32_t style = vx_line_style(line_end);
  if (!fcb || style < 0 || (which != 1 && which != 2)) return -1;
  const XioString *table = which == 1 ? vx_inbound_cc + style * 3 : vx_cc_table + style * 9;
  XioString *slots = which == 1 ? fcb->cc_in : fcb->cc_out;
  const int32_t n = which == 1 ? (count < 3 ? count : 3) : (count < 9 ? count : 9);
  const int32_t file_encoding = fcb->encoding ? fcb->encoding : session_encoding();
  const int32_t source = double_byte_session() ? session_encoding() : base_encoding();
  // A double-byte session writing EBCDIC (encoding 1, or one the string
  // services mark as EBCDIC) uses the EBCDIC new line for every action.
  const bool ebcdic_new_line =
      double_byte_session() && (file_encoding == 1 || vz_ebcdic_new_line(file_encoding));
  Transcoder *t = nullptr;
  char *scratch = nullptr;
  int64_t scratch_size = 0;
  if (!ebcdic_new_line && !same_encoding(source, file_encoding)) {
    if (const int32_t rc = wztxtri(fcb->reb, &t, source, file_encoding, nullptr)) return rc;
    scratch_size = wztxc2b(8, file_encoding);
    if (scratch_size < 8) scratch_size = 32;
    scratch = static_cast<char *>(pool_alloc(fcb->pool, static_cast<uint64_t>(scratch_size), false));
    if (!scratch) {
      wztxtrt(t);
      return RC_NOMEM;
    }
  }
  int32_t rc = 0;
  int32_t made = 0;
  for (; made < n; ++made) {
    const char *text = table[made].text;
    int64_t length = table[made].length;
    if (ebcdic_new_line) {
      text = "\x15";
      length = 1;
    } else if (t && length > 0) {
      // room goes in as the scratch size and comes back as the bytes made, so it has to be reset
      // for every string.
      int64_t room = scratch_size;
      if (t->routine(t, text, length, scratch, &room) != 0) {
        rc = RC_XIO_HOST_FAILURE;
        break;
      }
      text = scratch;
      length = room;
    }
    // Even an empty string gets a one-byte copy, so a filled slot has a non-null text. The size,
    // length + 1, must match the one given to pool_free.
    char *copy = static_cast<char *>(pool_alloc(fcb->pool, static_cast<uint64_t>(length) + 1, false));
    if (!copy) {
      rc = RC_NOMEM;
      break;
    }
    if (length > 0) memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = '\0';
    slots[made] = XioString{copy, static_cast<int32_t>(length), 0};
  }
  if (scratch) pool_free(fcb->pool, scratch, static_cast<uint64_t>(scratch_size));
  if (t) wztxtrt(t);
  if (rc != 0) {
    for (int32_t i = 0; i < made; ++i) {
      pool_free(fcb->pool, slots[i].text, static_cast<uint64_t>(slots[i].length) + 1);
      slots[i] = XioString{};
    }
  }
  return rc;
}

void vx_free_cc(FCB *fcb) {
  for (XioString *set : {fcb->cc_in, fcb->cc_out}) {
    const int n = set == fcb->cc_in ? 3 : 9;
    // vx_encode_cc fills from slot 0, so an empty first slot means the set was not made. Clearing
    // the slots lets a second call pass over them.
    if (!set[0].text) continue;
    for (int i = 0; i < n; ++i) {
      if (set[i].text) pool_free(fcb->pool, set[i].text, static_cast<uint64_t>(set[i].length) + 1);
      set[i] = XioString{};
    }
  }
}

int32_t vx_convert_cc2os(FCB *fcb, int32_t action, const char **out, int32_t *length) {
  int32_t rc = 0;
  if (action < 0 || action > 6) {
    action = 0;
    rc = RC_XIO_ACTION_TAKEN_AS_0;
  }
  const XioString *cc = fcb->cc_out;
  const char *text = cc[action].text;
  int32_t n = cc[action].length;
  auto begins = [&](const XioString &s) {
    return s.length > 0 && n >= s.length && memcmp(text, s.text, static_cast<size_t>(s.length)) == 0;
  };
  // With nothing pending, the line end that would lead the record is taken off. In a CRLF file
  // action 1 is "\r\n\r\n" and shrinks to "\r\n", and action 4 becomes empty. cc[3] is tested
  // before cc[0] because in the LF and CRLF styles the page string also begins with the line end
  // and would lose just that part.
  if ((fcb->recfm & kRecfmP) && !fcb->cc_pending) {
    if (begins(cc[3])) {
      if ((fcb->omode & kModeAccess) == kModeAppend && (fcb->fflags & kFcbAppendPrint)) {
        text = cc[7].text;
        n = cc[7].length;
      } else {
        // value starts at 1 so that the page string stays unless the option is read as 0. A
        // negative rc goes back to the caller with the string unchanged.
        double value = 1;
        rc = wyrnget("PAGEBREAKINITIAL", 16, 0, 0, 0, &value, fcb->reb);
        if (rc >= 0 && value == 0) {
          text += cc[3].length;
          n -= cc[3].length;
        }
      }
    } else if (begins(cc[0])) {
      text += cc[0].length;
      n -= cc[0].length;
    } else if (begins(cc[4])) {
      text += cc[4].length;
      n -= cc[4].length;
    }
  }
  // The mark lasts for one call, whether or not a page string came up.
  fcb->fflags &= ~kFcbAppendPrint;
  *out = text;
  *length = n;
  return rc;
}

// Form feed (12) and carriage return (13) map to actions 3 and 4, whose strings in vx_cc_table
// write them in the LF and CRLF styles; other bytes give action 0.
int32_t vx_convert_os2cc(int32_t byte) {
  if (byte == 12) return 3;
  if (byte == 13) return 4;
  return 0;
}

// Compared exactly, in upper case and full length. An unknown keyword gives 0, the same as
// DEFAULT, so callers cannot tell the two apart.
int32_t vx_convert_encoding(const char *keyword, int32_t length) {
  if (!keyword) return 0;
  auto is = [&](const char *word) {
    return static_cast<size_t>(length) == strlen(word) && memcmp(keyword, word, static_cast<size_t>(length)) == 0;
  };
  if (is("DEFAULT")) return 0;
  if (is("SESSION")) return session_encoding();
  if (is("UNICODE")) return kEncUcs2Be;
  if (is("WLATIN1")) return kEncWlatin1;
  if (is("COMPILER")) return base_encoding();
  if (is("EXTERNAL")) return host_encoding();
  if (is("LATIN1")) return kEncLatin1;
  if (is("MAXSYM")) return 207;
  if (is("UTF8")) return kEncUtf8;
  if (is("EBCDIC037")) return kEncEbcdic037;
  if (is("EBCDIC500")) return 88;
  return 0;
}

}  // extern "C"
