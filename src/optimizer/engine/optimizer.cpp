/*
 * Runs the optimizer as a state machine in which a start goes through either a short demo wait or
 * a series of control-program runs, and a stop leads back to idle. op_gate_ is held for the whole
 * of a probe, start or stop, while state_mu_ is held just for short reads and writes of inner_, so
 * status() can answer during a slow step. stop() cancels the start's token before it waits for the
 * gate; the start notices this after its current wait or run, goes to the error state and lets the
 * stop proceed. Values that a state implies, such as the session id, are stored before the
 * transition that shows that state.
 */
#include "optimizer/engine/optimizer.hpp"

#include <filesystem>
#include <thread>

#include "optimizer/engine/ctl.hpp"
#include "platform/crypto.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/text.hpp"
#include "probe/probe.hpp"
#include "probe/targets.hpp"
#include "probe/time.hpp"

namespace ovix {

namespace optimizer {

const char* default_message(OptimizeState state) {
  switch (state) {
    case OptimizeState::idle:
      return "尚未启动优化";
    case OptimizeState::probing:
      return "正在检测网络质量…";
    case OptimizeState::starting:
      return "正在激活网络优化扩展…";
    case OptimizeState::active:
      return "优化已启动";
    case OptimizeState::stopping:
      return "正在停止优化…";
    case OptimizeState::error:
      return "优化未能启动";
  }
  return "";
}

}  // namespace optimizer

namespace {

constexpr const char* kTarget = "ovix::optimizer";
constexpr const char* kNoNetwork = "无法探测到网络，请检查本机网络连接";
constexpr const char* kMissingToken = "缺少会话令牌，请重新登录后再启动优化。";
constexpr const char* kMissingCtl = "网络优化扩展控制程序缺失，请重新安装应用。";
constexpr const char* kDemoActive = "优化已启动（当前为演示通道，未接入真实优化）";
constexpr const char* kRealActive = "优化已启动（仅对教育版访问指定服务生效，不修改系统代理）";
constexpr const char* kLinkPending =
    "优化扩展已启用，正在建立链路。若持续未连接，将自动回退为直连（不影响上网）。";
constexpr const char* kStartFailed = "优化扩展启动失败：";
constexpr const char* kUnknownReason = "未知原因";
constexpr const char* kBadGateway = "网关地址无效";

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so a missing
  // file and an unreadable path look the same to set_kind().
  return std::filesystem::is_regular_file(path, ec);  // follows symbolic links
}

std::string unix_millis() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

Optimizer::Optimizer(bool extension_kind) {
  inner_.targets = probe::baseline_targets();
  inner_.status_message = optimizer::default_message(OptimizeState::idle);
  inner_.extension_kind = extension_kind;
}

OptimizeStatus Optimizer::status() const {
  std::lock_guard lock(state_mu_);
  OptimizeStatus s;
  s.state = inner_.state;
  s.since = inner_.since;
  s.stopped_at = inner_.stopped_at;
  s.session_id = inner_.session_id;
  s.message = inner_.status_message;
  s.sample = inner_.sample;
  // The link flag alone is not enough: the demo channel, or an extension still waiting for its
  // link, reports false even while active.
  s.real_optimization = inner_.extension_kind && inner_.state == OptimizeState::active && inner_.real_link;
  s.adapter_id = inner_.extension_kind ? optimizer::kExtensionAdapter : optimizer::kMockAdapter;
  return s;
}

void Optimizer::transition(OptimizeState state, std::optional<std::string> message) {
  // The time text is built before the lock is taken, which keeps the locked part down to plain
  // assignments.
  std::string since = state == OptimizeState::idle ? std::string() : probe::now_iso();
  std::lock_guard lock(state_mu_);
  transition_locked(state, std::move(message), std::move(since));
}

void Optimizer::transition_locked(OptimizeState state, std::optional<std::string> message,
                                  std::string since) {
  inner_.state = state;
  if (state == OptimizeState::idle)
    inner_.since.reset();
  else
    inner_.since = std::move(since);
  // Without a message the state's default text replaces the previous one, so an old error text
  // does not survive into the next state.
  inner_.status_message = message ? std::move(*message) : std::string(optimizer::default_message(state));
}

bool Optimizer::set_kind(bool extension_kind) {
  if (extension_kind) {
    // The path lookup and the disk check come before state_mu_ is taken, so status() never waits
    // for the file system and the two mutexes are not nested.
    auto path = ovixctl();
    if (!path || !is_regular_file(*path)) {
      OVIX_LOG(warn, kTarget,
               std::string("[OVIX] 后台要求 ") + optimizer::kExtensionAdapter +
                   "，但包内没有 ovixctl，继续使用当前通道");
      return false;
    }
  }
  std::lock_guard lock(state_mu_);
  // The error state refuses a change as well; a stop or a probe has to bring the optimizer back to
  // idle first.
  if (inner_.extension_kind == extension_kind || inner_.state != OptimizeState::idle) return false;
  inner_.extension_kind = extension_kind;
  inner_.real_link = false;
  return true;
}

void Optimizer::set_targets(std::vector<ProbeTarget> targets) {
  if (targets.empty()) return;
  std::lock_guard lock(state_mu_);
  inner_.targets = std::move(targets);
}

void Optimizer::set_ovixctl_path(std::optional<std::string> path) {
  std::lock_guard lock(path_mu_);
  ctl_path_ = std::move(path);
}

std::optional<std::string> Optimizer::ovixctl() const {
  std::lock_guard lock(path_mu_);
  return ctl_path_;
}

void Optimizer::set_timing(optimizer::Timing timing) {
  std::lock_guard lock(path_mu_);
  timing_ = timing;
}

optimizer::Timing Optimizer::timing() const {
  std::lock_guard lock(path_mu_);
  return timing_;
}

void Optimizer::set_hooks(optimizer::Hooks hooks) {
  std::lock_guard lock(path_mu_);
  hooks_ = std::move(hooks);
}

optimizer::Hooks Optimizer::hooks() const {
  std::lock_guard lock(path_mu_);
  // Handing out a copy lets the caller run a hook without path_mu_ held, so the hook may block or
  // call back into the optimizer's setters.
  return hooks_;
}

NetworkSample Optimizer::probe() {
  std::lock_guard gate(op_gate_);
  std::vector<ProbeTarget> targets;
  OptimizeState began;
  {
    std::lock_guard lock(state_mu_);
    // The probe works on its own copy, so set_targets() during a measurement takes effect from the
    // next probe.
    targets = inner_.targets;
    began = inner_.state;
  }
  // An active optimization keeps its state and message while it is measured. The gate keeps start
  // and stop out until the end, so the value in began still holds after the measurement.
  if (began != OptimizeState::active) transition(OptimizeState::probing);
  NetworkSample sample = probe::probe_best(targets);
  {
    std::lock_guard lock(state_mu_);
    inner_.sample = sample;
  }
  if (began != OptimizeState::active) {
    // A best sample without a latency is read as no network. Both outcomes end in idle, also when
    // the probe began in the error state; just the message differs.
    if (sample.latency_ms)
      transition(OptimizeState::idle);
    else
      transition(OptimizeState::idle, kNoNetwork);
  }
  return sample;
}

Result<std::optional<std::string>> Optimizer::fail_start(std::string text) {
  // The text is copied here and moved in the next line; the other order would leave the error
  // state with an emptied message.
  transition(OptimizeState::error, text);
  return fail(std::move(text));
}

Result<std::optional<std::string>> Optimizer::cancelled_start() {
  transition(OptimizeState::error);
  return fail(optimizer::default_message(OptimizeState::error));
}

void Optimizer::cancel_start() {
  {
    // start() replaces start_cancel_ under the same mutex, so the cancel hits one whole token.
    // With no start in progress it reaches the last start's token, which does no harm because the
    // next start installs a new one.
    std::lock_guard lock(state_mu_);
    start_cancel_.cancel();
  }
  if (auto hook = hooks().start_cancelled) hook();
}

Result<std::optional<std::string>> Optimizer::start(const std::string& token,
                                                    const json::Value& channel_config) {
  std::lock_guard gate(op_gate_);
  const bool blank = text::is_blank(token);
  std::string since = probe::now_iso();
  bool extension_kind;
  runtime::CancelToken cancel;
  {
    // The kind is taken in the step that leaves the state a kind change needs (idle), so none can
    // come between: the status always names the channel that runs.
    std::lock_guard lock(state_mu_);
    // This comes before the blank-token outcome is applied, so a repeated start while active
    // succeeds with the current session even when its token is blank.
    if (inner_.state == OptimizeState::active) return inner_.session_id;
    extension_kind = inner_.extension_kind;
    // The member and the local token must refer to the same cancellation: cancel_start() signals
    // through the member while this start watches the local one.
    start_cancel_ = cancel;
    if (blank)
      transition_locked(OptimizeState::error, std::string(kMissingToken), std::move(since));
    else
      transition_locked(OptimizeState::starting, std::nullopt, std::move(since));
  }
  if (auto hook = hooks().kind_taken) hook();
  if (blank) return fail(kMissingToken);
  if (extension_kind) return start_netext(token, channel_config, cancel);

  // A true result means the wait was cut short by a cancel, not that it ran to its end.
  if (runtime::sleep_for(timing().demo_start, cancel)) return cancelled_start();
  std::string id = crypto::uuid_v4();
  {
    // The session is stored before the move to active, so a status that shows active already
    // carries the new id.
    std::lock_guard lock(state_mu_);
    inner_.session_id = id;
    inner_.real_link = false;
  }
  transition(OptimizeState::active, kDemoActive);
  return std::optional<std::string>(id);
}

Result<std::optional<std::string>> Optimizer::start_netext(const std::string& token,
                                                           const json::Value& channel_config,
                                                           const runtime::CancelToken& cancel) {
  // One copy serves all steps, so a set_timing() call during the start does not mix old and new
  // limits.
  const optimizer::Timing t = timing();
  auto path = ovixctl();
  if (!path) return fail_start(kMissingCtl);
  std::string gateway = optimizer::gateway_url(channel_config);
  // Passed as given, but never as something the control program would read as an option.
  if (optimizer::gateway_url_is_unsafe(gateway)) return fail_start(std::string(kStartFailed) + kBadGateway);

  optimizer::CtlResult activate = optimizer::run_ctl(*path, {"activate"}, t.ctl_limit, cancel);
  // Cancellation is tested before the result. A cancelled run returns the text "cancelled" as its
  // error, which explain_activate() would otherwise show to the user as the reason.
  if (cancel.cancelled()) return cancelled_start();
  if (!activate.ok) return fail_start(optimizer::explain_activate(activate.error));

  {
    // From here on the extension may come up, even if this run is cut short.
    std::lock_guard lock(state_mu_);
    inner_.extension_may_run = true;
  }
  optimizer::CtlResult started =
      optimizer::run_ctl(*path, {"start", "--gateway", gateway, "--token", token}, t.ctl_limit, cancel);
  // extension_may_run stays set on this path, so the stop that cancelled the start still sends
  // "stop" to the control program.
  if (cancel.cancelled()) return cancelled_start();
  if (!started.ok) {
    // The program may echo its arguments; the token never reaches the page.
    std::string reason = optimizer::mask_secret(started.error.value_or(kUnknownReason), token);
    return fail_start(std::string(kStartFailed) + reason);
  }

  if (runtime::sleep_for(t.status_delay, cancel)) return cancelled_start();
  optimizer::CtlResult status = optimizer::run_ctl(*path, {"status"}, t.ctl_limit, cancel);
  if (cancel.cancelled()) return cancelled_start();
  // A failed status run, or an answer without the connected field, does not fail the start; the
  // state becomes active with the link shown as pending.
  const bool real = status.ok && status.connected.value_or(false);
  // Adapter name, colon and wall-clock milliseconds, for example "halvo-netext-v1:1700000000000".
  std::string id = std::string(optimizer::kExtensionAdapter) + ":" + unix_millis();
  {
    std::lock_guard lock(state_mu_);
    inner_.session_id = id;
    inner_.real_link = real;
  }
  transition(OptimizeState::active, real ? kRealActive : kLinkPending);
  return std::optional<std::string>(id);
}

std::optional<std::string> Optimizer::stop() {
  // This has to precede the gate, which the start holds until it returns; otherwise the stop would
  // sit through all of its waits and runs.
  cancel_start();
  std::lock_guard gate(op_gate_);
  bool stop_program;
  std::optional<std::string> session;
  {
    std::lock_guard lock(state_mu_);
    if (inner_.state == OptimizeState::idle && !inner_.extension_may_run) return std::nullopt;
    // The kind alone can mislead: after a cancelled extension start a probe leads to idle, where
    // set_kind() may switch to the demo channel. The flag still gets the extension stopped then.
    stop_program = inner_.extension_kind || inner_.extension_may_run;
    session = inner_.session_id;
  }
  transition(OptimizeState::stopping);
  if (stop_program) {
    if (auto path = ovixctl()) {
      // No cancel token is passed, so a cancel_start() from elsewhere cannot cut this run short;
      // the time limit alone bounds it.
      optimizer::CtlResult r = optimizer::run_ctl(*path, {"stop"}, timing().ctl_limit);
      if (!r.ok) OVIX_LOG(error, kTarget, "[OVIX] ovixctl stop 失败：" + r.error.value_or(""));
    }
  }
  std::string stopped_at = probe::now_iso();
  {
    // The session and both flags are cleared before idle is shown, and also after a failed run.
    // The returned id was copied out earlier for this reason.
    std::lock_guard lock(state_mu_);
    inner_.real_link = false;
    inner_.session_id.reset();
    inner_.stopped_at = std::move(stopped_at);
    inner_.extension_may_run = false;
  }
  transition(OptimizeState::idle);
  return session;
}

}  // namespace ovix
