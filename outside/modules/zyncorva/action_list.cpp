// The main image's action text (see action_list.h).
#include "action_list.h"

#include <strings.h>

namespace zyn::zyncorva {

namespace {

bool quote(char c) { return c == '\'' || c == '"'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

const ActionWord *word_named(std::string_view name) {
  for (const ActionWord &w : action_words())
    if (name.size() == std::char_traits<char>::length(w.name) && strncasecmp(name.data(), w.name, name.size()) == 0)
      return &w;
  return nullptr;
}

// The quoted value at the start of `text` (its opening mark first), taken
// off `text`; false when the mark is not closed.
bool take_quoted(std::string_view &text, std::string *value) {
  const char mark = text.front();
  size_t i = 1;
  for (;; ++i) {
    if (i >= text.size()) return false;
    if (text[i] != mark) {
      value->push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == mark) {
      value->push_back(mark);
      ++i;
      continue;
    }
    break;
  }
  text.remove_prefix(i + 1);
  return true;
}

// An exit code: 0 to 255 in decimal.
bool exit_code_text(const std::string &value) {
  if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stoi(value) <= 255;
}

}  // namespace

const std::vector<ActionWord> &action_words() {
  static const std::vector<ActionWord> words = {
      {"background", nullptr, kExitOtherAction},
      {"crash", nullptr, kExitOtherAction},
      {"crashdelete", nullptr, kExitOtherAction},
      {"crashhold", nullptr, kExitOtherAction},
      {"crashqueue", nullptr, kExitOtherAction},
      {"crashsem", nullptr, kExitOtherAction},
      {"display", nullptr, kExitOtherAction},
      {"end57", nullptr, kExitOtherAction},
      {"exit", "<n>", kExitOtherAction},
      {"fault", nullptr, kExitOtherAction},
      {"fxfil", "<file>", kExitFxfil},
      {"hold", nullptr, kExitOtherAction},
      {"keepwork", nullptr, kExitOtherAction},
      {"library", "<path>", kExitLibrary},
      {"link", "<host>:<port>", kExitLink},
      {"linkserve", "<port>", kExitLinkServe},
      {"names", nullptr, kExitOtherAction},
      {"noconsole", nullptr, kExitOtherAction},
      {"overflow", nullptr, kExitOtherAction},
      {"secret", nullptr, kExitOtherAction},
      {"session", nullptr, kExitOtherAction},
      {"spin", nullptr, kExitOtherAction},
      {"streams", nullptr, kExitOtherAction},
      {"tests", nullptr, kExitOtherAction},
      {"transcode", nullptr, kExitTranscode},
      {"vyb", nullptr, kExitOtherAction},
      {"wait", nullptr, kExitOtherAction},
      {"watchquiet", nullptr, kExitOtherAction},
      {"watchtrap", nullptr, kExitOtherAction},
  };
  return words;
}

std::string action_word_list() {
  std::string list;
  for (const ActionWord &w : action_words()) {
    if (!list.empty()) list += ", ";
    list += w.name;
    if (w.value_name) list += std::string("=") + w.value_name;
  }
  return list;
}

std::string Action::text() const { return word->value_name ? std::string(word->name) + "=" + value : word->name; }

bool parse_actions(std::string_view text, std::vector<Action> *actions, std::string *fault) {
  actions->clear();
  if (trimmed(text).empty()) return true;
  const std::string whole(text);
  for (;;) {
    const size_t stop = text.find_first_of(",=");
    const std::string_view name = trimmed(text.substr(0, stop));
    if (name.empty()) {
      *fault = "found an empty action in \"" + whole + "\"";
      return false;
    }
    const ActionWord *word = word_named(name);
    if (!word) {
      *fault = "does not know the action \"" + std::string(name) + "\"";
      return false;
    }
    const bool has_value = stop != std::string_view::npos && text[stop] == '=';
    if (has_value != (word->value_name != nullptr)) {
      *fault = has_value ? "takes no value for the action \"" + std::string(name) + "\""
                         : "wants " + std::string(word->name) + "=" + word->value_name;
      return false;
    }
    Action action{word, {}};
    text.remove_prefix(stop == std::string_view::npos ? text.size() : stop);
    if (has_value) {
      text.remove_prefix(1);  // the "="
      if (!text.empty() && quote(text.front())) {
        if (!take_quoted(text, &action.value)) {
          *fault = "found no closing quotation mark in the value of " + std::string(word->name);
          return false;
        }
        if (!text.empty() && text.front() != ',') {
          *fault = "found text after the quoted value of " + std::string(word->name);
          return false;
        }
      } else {
        const size_t comma = text.find(',');
        action.value = std::string(text.substr(0, comma));
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma);
      }
      if (action.value.empty() || (word->name == std::string_view("exit") && !exit_code_text(action.value))) {
        *fault = "wants " + std::string(word->name) + "=" + word->value_name;
        return false;
      }
    }
    actions->push_back(std::move(action));
    if (text.empty()) return true;
    text.remove_prefix(1);  // the comma
  }
}

std::string unquoted_option(std::string_view value) {
  if (value.size() < 2 || !quote(value.front()) || value.back() != value.front()) return std::string(value);
  std::string_view inside = value;
  std::string out;
  if (!take_quoted(inside, &out) || !inside.empty()) return std::string(value);
  return out;
}

}  // namespace zyn::zyncorva
