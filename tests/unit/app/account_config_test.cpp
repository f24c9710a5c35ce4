// The remote client configuration: what it changes in the backend, fetching it, and the record
// the page is shown.
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "api/remote_config.hpp"
#include "app/commands.hpp"
#include "core/apply_config.hpp"
#include "support/app_context.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

using test::Reply;

// Feeds client configurations written as JSON text through apply_client_config,
// apply_remote_config and remote_config::derive, then reads the outcome from the application
// state, the fake shell's events and the fake service's request log. Within a test the steps share
// one application or record store, so a step starts from what the step before it left and the
// order matters. The record tests need no account or service and compare whole JSON strings, which
// also tells null from an empty string.
api::ClientConfig config_from(const std::string& text) {
  return json::decode<api::ClientConfig>(text).value();
}
std::string write_record(const RemoteConfig& r) {
  return json::write(to_json(r));
}

class ConfigTest : public test::AccountFixture {
 protected:
  std::string kind() { return app.state().optimizer.status().adapter_id; }
  // Fills both places a signed-in user lives in: the session store, whose token
  // apply_remote_config needs before it asks the service, and current_account, which holds the
  // benefit note. "old note" is the value a refused configuration must leave standing.
  void sign_in_memory() {
    session->save_session("tok-1", "kid@school.cn");
    app.state().current_account.set(AccountInfo{"kid@school.cn", "1", std::nullopt, std::string("old note")});
  }
  // Gives nullopt both for no account and for an account without a note, so a test that must tell
  // the two apart looks at current_account itself.
  std::optional<std::string> note() {
    auto account = app.state().current_account.get();
    return account ? account->benefit_note : std::nullopt;
  }
};

TEST_F(ConfigTest, KindChangesOnlyForAnExactKindWordUnlessPinned) {
  app.state().optimizer.set_ovixctl_path(tools.write_answer("ovixctl", "{}").string());
  struct Case {
    const char* adapter;
    const char* kind_after;
    bool pushed;
  } cases[] = {
      {"MOCK", "mock", false},
      {"something", "mock", false},
      {"", "mock", false},
      {"mock", "mock", false},  // already in force
      {" halvo-netext-v1\n", "halvo-netext-v1", true},
      {"\tmock ", "mock", true},
  };
  // The rows run in order on one optimizer. The first four find mock in force and leave it; "
  // halvo-netext-v1\n" loses its surrounding white space and switches; only after that is "\tmock
  // " a change, so it pushes a status too. "MOCK" shows that case counts.
  for (const auto& c : cases) {
    shell.clear_events();
    // Writing the adapter through json::write quotes and escapes it, so the rows with a tab or a
    // newline still make valid JSON.
    apply_client_config(
        app, config_from(std::string(R"({"adapterId":)") + json::write(json::Value(c.adapter)) + "}"));
    EXPECT_EQ(kind(), c.kind_after) << c.adapter;
    auto pushed = shell.payloads("push-status");
    // Must stop the test on a mismatch, because pushed[0] is read next.
    ASSERT_EQ(pushed.size(), c.pushed ? 1u : 0u) << c.adapter;
    if (c.pushed) {
      EXPECT_EQ(pushed[0], write(to_json(app.state().optimizer.status())));
    }
  }

  // A second context with its own AppState, pinned by the last argument, but with the same fake
  // shell: the events of the loop above have to be cleared before this part counts any.
  AppHandle pinned = make_app(false, true);
  pinned.state().optimizer.set_ovixctl_path(tools.path("ovixctl").string());
  shell.clear_events();
  apply_client_config(pinned, config_from(R"({"adapterId":"halvo-netext-v1","channelConfig":{"x":1}})"));
  EXPECT_EQ(pinned.state().optimizer.status().adapter_id, "mock");
  EXPECT_TRUE(shell.events().empty());
  // Pinning holds back only the adapter; the channel settings of the same configuration still take
  // effect.
  EXPECT_EQ(write(pinned.state().channel_config.get()), R"({"x":1})");
}

