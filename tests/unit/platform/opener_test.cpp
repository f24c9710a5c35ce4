// Opening and revealing through the desktop: a default handler of the test's own records what it
// was handed, and a file manager on the test's session bus records what it was asked to show.
#include "platform/opener.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/fake_tools.hpp"
#include "support/recording_desktop.hpp"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Bound during static initialization and shared by the whole file, so what one test opened stays
// recorded until the next clear().
const RecordingDesktop& desktop = recording_desktop();

// GDBus checks incoming arguments against this signature before on_call runs, so the array of
// strings followed by one string must stay in step with the format string there.
constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// org.freedesktop.FileManager1 on the session bus, on a connection and a thread of its own.
class FakeFileManager {
 public:
  // Waits up to five seconds (500 tries of 10 ms) for the bus name and then returns either way, so
  // a test has to check ready() itself. The thread starts in the body, when mu_ and the fields it
  // guards are already constructed.
  FakeFileManager() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] { serve(); });
    for (int i = 0; i < 500 && !ready(); ++i) std::this_thread::sleep_for(10ms);
  }
  ~FakeFileManager() {
    // The quit is queued on the serving thread's context instead of being called from here: a quit
    // made before g_main_loop_run would be lost, while a queued one waits until the loop runs.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    // serve() uses the loop and the context to its last line, so both are released only after the
    // join.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool ready() {
    std::lock_guard lock(mu_);
    return owned_;
  }
  std::vector<std::vector<std::string>> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }
  // Gives up after about five seconds and returns what there is, which can be fewer calls than
  // asked for; the caller's comparison then fails instead of hanging.
  std::vector<std::vector<std::string>> wait_shown(std::size_t count) {
    for (int i = 0; i < 500 && shown().size() < count; ++i) std::this_thread::sleep_for(10ms);
    return shown();
  }

 private:
  void serve() {
    // GDBus delivers calls and name callbacks to the context that is thread-default when they are
    // registered, so this comes before the connection, the object and the name.
    g_main_context_push_thread_default(context_);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A connection of its own, not the process-wide shared one, gives the fake its own identity on
    // the bus. Without an address or a connection the loop below still runs, ready() stays false
    // and the destructor can still end the thread.
    GDBusConnection* bus =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, nullptr)
                : nullptr;
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    guint object = 0, name = 0;
    if (bus) {
      // The object is registered before the name is requested, so once owned_ is true a call to
      // the name finds something to answer it.
      object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                 &vtable, this, nullptr, nullptr);
      name = g_bus_own_name_on_connection(
          bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            auto* me = static_cast<FakeFileManager*>(self);
            std::lock_guard lock(me->mu_);
            me->owned_ = true;
          },
          nullptr, this, nullptr);
    }
    g_main_loop_run(loop_);
    // Zero means never registered. The name and the object go while the connection is still open.
    if (name) g_bus_unown_name(name);
    if (object) g_dbus_connection_unregister_object(bus, object);
    g_dbus_node_info_unref(node);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<FakeFileManager*>(self);
    const gchar** uris = nullptr;
    const gchar* startup = nullptr;
    // This format allocates only the array; the strings still belong to parameters. They are
    // therefore copied into call, and g_free releases the array alone.
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
    std::vector<std::string> call;
    for (const gchar** u = uris; u && *u; ++u) call.emplace_back(*u);
    g_free(uris);
    {
      std::lock_guard lock(me->mu_);
      me->shown_.push_back(std::move(call));
    }
    // The call is recorded before the empty reply goes out, so a caller that has its answer can
    // already find it in shown().
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  // Guards owned_ and shown_, which the serving thread writes and the test's thread reads.
  std::mutex mu_;
  bool owned_ = false;
  std::vector<std::vector<std::string>> shown_;
};

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop.clear();
    // A space and non-ASCII characters in the path make a wrongly escaped or split argument show
    // up in the comparisons.
    folder = tmp.path() / "数据 目录";
    fs::create_directories(folder);
    installer = folder / "Minecraft_Education.dmg";
    std::ofstream(installer) << "not really a disk image";
  }
  // Runs after a failed assertion too, so a test that removed the handler does not leave the next
  // one without it.
  void TearDown() override { desktop.restore_handler(); }

  TempDir tmp;
  fs::path folder, installer;
};

