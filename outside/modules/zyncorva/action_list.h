// The main image's action text: what ZYNCORVA does, read from its option
// ZYNCORVA (`-zyncorva <actions>`) or the environment variable
// ZYNCORVA_ACTION. Actions are separated by commas; each is a word, read in
// any case, and for the words that take one, "=" and a value. A value that
// starts with a quotation mark (' or ") runs to its closing mark and may
// hold commas; inside it a doubled mark stands for one. Any other value
// runs to the next comma, as it is.
//
// The whole text is cut up front: a word the image does not know, a value
// missing or not expected, or an unclosed quotation refuses the text before
// any action runs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zyn::zyncorva {

// Exit codes of the main image: stored in the supervisor block, so the
// process ends with them after an orderly shutdown.
constexpr int32_t kExitRefusedAction = 20;   // an action text the image cannot read
constexpr int32_t kExitTranscode = 21;
constexpr int32_t kExitFxfil = 22;
constexpr int32_t kExitLibrary = 23;
constexpr int32_t kExitWorkLibrary = 24;     // no action runs
constexpr int32_t kExitLinkServe = 25;
constexpr int32_t kExitLink = 26;
constexpr int32_t kExitOtherAction = 27;     // the actions kept for the tests

struct ActionWord {
  const char *name;        // lower case
  const char *value_name;  // "<file>" and the like for a word that takes a value; null for none
  int32_t exit_code;       // stored when the action fails
};

struct Action {
  const ActionWord *word;
  std::string value;
  // "name" or "name=value": the text the action routines take.
  std::string text() const;
};

// Every action word, in the order the refusal lists them.
const std::vector<ActionWord> &action_words();

// "background, crash, ..., fxfil=<file>, ...": the words for a refusal.
std::string action_word_list();

// Cuts `text` into actions; an empty text holds none. False, with `fault`
// saying what is wrong ("does not know the action \"transcod\""), when the
// text cannot be read whole.
bool parse_actions(std::string_view text, std::vector<Action> *actions, std::string *fault);

// An option value as the option store keeps it: the quotation marks the
// command line's quoting put around a word holding "=", blanks or quotes
// are taken off (a doubled mark inside stands for one).
std::string unquoted_option(std::string_view value);

}  // namespace zyn::zyncorva
