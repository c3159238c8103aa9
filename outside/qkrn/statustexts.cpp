// One-line English texts of the statuses the kernel's journals report: the
// kernel's own (message set 2040), those of the national-language service
// and those of the security provider's parser. Only 0x803FE81C takes
// arguments; an unknown status reads "Kernel status 0x%08X.".
#include "kernel.h"

namespace qkrn {

namespace {

struct StatusText {
  uint32_t status;
  const char32_t *text;
};

const StatusText kTexts[] = {
    {0x803FC001u, U"No message code was given."},
    {0x803FC002u, U"The kernel has no memory left for the request."},
    {0x803FC003u, U"An argument is not valid, out of range, or an object of the wrong kind."},
    {0x803FC004u, U"The operation is not supported."},
    {0x803FC005u, U"The registry key, extension, symbol or library was not found."},
    {0x803FC006u, U"The wait timed out."},
    {0x803FC007u, U"The mutex is not available without waiting."},
    {0x803FC008u, U"The code names no message."},
    {0x803FC009u, U"There is no object or no support for the request."},
    {0x803FC00Au, U"The extension was refused."},
    {0x803FC00Bu, U"The calling thread does not own the object."},
    {0x803FC00Cu, U"The event has not been posted."},
    {0x803FC0C8u, U"The message text is longer than the journal's capacity."},
    {0x803FC0C9u, U"The target is too small for the text."},
    {0x803FC0CDu, U"Message report."},
    {0x803FC0DCu, U"No message module could be found for the code."},
    {0x803FC12Cu, U"A loaded message module could not be added to the track."},
    {0x803FC209u, U"A per-thread value cannot be stored."},
    {0x803FC268u, U"The registry key exists; only its length was returned."},
    {0x803FC2BCu, U"The locale identifier is not known."},
    {0x803FC2BDu, U"The locale name is not known."},
    {0x803FE806u, U"The conversion failed."},
    {0x803FE807u, U"The text cannot be converted."},
    {0x803FE808u, U"Characters were replaced by the substitution character."},
    {0x803FE809u, U"The encoding identifier is not known."},
    {0x803FE80Au, U"A transcoding extension could not be loaded."},
    {0x803FE80Bu, U"The text does not match the pattern."},
    {0x803FE80Cu, U"The value is missing."},
    {0x803FE80Du, U"The date is not valid."},
    {0x803FE80Eu, U"The text is longer than the capacity and was cut."},
    {0x803FE810u, U"The text does not start a number."},
    {0x803FE811u, U"The number is out of range."},
    {0x803FE813u, U"The conversion succeeded."},
    {0x803FE814u, U"The source ends inside a character."},
    {0x803FE816u, U"The number was written with fewer decimals or in exponent form."},
    {0x803FE817u, U"The kind of locale data is not known."},
    {0x803FE818u, U"The length is negative."},
    {0x803FE819u, U"No supported locale matches."},
    {0x803FE81Au, U"The locale was matched by its language only."},
    {0x803FE81Bu, U"The codeset name is not known; the session encoding is Latin-1."},
    {0x803FE81Cu, U"Encoding %.64s may not suit locale %.5s."},
    {0x803FE81Du, U"The locale was replaced by the default locale."},
    {0x80BFD00Au, U"The security provider refused the sign-on."},
    {0x80BFD00Bu, U"The security provider refused the sign-on: the password has expired."},
    {0x80BFD047u, U"The security provider refused the sign-on for this account."},
    {0x80BFD030u, U"The provider could not set the domain."},
    {0x80BFD033u, U"An opening parenthesis has no closing one."},
    {0x80BFD034u, U"A provider name is not followed by a colon."},
    {0x80BFD035u, U"An unexpected character follows a domain."},
    {0x80BFD036u, U"Nothing follows the colon."},
    {0x80BFD037u, U"Nothing follows the comma."},
    {0x80BFD038u, U"A provider name is empty."},
    {0x80BFD039u, U"A quoted domain has no closing quote."},
    {0x80BFD03Au, U"A closing parenthesis follows a domain."},
    {0x80BFD03Bu, U"No provider has that name."},
    {0x80BFD03Du, U"The provider object is not of version 1.1 or not of the expected layout."},
};

}  // namespace

const char32_t *status_text(int32_t status, char32_t *scratch, size_t scratchcap, bool *takes_args) {
  uint32_t s = static_cast<uint32_t>(status);
  *takes_args = s == 0x803FE81Cu;
  for (const StatusText &t : kTexts)
    if (t.status == s) return t.text;
  // "Kernel status 0x%08X." built here: it must not consume arguments.
  static const char32_t head[] = U"Kernel status 0x";
  size_t n = 0;
  for (size_t i = 0; head[i] && n + 1 < scratchcap; ++i) scratch[n++] = head[i];
  for (int shift = 28; shift >= 0 && n + 1 < scratchcap; shift -= 4)
    scratch[n++] = static_cast<char32_t>("0123456789ABCDEF"[(s >> shift) & 0xF]);
  if (n + 1 < scratchcap) scratch[n++] = U'.';
  scratch[n] = 0;
  return scratch;
}

}  // namespace qkrn
