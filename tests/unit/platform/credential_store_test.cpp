#include "platform/credential_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/memory_credential_store.hpp"

namespace ovix {
namespace {

// The contract every backend keeps; run against the memory store and the Secret Service.
void check_contract(platform::CredentialStore& store, const std::string& service) {
  const std::string other = service + ".other";
  EXPECT_FALSE(store.read(service, "missing").ok());
  EXPECT_FALSE(store.remove(service, "missing").ok());

  ASSERT_TRUE(store.write(service, "session-token", "tok-1").ok());
  ASSERT_TRUE(store.write(other, "session-token", "someone else").ok());
  auto r = store.read(service, "session-token");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "tok-1");

  // Writing again replaces; the empty text is a value like any other.
  ASSERT_TRUE(store.write(service, "session-token", "").ok());
  EXPECT_EQ(store.read(service, "session-token").value(), "");
  ASSERT_TRUE(store.write(service, "session-token", "令牌-2").ok());
  EXPECT_EQ(store.read(service, "session-token").value(), "令牌-2");

  EXPECT_TRUE(store.remove(service, "session-token").ok());
  EXPECT_FALSE(store.read(service, "session-token").ok());
  EXPECT_FALSE(store.remove(service, "session-token").ok());
  EXPECT_EQ(store.read(other, "session-token").value(), "someone else");
  EXPECT_TRUE(store.remove(other, "session-token").ok());
}

TEST(MemoryCredentialStore, KeepsTheContractAndCounts) {
  test::MemoryCredentialStore store;
  check_contract(store, "svc");
  EXPECT_EQ(store.reads(), 6);

  store.put("svc", "a", "x");
  store.refuse_reads(true);
  EXPECT_FALSE(store.read("svc", "a").ok());
  store.refuse_writes(true);
  EXPECT_FALSE(store.write("svc", "a", "y").ok());
  EXPECT_EQ(store.peek("svc", "a"), "x");
}

TEST(SecretServiceStore, KeepsTheContract) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) GTEST_SKIP() << "no D-Bus session (scripts/test runs the tests inside one)";
  auto store = platform::system_credential_store();
  const std::string service = "ovix.test." + std::to_string(::getpid());
  check_contract(*store, service);
}

}  // namespace
}  // namespace ovix
