// The session's run mode, derived from the mode options the sources left in
// the pass-through list: object server, remote, batch, windowing or line
// mode. The mode options that lost are neutralised so that the main image
// receives one consistent set.
#include <cstring>

#include "options_message_vector.h"
#include "option_engine.h"
#include "rc_options.h"

using namespace zyn::options;

namespace {

// The lengths must agree before the text is compared, so "DMS" does not match a node named DMSEXP.
bool named(const PassThroughNode *n, const char *name) {
  int32_t length = static_cast<int32_t>(strlen(name));
  return n->name_length == length && same_caseless(n->name, name, length);
}

// A null `keep` matches nothing, so every name `turn_off` asks about then counts as a loser.
bool kept(const char *name, const char *keep, int32_t keep_length) {
  int32_t length = static_cast<int32_t>(strlen(name));
  return keep && keep_length == length && same_caseless(name, keep, length);
}

// Renames a node to DQUOTE, an option that changes nothing, without value.
int32_t neutralise(PassThroughNode *n) {
  // The new name is obtained before the old one is freed, so running out of memory leaves the node
  // as it was. Sizes handed to `context_free` include the terminator, one more than the recorded
  // length.
  char *name = context_copy(n->context, "DQUOTE", 6);
  if (!name) return RC_NOMEM;
  context_free(n->context, n->name, static_cast<size_t>(n->name_length) + 1);
  n->name = name;
  n->name_length = 6;
  if (n->value) context_free(n->context, n->value, static_cast<size_t>(n->value_length) + 1);
  n->value = nullptr;
  n->value_length = 0;
  return 0;
}

// Three-valued first occurrence of an option and its NO form.
enum class Seen { none, on, off };

}  // namespace

