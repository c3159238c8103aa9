// Pieces of the start-up configuration that tests reach on their own: the
// command-line words with the values of password options masked, the shell
// quoting of the whole command line, and the quoting of one word for the
// option syntax.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zyn::options {

// The words with every value of a password option replaced by "xxxxxxxx"
// ("-NAME value", "-NAME=value", "-NAME = value"); `store` keeps the
// replaced words.
std::vector<const char *> masked_words(int32_t count, char **words, std::vector<std::string> &store);

// The words, masked, quoted for a shell with one blank between them; 0, or
// -1 when they do not fit `room`.
int32_t quote_command_line(int32_t count, char **words, char *out, int32_t room, int32_t *length);

// One word as the option syntax reads it back as one token: enclosed in
// quotation marks when it holds a quotation mark, a blank, "=" or ";".
// Answers the length it needs (written up to `room`).
int32_t option_word(const char *word, char *out, int32_t room);

// Why the installation root's zynv9.cfg was not read in this start-up
// ("-CONFIG my.cfg took its place", "ZYNV9_CONFIG=/x.cfg (which does not
// exist) took its place", "-noconfig turned the configuration files off"),
// or null when nothing kept it from being read. PATH and MSG are set there, so a start-up that
// finds no path names the cause.
const char *root_config_replaced_by();

}  // namespace zyn::options
