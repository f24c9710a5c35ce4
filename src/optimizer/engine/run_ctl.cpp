// One run of the control program through the process runner, with a time limit.
#include "optimizer/engine/ctl.hpp"
#include "system/system.hpp"

namespace ovix::optimizer {

CtlResult run_ctl(const std::string& path, const std::vector<std::string>& args,
                  std::chrono::milliseconds time_limit, std::optional<runtime::CancelToken> cancel) {
  system::RunOptions options;
  options.time_limit = time_limit;
  options.cancel = std::move(cancel);
  system::ToolResult output = system::run(path, args, options);
  switch (output.end) {
    case system::ToolResult::End::not_started: {
      CtlResult r;
      r.error = output.stderr_text;
      return r;
    }
    case system::ToolResult::End::timed_out: {
      CtlResult r;
      r.error = "ovixctl 在 " + std::to_string((time_limit.count() + 999) / 1000) + " 秒内没有响应，已被终止";
      return r;
    }
    case system::ToolResult::End::cancelled: {
      // The caller cancelled the run and knows why; the text is only a reason for the log.
      CtlResult r;
      r.error = "cancelled";
      return r;
    }
    case system::ToolResult::End::exited:
    case system::ToolResult::End::signalled:
      break;
  }
  // The exit status and standard error are not consulted: the answer line is the contract.
  return read_ctl_answer(output.stdout_text);
}

}  // namespace ovix::optimizer
