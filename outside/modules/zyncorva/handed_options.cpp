// The handed-over options no table knows (see handed_options.h).
#include "handed_options.h"

#include <strings.h>

#include <string>
#include <vector>

#include "base_gcb.h"
#include "base_vagc.h"
#include "code_message.h"
#include "options_services.h"

namespace zyn::zyncorva {

namespace {

constexpr int32_t kSupervisorSet = 14;
constexpr int32_t kUnknownOptionName = 43;

bool in_table(const OptionRow *rows, int64_t count, const char *name, int32_t length) {
  for (int64_t i = 0; rows && i < count; ++i)
    if (rows[i].name_length == length && strncasecmp(rows[i].name, name, static_cast<size_t>(length)) == 0) return true;
  return false;
}

const char *origin(uint32_t source) {
  switch (source & 0xFF000000u) {
    case kSourceCommandLine: return "the command line";
    case kSourceEnvironment: return "the environment variable ZYNV9_OPTIONS";
    case kSourceConfigFile: return "a configuration file";
    default: return nullptr;
  }
}

}  // namespace

bool refuse_unknown_options(ActionLog log) {
  const VAGC *v = v_global_gcb_anchor ? v_global_gcb_anchor->vagc : nullptr;
  auto *record = v ? static_cast<void *const *>(v->core_msg) : nullptr;
  const auto *sub = record ? static_cast<const OptionSubBlock *>(record[0]) : nullptr;
  if (!sub) return false;
  std::vector<const PassThroughNode *> unknown;  // the list is newest first
  for (const PassThroughNode *n = sub->pass_through_head; n; n = n->next) {
    // Entries of a row (core options, NO forms, the locations copied at the
    // hand-over) carry its id or name: only the words no row has are looked at.
    if (n->option_id != 0 || !n->name || n->name_length <= 0) continue;
    if (in_table(sub->host_table, sub->host_count, n->name, n->name_length) ||
        in_table(sub->portable_table, sub->portable_count, n->name, n->name_length) ||
        in_table(sub->core_table, sub->core_count, n->name, n->name_length))
      continue;
    unknown.insert(unknown.begin(), n);
  }
  for (const PassThroughNode *n : unknown) {
    const std::string name(n->name, static_cast<size_t>(n->name_length));
    std::string text = set_message(kSupervisorSet, kUnknownOptionName, {name});
    if (text.empty()) text = "UNRECOGNIZED ZYN OPTION NAME, " + name;
    const std::string line = "ERROR: " + text;
    // One write: the log sets an error's lines apart from what follows.
    if (const char *where = origin(n->source))
      log("%s%n  It was read from %s.%n", line.c_str(), where);
    else
      action_line(log, line);
  }
  return !unknown.empty();
}

}  // namespace zyn::zyncorva
