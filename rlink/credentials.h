// The user's credentials of a link: the text "user.password" a client signs
// on with (from the remote definition, TCPSEC or the user's replies), the
// decoding of stored passwords, and the server's log-on check of a text it
// received. Credential texts never reach a trace, a log line or a
// substitution value, and every copy is wiped before its storage goes.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

struct LinkHello;

constexpr int32_t kCredentialRoom = 256;           // the credential text's buffer
constexpr uint8_t kUserFromDefinition = 0x40;      // QLNK::user_flags
constexpr uint8_t kUserVerified = 0x80;
constexpr uint64_t kLinkZynmerl = 2;               // QLNK::link_flags: a sign-on link
constexpr int32_t kShortUserName = sizeof(QLNK::user_name);

// Fills an empty or "_PROMPT_" credential field of the hello before it is
// sent; links to a sign-on service are left alone.
void vqtzhlo(AMCB *amcb, LinkHello *hello, QLNK *link);
// Fills a credential field from the definition, TCPSEC or the user's
// replies; blank-padded or cut to the field's length.
void vqtzgup(AMCB *amcb, char *field, int32_t field_length, QLNK *link);
// The credential text from the remote definition or TCPSEC into an empty
// buffer (NUL-terminated); its length, 0 when there is none.
int32_t vqtzgts(char *buffer, int32_t room, QLNK *link);
// Checks a received credential text against the host's users; a user
// signed on marks the link verified with the user's short name and identity.
void vqtzsec(AMCB *amcb, QLNK *link, const char *text, int32_t length);
// The user name and password of a credential text "user.password": the
// user runs to the first ".", the password from there to a blank or NUL.
// False when either is empty, or the text starts with a blank.
bool split_credential(const char *text, int32_t length, int32_t *user_length, const char **password,
                      int32_t *password_length);
// Keeps the user's short name in the link: the part after the first "\"
// or, without one, after the first "/", at most 8 characters.
void keep_short_name(QLNK *link, const char *user, int32_t length);
// Decodes an encoded password in place; a text that is not encoded stays.
int32_t zzyndec(char *text, int32_t *length);

// Wipes a credential copy so that no optimisation drops the stores.
void wipe_credential(void *data, int64_t length);
// Gives up the link's verified user (its identity released).
void forget_user(QLNK *link);

}  // namespace zyn::rlink