TEST_F(ConfigTest, ChannelSettingsAndBenefitNote) {
  sign_in_memory();
  apply_client_config(app,
                      config_from(R"({"channelConfig":{"gatewayUrl":"wss://g"},"benefitNote":"  新春  "})"));
  EXPECT_EQ(write(app.state().channel_config.get()), R"({"gatewayUrl":"wss://g"})");
  // The note keeps its surrounding spaces, unlike adapterId, which is trimmed before it is
  // compared.
  EXPECT_EQ(note(), "  新春  ");

  // Without the keys: the settings are cleared, the note stays.
  apply_client_config(app, config_from(R"({"benefitNote":null})"));
  EXPECT_TRUE(app.state().channel_config.get().is_null());
  EXPECT_EQ(note(), "  新春  ");

  apply_client_config(app, config_from(R"({"benefitNote":""})"));
  // An empty string is a value and replaces the note, where null left it alone.
  EXPECT_EQ(note(), "");

  app.state().current_account.set(std::nullopt);
  apply_client_config(app, config_from(R"({"benefitNote":"dropped"})"));
  // With nobody signed in the note has no account to go to, and applying it must not create one.
  EXPECT_FALSE(app.state().current_account.get());
}

TEST_F(ConfigTest, ProbeTargetsAreReplacedOnlyByANonEmptyList) {
  // A listening server of the test's own gives the probe a loopback port that answers.
  test::FakeServer target(test::FakeServer::Mode::http);
  std::string where = "127.0.0.1:" + std::to_string(target.port());
  apply_client_config(app, config_from(R"({"probeTargets":[{"host":"127.0.0.1","port":)" +
                                       std::to_string(target.port()) + "}]}"));
  EXPECT_EQ(app.state().optimizer.probe().target, where);
  apply_client_config(app, config_from(R"({"probeTargets":[]})"));
  // An empty list keeps the earlier targets, so the probe still names the same host and port.
  EXPECT_EQ(app.state().optimizer.probe().target, where);
}

TEST_F(ConfigTest, FetchedConfigurationIsAppliedOnlyWhenWholeAndAccepted) {
  apply_remote_config(app);  // no token: nothing is asked
  EXPECT_EQ(service.count("/api/app/config"), 0u);

  sign_in_memory();
  // A marker no reply contains: the refused bodies that carry channelConfig 1 would overwrite it
  // if a configuration were applied piece by piece. A syncSeconds of -1 or 2.5 thus costs the
  // sound channelConfig beside it as well.
  app.state().channel_config.set(json::parse(R"({"keep":true})").value());
  for (const char* body : {R"({"ok":false,"config":{"channelConfig":1,"benefitNote":"n"}})", R"({"ok":true})",
                           R"({"ok":true,"config":{"channelConfig":1,"benefitNote":"n","disclaimer":null}})",
                           R"({"ok":true,"config":{"channelConfig":1,"syncSeconds":-1}})",
                           R"({"ok":true,"config":{"channelConfig":1,"syncSeconds":2.5}})", "<html>"}) {
    service.on("GET", "/api/app/config", Reply::json(200, body));
    apply_remote_config(app);
    EXPECT_EQ(write(app.state().channel_config.get()), R"({"keep":true})") << body;
    EXPECT_EQ(note(), "old note") << body;
  }

  // The HTTP status does not decide: a 500 whose body is whole and says ok is applied. A null
  // syncSeconds is accepted, where -1 and 2.5 were not.
  service.on(
      "GET", "/api/app/config",
      Reply::json(500, R"({"ok":true,"config":{"channelConfig":[1],"benefitNote":"n","syncSeconds":null}})"));
  apply_remote_config(app);
  EXPECT_EQ(write(app.state().channel_config.get()), "[1]");
  EXPECT_EQ(note(), "n");
  // The latest request, the one answered with 500, is checked for the session's token and the
  // device identifier.
  auto request = service.requests("/api/app/config").back();
  EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(request.header("x-ovix-device"), test::kDevice);
  // The accepted configuration sets none of the features, maintenance or disclaimer that the shown
  // record is made of, and no fetch in this test may announce a record to the page.
  EXPECT_TRUE(shell.payloads("remote-config").empty());
}

TEST(RemoteConfigRecord, DerivedFromTheClientConfiguration) {
  auto derived = [](const std::string& text) {
    return write_record(remote_config::derive(config_from(text)));
  };
  EXPECT_EQ(derived("{}"), R"({"features":{"optimize":true,"booking":true,"checkin":true,"installer":true},)"
                           R"("maintenance":{"enabled":false,"message":""},"disclaimer":null})");
  // One feature switched off leaves the other three at their default of true. The maintenance
  // message keeps its spaces, but a disclaimer of white space alone becomes null.
  EXPECT_EQ(
      derived(
          R"({"features":{"booking":false},"maintenance":{"enabled":true,"message":" 维护中 "},"disclaimer":" \n "})"),
      R"({"features":{"optimize":true,"booking":false,"checkin":true,"installer":true},)"
      R"("maintenance":{"enabled":true,"message":" 维护中 "},"disclaimer":null})");
  // A disclaimer with any visible text is kept as it came, outer spaces included.
  EXPECT_EQ(remote_config::derive(config_from(R"({"disclaimer":"  请注意  "})")).disclaimer, "  请注意  ");
}

TEST(RemoteConfigRecord, StoreSaysWhenTheShownRecordChanged) {
  test::FakeShell shell;
  auto ctx = test::context_with(shell);
  const AppHandle app(ctx);
  // The handle owns the store from here on, so get_remote_config at the end reads the same object
  // that this reference changes.
  auto& last = app.manage(std::make_shared<remote_config::LastApplied>());
  EXPECT_EQ(last.current(), remote_config::default_config());
  RemoteConfig first;
  first.disclaimer = "first";
  EXPECT_TRUE(last.store_if_changed(first));
  EXPECT_FALSE(last.store_if_changed(first));
  RemoteConfig second = first;
  second.disclaimer = std::nullopt;
  EXPECT_TRUE(last.store_if_changed(second));  // presence counts
  second.disclaimer = "";
  EXPECT_TRUE(last.store_if_changed(second));
  // Changes pile up on one record, a single field at a time, so a comparison that skipped a nested
  // field would answer false here or at the next step.
  second.maintenance.message = "x";
  EXPECT_TRUE(last.store_if_changed(second));
  second.features.installer = false;
  EXPECT_TRUE(last.store_if_changed(second));
  EXPECT_FALSE(last.store_if_changed(second));
  EXPECT_EQ(last.current(), second);
  EXPECT_EQ(write_record(commands::get_remote_config(app).value()),
            R"({"features":{"optimize":true,"booking":true,"checkin":true,"installer":false},)"
            R"("maintenance":{"enabled":false,"message":"x"},"disclaimer":""})");
}

}  // namespace
}  // namespace ovix
