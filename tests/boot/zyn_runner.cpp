/*
 * Locates, patches and starts the zyn programs for boot tests. The run options build on each
 * other: with_action starts from boot_env and run_signalled_once from with_action, so a variable
 * cleared in boot_env is cleared for all three. run_signalled_once also acts on the output while
 * the program is still running.
 */
#include "zyn_runner.h"

#include <csignal>
#include <sstream>

namespace zyntest {

std::string installed_zyn() { return root_dir() + "/zyn"; }
std::string seqtest_program() { return ZYN_SEQTEST_PATH; }

std::string patched_copy(const std::string& program, const ScratchDir& dir, const std::string& copy_name,
                         const std::vector<std::string>& assignments) {
  std::string out = dir / copy_name;
  std::vector<std::string> args = {source_dir() + "/tools/patch-install-areas.py", program, out};
  for (const auto& a : assignments) {
    args.push_back("--set");
    args.push_back(a);
  }
  ProcessOptions host;
  // The patch tool is a script for the host's python3, so emulation is switched off for this run.
  host.emulate = false;
  ProcessResult r = run_program("python3", args, host);
  return r.exit_code == 0 ? out : "";
}

ProcessOptions boot_env() {
  ProcessOptions o;
  for (const char* name : {"QKRN", "TKPATH", "WHICHTK", "Install_TKPATH", "QKRN_FAIL", "QKRN_FAIL_BOOT",
                           "QKRN_REGISTRY", "QKRN_REGISTRY_FILE", "QKRN_TRACE", "QKRN_JOURNAL", "ZYN_SEQ_LOG",
                           "ZYN_SEQ_FAIL", "ZYN_SEQ_LOAD", "ZYN_SEQ_LOADABLE", "ZYN_SEQ_END_CODE",
                           "ZYN_SEQ_EXIT_CODE", "ZYN_SEQ_EXIT_MSG", "ZYN_SEQ_VATERM", "ZYNV9_OPTIONS", "ZYNV9_CONFIG",
                           "ZYNCFGPATH", "ZYNROOT"})
    o.env[name] = std::nullopt;
  o.limit = std::chrono::seconds(120);
  return o;
}

bool printed(const ProcessResult& so_far, const std::string& text) {
  return so_far.err.find(text) != std::string::npos || so_far.out.find(text) != std::string::npos;
}

ProcessOptions with_action(const char* action) {
  ProcessOptions o = boot_env();
  o.env["ZYNCORVA_ACTION"] = action;
  return o;
}

ProcessResult run_signalled_once(const char* action, const char* when, int signal, int* sent) {
  ProcessOptions o = with_action(action);
  *sent = 0;
  o.on_output = [&](int pid, const ProcessResult& so_far) {
    // so_far holds the earlier output too, so the text is found again on later calls; the count is
    // what keeps this to one signal. It stays 0 when the text never appears.
    if (*sent == 0 && printed(so_far, when)) {
      ++*sent;
      kill(pid, signal);
    }
  };
  return run_program(installed_zyn(), {}, o);
}

}  // namespace zyntest
