// Commands answered at once are dispatched on the shell's main loop, which must never wait: with a
// credential store that takes 2 s a call and system tools that take a second, the dispatch returns
// at once and the command still gets its one answer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "account_fixture.hpp"
#include "app/dispatch.hpp"
#include "platform/runtime.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class AtOnceTest : public test::AccountFixture {
 protected:
  struct Answers {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
    std::optional<std::string> last;  // the result's JSON, or "error: ..."
  };

  // Dispatches `name` as the shell does on its main loop; `held` is how long that took.
  std::shared_ptr<Answers> dispatch(const std::string& name, Clock::duration& held) {
    auto out = std::make_shared<Answers>();
    platform::CommandCall call;
    call.name = name;
    call.args = json::Value::object();
    call.window = "main";
    call.reply = platform::Reply([out](Result<json::Value> r) {
      std::lock_guard lock(out->mu);
      ++out->count;
      out->last = r ? json::write(*r) : "error: " + r.error();
      out->cv.notify_all();
    });
    const auto t0 = Clock::now();
    EXPECT_TRUE(dispatch_command(app, call));
    held = Clock::now() - t0;
    return out;
  }

  static std::optional<std::string> answer_within(Answers& a, Clock::duration limit) {
    std::unique_lock lock(a.mu);
    a.cv.wait_for(lock, limit, [&] { return a.count > 0; });
    return a.last;
  }

  static void wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(done());
  }
};

TEST_F(AtOnceTest, SlowStoreOrToolNeverHoldsTheCallingThread) {
  const std::string connected = R"({"connected":true,"email":"kid@school.cn"})";
  const std::string not_connected = R"({"connected":false,"email":null})";
  auto stored_booking = [&] {
    store->put(test::kService, "booking-token", "bk-1");
    store->put(test::kService, "booking-email", "kid@school.cn");
  };
  struct Case {
    const char* what;
    const char* command;
    // Makes the dependency slow and starts whatever holds it; answers the thread to join, if any.
    std::function<std::thread()> slow;
    std::string answer;
    bool known_at_once;  // the answer is in memory, so it comes before the dispatch returns
  };
  const Case cases[] = {
      {"booking_session while a sign-out deletes the stored credentials", "booking_session",
       [&] {
         booking_state->save("bk-1", "kid@school.cn");
         store->set_delay(2s);
         std::thread t([this] { booking::disconnect(app); });
         wait_until([&] { return store->removes() > 0; });
         return t;
       },
       not_connected, true},
      {"booking_session while another caller reads the store first", "booking_session",
       [&] {
         stored_booking();
         store->set_delay(2s);
         std::thread t([this] { (void)booking_state->load(); });
         wait_until([&] { return store->reads() > 0; });
         return t;
       },
       connected, false},
      {"booking_session as the first reader of the store", "booking_session",
       [&] {
         stored_booking();
         store->set_delay(2s);
         return std::thread();
       },
       connected, false},
      {"get_diagnostics while the game search is slow", "get_diagnostics",
       [&] {
         tools.write("mdfind", "sleep 1\n");
         return std::thread();
       },
       R"({"gameInstalled":false,"gamePath":null,"apiBase":")" + service.base_url() +
           R"(","userDataPath":")" + (tmp.path() / "data").string() +
           R"(","adapterId":"mock","realOptimization":false})",
       false},
      {"native_zoom_supported while sw_vers is slow", "native_zoom_supported",
       [&] {
         tools.write("sw_vers", "sleep 1\necho 14.5\n");
         return std::thread();
       },
       "true", false},
  };
  // The task pool starts its threads on first use: started before anything is timed.
  std::promise<void> pool_started;
  runtime::spawn([&] { pool_started.set_value(); });
  pool_started.get_future().wait();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    booking_state = make_booking();
    app = make_app(false, false);
    store->set_delay(0ms);
    std::thread holder = c.slow();
    Clock::duration held{};
    auto answers = dispatch(c.command, held);
    EXPECT_LT(held, 50ms);
    {
      std::lock_guard lock(answers->mu);
      EXPECT_EQ(answers->count, c.known_at_once ? 1 : 0);
    }
    EXPECT_EQ(answer_within(*answers, 10s), c.answer);
    if (holder.joinable()) holder.join();
    store->set_delay(0ms);
    std::lock_guard lock(answers->mu);
    EXPECT_EQ(answers->count, 1);
  }
}

}  // namespace
}  // namespace ovix