extern "C" {

// Three names are neutralised wherever they stand. The other four are neutralised in the head node
// alone; later occurrences stay and are outvoted by NO forms inserted ahead of them, because
// `wyrmode` lets the first occurrence decide. A failure part way leaves the changes already made.
int32_t turn_off(PassThroughNode **list, const char *keep, int32_t keep_length) {
  static const char *const kEverywhere[] = {"INITCMD", "SYSIN", "DMS"};
  static const char *const kFirstOnly[] = {"EXPLORER", "DMSEXP", "DMR", "OBJECTSERVER"};
  for (PassThroughNode *n = *list; n; n = n->next)
    for (const char *name : kEverywhere)
      if (named(n, name) && !kept(name, keep, keep_length) && neutralise(n) != 0) return RC_NOMEM;
  PassThroughNode *first = *list;
  if (first)
    for (const char *name : kFirstOnly)
      if (named(first, name) && !kept(name, keep, keep_length) && neutralise(first) != 0) return RC_NOMEM;
  // Each NO form goes directly behind the same head node, so they end up in reverse table order.
  // Keeping "SYSIN" gives head, NOOBJECTSERVER, NODMR, NODMSEXP, NOEXPLORER, then the old rest.
  for (const char *name : kFirstOnly) {
    if (kept(name, keep, keep_length)) continue;
    // The longest result, NOOBJECTSERVER, takes 14 characters and a terminator, 15 of the 16
    // bytes.
    char no_name[16] = "NO";
    strcpy(no_name + 2, name);
    void *context = main_reb();
    auto *node = static_cast<PassThroughNode *>(context_alloc(context, sizeof(PassThroughNode)));
    if (!node) return RC_NOMEM;
    node->context = context;
    node->name_length = static_cast<int32_t>(strlen(no_name));
    node->name = context_copy(context, no_name, node->name_length);
    if (!node->name) {
      context_free(context, node, sizeof *node);
      return RC_NOMEM;
    }
    node->source = kSourceRunMode;
    if (first) {
      node->next = first->next;
      first->next = node;
    } else {
      *list = node;
      first = node;
    }
  }
  return 0;
}

// On entry `*mode` is a request: -1 asks for the mode without touching the list, any other value
// also neutralises the losers. It must therefore be read before the line-mode default overwrites
// it.
int32_t wyrmode(PassThroughNode **list, int32_t *mode, PassThroughNode **decided) {
  const bool ask_only = *mode == -1;
  auto off = [&](const char *keep) {
    if (!ask_only) turn_off(list, keep, keep ? static_cast<int32_t>(strlen(keep)) : 0);
  };
  *mode = kRunModeLine;
  if (decided) *decided = nullptr;

  bool no_objectserver = false, nosysin_anywhere = false;
  Seen dmr = Seen::none, sysin = Seen::none, dms = Seen::none, dmsexp = Seen::none, explorer = Seen::none;
  PassThroughNode *dmr_node = nullptr, *sysin_node = nullptr, *nodms_node = nullptr;
  PassThroughNode *candidate = nullptr;
  const char *candidate_kind = nullptr;
  static const char *const kCandidates[] = {"INITCMD", "DMS", "NODMS", "DMSEXP", "EXPLORER", "NOEXPLORER"};

  for (PassThroughNode *n = list ? *list : nullptr; n; n = n->next) {
    // Object server ends the scan at once and beats a DMR or SYSIN seen earlier. A NOOBJECTSERVER
    // in front of it rules it out for the rest of the list.
    if (named(n, "OBJECTSERVER") && !no_objectserver) {
      *mode = kRunModeObjectServer;
      if (decided) *decided = n;
      off("OBJECTSERVER");
      return 0;
    }
    if (named(n, "NOOBJECTSERVER")) no_objectserver = true;
    // The first of the pair wins: NODMR followed by DMR stays off.
    if (dmr == Seen::none && (named(n, "DMR") || named(n, "NODMR"))) {
      dmr = named(n, "DMR") ? Seen::on : Seen::off;
      if (dmr == Seen::on) dmr_node = n;
    }
    if (named(n, "NOSYSIN")) nosysin_anywhere = true;
    if (sysin == Seen::none && (named(n, "SYSIN") || named(n, "NOSYSIN"))) {
      sysin = named(n, "SYSIN") ? Seen::on : Seen::off;
      if (sysin == Seen::on) sysin_node = n;
    }
    // The first of these kinds fixes the candidate for good; NODMSEXP is not one of them. The
    // names differ, so at most one matches a node.
    if (!candidate)
      for (const char *kind : kCandidates)
        if (named(n, kind)) {
          candidate = n;
          candidate_kind = kind;
        }
    if (dms == Seen::none && (named(n, "DMS") || named(n, "NODMS"))) dms = named(n, "DMS") ? Seen::on : Seen::off;
    if (named(n, "NODMS") && !nodms_node) nodms_node = n;
    if (dmsexp == Seen::none && (named(n, "DMSEXP") || named(n, "NODMSEXP")))
      dmsexp = named(n, "DMSEXP") ? Seen::on : Seen::off;
    if (explorer == Seen::none && (named(n, "EXPLORER") || named(n, "NOEXPLORER")))
      explorer = named(n, "EXPLORER") ? Seen::on : Seen::off;
  }
  // NOSYSIN takes away the deciding node, not the mode: SYSIN followed by NOSYSIN is still batch,
  // with `*decided` null.
  if (nosysin_anywhere) sysin_node = nullptr;

  PassThroughNode *node = nullptr;
  if (dmr == Seen::on) {
    *mode = kRunModeRemote;
    node = dmr_node;
    off("DMR");
  } else if (sysin != Seen::none) {
    *mode = kRunModeBatch;
    node = sysin_node;
    off("SYSIN");
  } else if (candidate_kind && (!strcmp(candidate_kind, "INITCMD") || !strcmp(candidate_kind, "DMS") ||
                                !strcmp(candidate_kind, "DMSEXP"))) {
    *mode = kRunModeWindowing;
    node = candidate;
    off(candidate_kind);
  } else if (candidate_kind && (!strcmp(candidate_kind, "EXPLORER") || !strcmp(candidate_kind, "NOEXPLORER"))) {
    *mode = kRunModeWindowing;
    node = candidate;
    // DMS and DMSEXP matter here only when NOEXPLORER came first. NOEXPLORER then DMS is
    // windowing; NOEXPLORER alone is line mode, decided by the first NODMS if there is one.
    if (explorer == Seen::on) {
      off("EXPLORER");
    } else if (dms == Seen::on || dmsexp == Seen::on) {
      off("NOEXPLORER");
    } else {
      *mode = kRunModeLine;
      node = nodms_node;
      off(nullptr);
    }
  } else if (candidate_kind) {  // NODMS
    *mode = kRunModeLine;
    node = candidate;
    off(nullptr);
  }
  if (decided) *decided = node;
  return 0;
}

// The main image's answer, when it answers run-mode questions: message and
// output vector word 47, (name, name length, out value, context) -> code.
using RunModeQuestion = int32_t (*)(const char *name, int32_t length, int64_t *value, void *context);

int32_t vyr_determine_runmode(void) {
  OptionBlock *ob = option_block();
  // Bit 31 of the option block: the main image's vector is in place and
  // answers run-mode questions.
  if (ob && (ob->flags & OPT_MAIN_VECTOR)) {
    void **slots = vector_slots();
    if (auto ask = slots ? reinterpret_cast<RunModeQuestion>(slots[kMvRunMode]) : nullptr) {
      int64_t mode = 0;
      // A failing code or a zero mode counts as no answer, and the options decide instead.
      if (ask("__EXECUTIVE_RUNMODE", 19, &mode, current_reb()) == 0 && mode != 0) return static_cast<int32_t>(mode);
    }
  }
  OptionSubBlock *sb = sub_block();
  if (!sb || !sb->pass_through_head) return kRunModeNoOptions;
  // Starting from 0 rather than -1 makes this call rewrite the pass-through list as well as return
  // the mode.
  int32_t mode = 0;
  wyrmode(&sb->pass_through_head, &mode, nullptr);
  return mode;
}

// Batch input named exactly __STDIN__ becomes line mode, and the non-zero code tells the caller
// that `*mode` changed. The length test comes first, so `memcmp` never reads past a shorter value.
int32_t hyrmode(int32_t *mode, const char *value, int32_t value_length) {
  if (*mode == kRunModeBatch && value_length == 9 && value && memcmp(value, "__STDIN__", 9) == 0) {
    *mode = kRunModeLine;
    return RC_OPTION_REPLACED;
  }
  return 0;
}

}  // extern "C"
