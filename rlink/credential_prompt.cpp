// A link's credential field, filled before the hello goes out: from the
// remote definition or TCPSEC, or from the user's replies to two prompts
// (the password without echo). Replies are recoded, stripped and decoded in
// buffers of their own, which are wiped on every way out.
#include <cstring>

#include "base_gcb.h"
#include "credentials.h"
#include "hello_record.h"
#include "macro_variable.h"
#include "options_display.h"
#include "options_messages.h"
#include "trace.h"
#include "util_transcoding.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kTitleRoom = 256;
constexpr int32_t kMessageSet = 11;
constexpr int32_t kTitleMessage = 355;
constexpr int32_t kReplyLine = 3;      // a line, echoed
constexpr int32_t kReplyHidden = 4;    // a line without echo
constexpr int32_t kReplyEncoding = 29;
constexpr char kUserPrompt[] = "Remote Username? ";
constexpr char kPasswordPrompt[] = "Remote Password? ";

bool starts_with(const char *text, int32_t length, const char *word) {
  const auto n = static_cast<int32_t>(strlen(word));
  return length >= n && memcmp(text, word, static_cast<size_t>(n)) == 0;
}
bool asks_prompt(const char *text, int32_t length) {
  return starts_with(text, length, "_PROMPT_") || starts_with(text, length, "_prompt_");
}
bool says_none(const char *text, int32_t length) {
  return starts_with(text, length, "_NONE_") || starts_with(text, length, "_none_");
}

// The prompts' title: the macro variable CSTITLE, else (also when it is
// empty) the message.
bool prompt_title(QLNK *link, char *title) {
  void *reb = link && link->owner_reb ? link->owner_reb : current_reb();
  int32_t n = 0;
  if (macro_variable(reb, "CSTITLE", 7, kTitleRoom, title, kTitleRoom + 1, &n, false) && n > 0) return true;
  char *text = nullptr;
  int32_t length = 0;
  if (wkread(kMessageSet, kTitleMessage, &text, &length) != 0 || !text || length < 0) return false;
  if (length > kTitleRoom) length = kTitleRoom;
  memcpy(title, text, static_cast<size_t>(length));
  title[length] = '\0';
  return true;
}

// Asks for one reply and appends it, recoded, stripped of trailing blanks
// and decoded, at `*at` of the credential text (cut to the text's room).
bool ask(int32_t kind, const char *prompt, const char *title, char *text, int32_t *at) {
  char reply[kCredentialRoom];
  char recoded[kCredentialRoom];
  int32_t result = 0;
  // A reply said to be longer than the room it was given is a failed request.
  bool ok = vurrqst(kind, prompt, title, reply, &result, kCredentialRoom) == 0 && result >= 0 &&
            result <= kCredentialRoom;
  int32_t n = ok ? result : 0;
  if (ok) {
    const TranscodingBlock *tb = v_global_gcb_anchor ? v_global_gcb_anchor->transcoding_block : nullptr;
    int32_t room = kCredentialRoom, needed = 0;
    if (!tb) {
      memcpy(recoded, reply, static_cast<size_t>(n));
      room = n;
    } else if (wztxcod(reply, n, tb->session_encoding, recoded, &room, kReplyEncoding, &needed) != 0 ||
               room < 0 || room > kCredentialRoom) {
      ok = false;
    }
    if (ok) {
      n = room;
      while (n > 0 && recoded[n - 1] == ' ') n--;
      zzyndec(recoded, &n);
      if (n > kCredentialRoom - *at) n = kCredentialRoom - *at;
      if (n > 0) memcpy(text + *at, recoded, static_cast<size_t>(n));
      *at += n > 0 ? n : 0;
    }
  }
  wipe_credential(reply, sizeof reply);
  wipe_credential(recoded, sizeof recoded);
  return ok;
}

// The credential text from the user's replies; false when a request was
// refused or failed, or the title cannot be read.
bool prompt_credentials(QLNK *link, char *text, int32_t *length) {
  char title[kTitleRoom + 1];
  if (!prompt_title(link, title)) return false;
  int32_t at = 0;
  if (!ask(kReplyLine, kUserPrompt, title, text, &at)) return false;
  // The dot always fits: the user's reply leaves it a byte.
  if (at > kCredentialRoom - 1) at = kCredentialRoom - 1;
  text[at++] = '.';
  if (!ask(kReplyHidden, kPasswordPrompt, title, text, &at)) return false;
  *length = at;
  return true;
}

bool empty_field(const uint8_t *field, int32_t length) {
  for (int32_t i = 0; i < length; i++)
    if (field[i] != 0 && field[i] != ' ') return false;
  return true;
}

}  // namespace

void vqtzgup(AMCB *amcb, char *field, int32_t field_length, QLNK *link) {
  if (amcb && (amcb->trace_flags & kTraceCalls)) vqtdlog(amcb->trace_record, "TCP-vqtzgup().%n");
  if (!field || field_length <= 0) return;
  char text[kCredentialRoom] = {};
  int32_t n = 0;
  bool prompt = asks_prompt(field, field_length);
  if (!prompt) {
    memset(field, 0, static_cast<size_t>(field_length));
    n = vqtzgts(text, kCredentialRoom, link);
    if (n <= 0 || says_none(text, n)) {
      wipe_credential(text, sizeof text);
      return;
    }
    prompt = asks_prompt(text, n);
  }
  if (prompt) {
    wipe_credential(text, sizeof text);
    n = 0;
    if (!prompt_credentials(link, text, &n)) {
      wipe_credential(text, sizeof text);
      return;
    }
  }
  memset(field, ' ', static_cast<size_t>(field_length));
  memcpy(field, text, static_cast<size_t>(n < field_length ? n : field_length));
  wipe_credential(text, sizeof text);
}

void vqtzhlo(AMCB *amcb, LinkHello *hello, QLNK *link) {
  if (amcb && (amcb->trace_flags & kTraceCalls)) vqtdlog(amcb->trace_record, "TCP-vqtzhlo().%n");
  if (!hello || (link && (link->link_flags & kLinkZynmerl))) return;
  auto *field = reinterpret_cast<char *>(hello->credentials);
  if (empty_field(hello->credentials, kCredentialBytes) || asks_prompt(field, kCredentialBytes))
    vqtzgup(amcb, field, kCredentialBytes, link);
}

}  // namespace zyn::rlink
