// ZYNCORVA's action for the tests of the session's encoding and locale.
#pragma once

namespace zyn::zyncorva {

// Runs "session" (one line: the session encoding in the kernel registry, as
// the national-language extension answers it and in the transcoding block,
// the locale and the double-byte session's encoding, 0 when single-byte);
// false for any other action.
bool run_session_action(const char *what, void (*log)(const char *format, ...));

}  // namespace zyn::zyncorva
