// One run of the control program through the process runner, with a time limit.
#include "optimizer/engine/ctl.hpp"
#include "platform/process.hpp"

namespace ovix::optimizer {

CtlResult run_ctl(const std::string& path, const std::vector<std::string>& args,
                  std::chrono::milliseconds time_limit, std::optional<runtime::CancelToken> cancel) {
  process::Options options;
  options.time_limit = time_limit;
  options.cancel = std::move(cancel);
  process::Output output = process::run(path, args, options);
  switch (output.end) {
    case process::Output::End::not_started: {
      CtlResult r;
      r.error = output.error;
      return r;
    }
    case process::Output::End::timed_out: {
      CtlResult r;
      r.error = "ovixctl 在 " + std::to_string((time_limit.count() + 999) / 1000) + " 秒内没有响应，已被终止";
      return r;
    }
    case process::Output::End::cancelled: {
      // The caller cancelled the run and knows why; the text is only a reason for the log.
      CtlResult r;
      r.error = "cancelled";
      return r;
    }
    case process::Output::End::exited:
    case process::Output::End::signalled:
      break;
  }
  // The exit status and standard error are not consulted: the answer line is the contract.
  return read_ctl_answer(output.out);
}

}  // namespace ovix::optimizer
