// Stand-in for ZYNSKALD, the script module of sign-on scripts: its entry
// runs a script of the small line language described in README.md
// (script_run.cpp), driving the terminal only through the callbacks of the
// script control block.
#include <cstdint>

#include "module_standin.h"
#include "rc_common.h"
#include "script_control_block.h"
#include "script_run.h"

namespace {

int32_t entry(void *first, void *second) {
  if (reinterpret_cast<intptr_t>(first) != kScriptRunFunction) return 0;
  auto *pair = static_cast<ScriptRunPair *>(second);
  if (!pair || !pair->script || !pair->block) return RC_INVALID_VALUE;
  return zynskald::run_script(pair->script, pair->block);
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNSKALD = zyn_component("zynskald", &entry, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNSKALD);
