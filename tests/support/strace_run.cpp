// SPDX-License-Identifier: MIT
#include "strace_run.h"

#include <fstream>

namespace pwm_testing {

Traced trace_probe(const std::vector<std::string> &probe_args, const std::string &calls,
                   const std::string &folder) {
  const std::string log = folder + "/strace.log";
  std::vector<std::string> argv = {"strace", "-qq", "-o", log};
  if (!calls.empty()) argv.insert(argv.end(), {"-e", "trace=" + calls});
  argv.emplace_back(CHANNEL_PROBE_PATH);
  argv.insert(argv.end(), probe_args.begin(), probe_args.end());
  // LeakSanitizer stops the process with ptrace at exit, which a traced
  // process cannot; leaks are the other tests' business.
  Traced traced;
  traced.finished = run_program(argv, {"ASAN_OPTIONS=detect_leaks=0"}, folder);
  if (traced.finished.exit_status == 127) {
    traced.why_not = "strace is not installed";
    return traced;
  }
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) traced.calls.push_back(line);
  if (traced.calls.empty()) traced.why_not = "strace traced nothing: " + traced.finished.err;
  return traced;
}

}  // namespace pwm_testing