TEST_F(Opener, FoldersFilesAndLinksReachTheDefaultHandlerAsGiven) {
  const std::string link = "https://meeting.tencent.com/dm/abc?x=1&y=%E4%BD%A0#top";
  ASSERT_TRUE(opener::open(folder.string()).ok());
  ASSERT_TRUE(opener::open(installer.string()).ok());
  ASSERT_TRUE(opener::open(link).ok());
  auto opened = desktop.wait_opened(3);
  // Both lists are sorted, so the three launches may be recorded in any order.
  std::sort(opened.begin(), opened.end());
  std::vector<std::vector<std::string>> expected{{folder.string()}, {installer.string()}, {link}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
}

// A mail link from a service's text reaches the mail client with its addresses and the fields a
// message starts with, never a field that attaches a file or sets another header.
TEST_F(Opener, AMailLinkKeepsItsAddressSubjectBodyCcAndBccOnly) {
  struct Case {
    std::string given, handed;
  };
  // Field names match in any case and keep their spelling: CC stays, Attach goes. A field without
  // "=" is dropped, as body is in "?subject=&&attach=x&body", while the empty subject stays. A
  // fragment is cut off.
  const Case cases[] = {
      {"mailto:help@example.com?subject=Hi&attach=/etc/passwd", "mailto:help@example.com?subject=Hi"},
      {"mailto:a@example.com,b@example.com?Attach=%2Fetc%2Fpasswd&body=x&CC=c@example.com&bcc=d@example.com"
       "&to=e@example.com&x-mailer=1&attachment=/home&In-Reply-To=%3Cx%3E",
       "mailto:a@example.com,b@example.com?body=x&CC=c@example.com&bcc=d@example.com"},
      {"MAILTO:a@example.com?attach=/etc/shadow", "MAILTO:a@example.com"},
      {"mailto:?subject=&&attach=x&body", "mailto:?subject="},
      {"mailto:a@example.com?subject=Hi#attach=/etc/passwd", "mailto:a@example.com?subject=Hi"},
      // An escaped separator is the value's own text.
      {"mailto:a@example.com?subject=a%26attach%3D%2Fetc%2Fpasswd",
       "mailto:a@example.com?subject=a%26attach%3D%2Fetc%2Fpasswd"},
      {"mailto:a@example.com", "mailto:a@example.com"},
  };
  for (const auto& c : cases) {
    desktop.clear();
    ASSERT_TRUE(opener::open(c.given).ok()) << c.given;
    EXPECT_EQ(desktop.wait_opened(1), std::vector<std::vector<std::string>>{{c.handed}}) << c.given;
  }
}

TEST_F(Opener, AHandlerThatCannotStartIsAnError) {
  desktop.remove_handler();
  auto opened = opener::open("https://meeting.tencent.com/dm/abc");
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().empty());
  // Nothing at all handles this kind of link.
  auto unknown = opener::open("ovix-no-such-scheme:x");
  ASSERT_FALSE(unknown.ok());
  EXPECT_FALSE(unknown.error().empty());
}

TEST_F(Opener, RevealAsksTheFileManagerToShowTheFile) {
  FakeFileManager file_manager;
  // Without the name on the bus, reveal would open the folder instead and the test would check the
  // wrong path.
  ASSERT_TRUE(file_manager.ready());
  opener::reveal(installer);
  auto shown = file_manager.wait_shown(1);
  // The file manager is handed a URI, not a path: the space in the folder's name arrives as %20.
  gchar* uri = g_filename_to_uri(installer.c_str(), nullptr, nullptr);
  EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{uri}}));
  g_free(uri);
  // An extra open would be recorded by another process a little later, so an immediate check could
  // miss it.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(desktop.opened().empty()) << "the folder is not opened besides";
}

TEST_F(Opener, WithoutAFileManagerRevealOpensTheFolder) {
  // No FakeFileManager is running here. The default handler gets the folder that holds the file,
  // not the file itself.
  opener::reveal(installer);
  EXPECT_EQ(desktop.wait_opened(1), (std::vector<std::vector<std::string>>{{folder.string()}}));
}

}  // namespace
}  // namespace ovix::test
