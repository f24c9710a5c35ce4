// Self-update against a fake HTTPS update host, with archives signed at test time by minisign.
#include "app_update/app_update.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "app_update/minisign.hpp"
#include "app_update/recovery.hpp"
#include "app_update/staging.hpp"
#include "app_update/texts.hpp"
#include "app_update/version.hpp"
#include "core/events.hpp"
#include "json/json.hpp"
#include "ovix_version.hpp"
#include "platform/crypto.hpp"
#include "platform/fs.hpp"
#include "session/session.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"
#include "support/memory_credential_store.hpp"
#include "support/proxy_failures.hpp"
#include "support/test_ca.hpp"
#include "support/traced_child.hpp"
#include "system/system.hpp"

namespace ovix::app_update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Reply;

constexpr const char* kDevice = "dev-0123456789abcdef";
constexpr const char* kUpdatePath = "/api/app/update/webview";
constexpr const char* kPackagePath = "/pkg/OVIX-Optimizer-2.1.0.app.tar.gz";
// The path inside the bundle. The same relative path is used for the installed bundle, for one
// moved aside and for one still being unpacked.
constexpr const char* kProgram = "Contents/MacOS/ovix-optimizer";

// Standard Base64 with padding. Three bytes become four characters, rounded up: 10 bytes give 4 ×
// ((10 + 2) / 3) = 16 characters. EVP_EncodeBlock also writes a closing NUL, which falls on the
// string's own terminator and not past the buffer.
std::string b64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void put(const fs::path& p, std::string_view bytes,
         fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  // Creates missing folders, then replaces the whole content. The temporary stream is closed at
  // the end of its statement, so the bytes are written before the mode is set and a script can be
  // run straight afterwards.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  fs::permissions(p, perms);
}

// A file that cannot be opened reads as an empty string, so a missing marker shows up as a failed
// comparison instead of an exception.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ASSERT returns from this helper only. A failing tool marks the test as failed, but the calling
// function goes on with whatever the tool left.
void must_run(const std::string& program, const std::vector<std::string>& args) {
  auto out = system::run(program, args);
  ASSERT_TRUE(out.success()) << program << ": " << out.stderr_text;
}

constexpr auto kExec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;

// A minisign key pair made for this test run.
struct KeyPair {
  fs::path pub, key;
  // The updater expects the whole public key file wrapped in Base64, not just the key line inside
  // it. The manifest wraps signature files the same way.
  std::string pubkey_config() const { return b64(read(pub)); }
};

class AppUpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Key pairs are made once for the suite and shared by its tests. The updater is configured
    // with ours unless a test says otherwise; theirs signs what has to be refused. The -W option
    // leaves the secret key without a password, so signing never stops for a prompt.
    keys_dir = new test::TempDir();
    for (auto* k : {&ours, &theirs}) {
      auto n = k == &ours ? "ours" : "theirs";
      k->pub = keys_dir->path() / (std::string(n) + ".pub");
      k->key = keys_dir->path() / (std::string(n) + ".key");
      must_run("/usr/bin/minisign", {"-G", "-W", "-p", k->pub.string(), "-s", k->key.string()});
    }
  }
  static void TearDownTestSuite() {
    delete keys_dir;
    keys_dir = nullptr;
  }

  void SetUp() override {
    // The shell, service address and certificate file are set in the context before the handle is
    // made from it. The saved session matters as well: without one a check makes no request at
    // all.
    ctx = std::make_shared<AppContext>();
    ctx->shell = &shell;
    ctx->settings.api_base = service.base_url();
    ctx->settings.ssl_cert_file = test::trust_test_ca();
    app = AppHandle(ctx);
    session = &app.manage(std::make_shared<session::Store>(std::make_shared<test::MemoryCredentialStore>(),
                                                           "app.ovix.optimizer.test"));
    session->save_session("tok-1", "student@example.com");
    app.manage(std::make_shared<AppState>(kDevice, false, false));

    // The bundle is the only entry of its folder, so whatever else turns up there later was put
    // there by an update or by the test. leftovers() relies on that.
    bundle = tmp.path() / "Applications" / "OVIX Optimizer.app";
    put(bundle / kProgram, kOldProgram, kExec);
    put(bundle / "Contents" / "Resources" / "marker", "old");
  }

  // The platform is fixed to darwin and x86_64, matching the "darwin-x86_64" entry that manifest()
  // writes, so the result does not depend on the machine running the tests. Tests change single
  // fields of the returned copy.
  UpdaterConfig config(const KeyPair& trusted = ours) const {
    UpdaterConfig c;
    c.pubkey = trusted.pubkey_config();
    c.current_version = OVIX_VERSION;
    c.target = "darwin";
    c.arch = "x86_64";
    c.bundle = bundle;
    c.executable = kProgram;
    return c;
  }

  // A .tar.gz holding "OVIX Optimizer.app" (or `top`) with the marker and some incompressible bytes.
  std::string make_archive(const std::string& marker = "new", bool with_program = true,
                           const std::string& top = "OVIX Optimizer.app") {
    // Random folder names keep repeated calls apart. The blob is random too, so two calls never
    // give the same package, and its 96 KB hardly compress, which keeps the archive above the 64
    // KB limit used by the size test.
    auto dir = tmp.path() / ("src-" + crypto::to_hex(crypto::random_bytes(4)));
    auto app_dir = dir / top;
    if (with_program) put(app_dir / kProgram, "#!/bin/sh\necho 2.1.0\n", kExec);
    put(app_dir / "Contents" / "Resources" / "marker", marker);
    put(app_dir / "Contents" / "Resources" / "blob", crypto::random_bytes(96 * 1024));
    auto archive = dir / "update.tar.gz";
    must_run("/usr/bin/tar", {"-czf", archive.string(), "-C", dir.string(), top});
    return read(archive);
  }

  // The minisign signature file of `bytes` (prehashed unless `legacy`), with the trusted comment
  // a release carries.
  std::string sign(const std::string& bytes, const KeyPair& k = ours, bool legacy = false,
                   const std::string& comment = "OVIX Optimizer 2.1.0") {
    auto dir = tmp.path() / ("sig-" + crypto::to_hex(crypto::random_bytes(4)));
    put(dir / "pkg", bytes);
    // The file is signed from disk and the signature read back. The comment given with -t is
    // covered by minisign's second signature, so it cannot be edited afterwards without being
    // noticed. The -l option selects the older form that signs the file itself and not its hash.
    std::vector<std::string> args{
        "-S", "-s",   k.key.string(), "-m", (dir / "pkg").string(), "-x", (dir / "pkg.minisig").string(),
        "-t", comment};
    if (legacy) args.push_back("-l");
    must_run("/usr/bin/minisign", args);
    return read(dir / "pkg.minisig");
  }

  // A signed-for-real-looking bundle that holds a link to `outside` and then a file below the link.
  std::string link_archive(const fs::path& outside) {
    // The target folder is created so that an unpacker which followed the link would succeed and
    // leave "planted" there. Python writes the archive because packing a real folder with tar
    // cannot produce an entry below a symbolic link.
    fs::create_directories(outside);
    auto dir = tmp.path() / ("link-" + crypto::to_hex(crypto::random_bytes(4)));
    fs::create_directories(dir);
    must_run("/usr/bin/python3", {"-c",
                                  "import tarfile,io,sys\n"
                                  "t=tarfile.open(sys.argv[1],'w:gz')\n"
                                  "i=tarfile.TarInfo('OVIX Optimizer.app/Contents/Resources/out')\n"
                                  "i.type=tarfile.SYMTYPE; i.linkname=sys.argv[2]; t.addfile(i)\n"
                                  "i=tarfile.TarInfo('OVIX Optimizer.app/Contents/Resources/out/planted')\n"
                                  "d=b'x'; i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
                                  "t.close()\n",
                                  (dir / "link.tar.gz").string(), outside.string()});
    return read(dir / "link.tar.gz");
  }

  std::string manifest(const std::string& signature_file, const std::string& url,
                       const std::string& version = "2.1.0", const std::string& extra = "") {
    // The \n inside the raw string is a JSON escape, not a line break. The extra text is inserted
    // after pub_date and must bring its own leading comma, while the signature file is wrapped in
    // Base64 to fit into one JSON string.
    return R"({"version":")" + version + R"(","notes":"- faster\n","pub_date":"2026-12-01T08:00:00Z")" +
           extra + R"(,"platforms":{"darwin-x86_64":{"url":")" + url + R"(","signature":")" +
           b64(signature_file) + R"("}}})";
  }

  // Serves the manifest and the package (with its Content-Length) from the service.
  void offer(const std::string& package, const std::string& signature_file,
             const std::string& version = "2.1.0") {
    // Only a download compares package and signature. Tests that stop at the check may therefore
    // offer an archive together with the signature of a different one.
    service.on("GET", kUpdatePath,
               Reply::json(200, manifest(signature_file, service.base_url() + kPackagePath, version)));
    service.on("GET", kPackagePath, Reply::text(200, package, "application/gzip"));
  }

  // Offers `package` with its signature file and installs it with a fresh updater.
  Result<void> offer_and_install(const std::string& package, const std::string& signature_file) {
    offer(package, signature_file);
    SelfUpdate updates(config());
    auto info = updates.check(app);
    // Tells a failed check from a successful one without an offer: the first appends its error,
    // the second leaves the text after the colon empty.
    if (!info || !*info) return fail("no offer: " + (info ? std::string() : info.error()));
    return updates.install(app);
  }

  // The bundle as installed before an update: the running version's program and marker.
  void install_old() {
    std::error_code ec;
    // Removes the whole tree first. Writing over an updated bundle would leave its blob behind,
    // and the result would be neither the old bundle nor the new one.
    fs::remove_all(bundle, ec);
    put(bundle / kProgram, kOldProgram, kExec);
    put(bundle / "Contents" / "Resources" / "marker", "old");
  }

  // The installed path holds a whole bundle that runs, the old one or the new one.
  void expect_runnable() const {
    // The program's own output decides what else must be true: printing 2.1.0 requires the new
    // marker and a blob of 96 × 1024 = 98304 bytes, while the running version requires the old
    // marker. A mixture of both bundles therefore fails even though it runs.
    auto ran = system::run((bundle / kProgram).string(), {});
    ASSERT_TRUE(ran.success()) << "the installed program does not run: " << ran.stderr_text;
    auto marker = read(bundle / "Contents" / "Resources" / "marker");
    if (ran.stdout_text == "2.1.0\n") {
      EXPECT_EQ(marker, "new");
      EXPECT_EQ(fs::file_size(bundle / "Contents" / "Resources" / "blob"), 96u * 1024);
    } else {
      EXPECT_EQ(ran.stdout_text, OVIX_VERSION "\n");
      EXPECT_EQ(marker, "old");
    }
  }

  // What a start of the program at `executable` does with what installs left: set-up puts the
  // bundle back, then its background task clears the rest away.
  void start_up(const fs::path& executable) {
    // Works out the installed place from whichever program was started, which may be one inside a
    // moved-aside bundle. Restoring comes first, so the clean-up sees the bundle already back in
    // place, and running_aside tells it which folder the running program still needs.
    auto at = installation_of(executable);
    ASSERT_TRUE(at) << executable;
    restore_bundle(*at);
    remove_stale_staging(at->bundle, at->running_aside);
  }

  // The program a start runs: the installed one or, with nothing installed, the one in a bundle an
  // update moved aside, as a launcher that follows a moved application starts it.
  fs::path started_program() const {
    // An installed bundle wins over one moved aside. With neither present the installed path is
    // still returned, because a start can be worked out from a path whose file does not exist.
    if (fs::exists(bundle)) return bundle / kProgram;
    for (const auto& e : fs::directory_iterator(bundle.parent_path()))
      if (e.path().filename().string().ends_with(".previous")) return e.path() / kProgram;
    return bundle / kProgram;
  }

  // With installed and killed both false, the install ended by itself and reported a failure. That
  // differs from a kill, after which it had no chance to put anything back.
  struct ChildEnd {
    bool installed = false;  // exited 0
    bool killed = false;     // stopped by an injected SIGKILL
    std::string log;         // strace's account of the traced calls, one a line
    std::string err;         // the install's own account
  };

  // An install of the offered package in a process of its own under strace, with its -e inject
  // specs, tracing `calls` (strace injects only into calls it traces).
  ChildEnd install_in_child(const std::string& signature_file, const std::vector<std::string>& injects,
                            const std::string& calls = "rename,renameat,renameat2,fsync") {
    auto log = tmp.path() / ("strace-" + crypto::to_hex(crypto::random_bytes(4)));
    // The -f option follows threads and child processes. The -y option prints the path behind each
    // file descriptor, which is how a later test learns which file an fsync was for. The log goes
    // to a file of its own, apart from what the install writes.
    std::vector<std::string> args{"-f", "-qq", "-y", "-o", log.string(), "-e", "trace=" + calls};
    for (const auto& i : injects) {
      args.push_back("-e");
      args.push_back("inject=" + i);
    }
    // The child takes its arguments by position: bundle, public key, package address, signature,
    // version and CA file. They follow its own path because strace runs the rest of its command
    // line as the program.
    for (std::string a : {std::string(OVIX_INSTALL_CHILD), bundle.string(), ours.pubkey_config(),
                          service.base_url() + kPackagePath, b64(signature_file), std::string("2.1.0"),
                          ctx->settings.ca_file()})
      args.push_back(std::move(a));
    system::RunOptions limit;
    limit.time_limit = 60s;
    auto out = system::run("/usr/bin/strace", args, limit);
    ChildEnd end;
    end.installed = out.success();
    end.log = read(log);
    end.err = out.stderr_text;
    // The kill is read from the log and not from the exit status, so an install that merely failed
    // is never counted as killed.
    end.killed = end.log.find("+++ killed by SIGKILL") != std::string::npos;
    if (!out.started()) ADD_FAILURE() << "strace: " << out.stderr_text;
    return end;
  }

  // The progress events in the order they were emitted, over the shell's whole life unless a test
  // clears them first. Tests that loop over several installs do so before each one.
  std::vector<json::Value> progress() const {
    std::vector<json::Value> out;
    for (const auto& p : shell.payloads(std::string(events::kAppUpdateProgress.name)))
      out.push_back(*json::parse(p));
    return out;
  }

  // Hidden staging folders left beside the bundle.
  std::size_t leftovers() const {
    // Counts names beginning with a dot. That includes bundles moved aside, which end in
    // ".previous", as well as staging folders and links named like them.
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(bundle.parent_path()))
      if (e.path().filename().string().starts_with(".")) ++n;
    return n;
  }

  static inline test::TempDir* keys_dir = nullptr;
  static inline KeyPair ours, theirs;

  test::TempDir tmp;
  test::FakeServer service;
  test::FakeShell shell;
  // The installed program before an update: the running version's.
  static constexpr const char* kOldProgram = "#!/bin/sh\necho " OVIX_VERSION "\n";

  std::shared_ptr<AppContext> ctx;
  AppHandle app;
  session::Store* session = nullptr;
  fs::path bundle;
};

TEST_F(AppUpdateTest, EndpointComesFromTheServiceBase) {
  // The double-brace placeholders stay in the result. They are filled in only when the request is
  // made, as the next test shows on the target the service received.
  const std::string tail =
      "/api/app/update/webview?current_version={{current_version}}&target={{target}}&arch={{arch}}";
  struct Case {
    const char* base;
    std::optional<std::string> url;
    const char* error;
  } cases[] = {
      {"https://api.example.com", "https://api.example.com" + tail, nullptr},
      {"https://api.example.com///", "https://api.example.com" + tail, nullptr},
      {"http://127.0.0.1:9", "http://127.0.0.1:9" + tail, nullptr},  // loopback passes here…
      {"http://[::1]:9/", "http://[::1]:9" + tail, nullptr},
      {"http://api.example.com", std::nullopt, texts::kNeedHttps},
      {"not a url", std::nullopt, texts::kBadAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    auto url = endpoint(c.base);
    if (c.url) {
      ASSERT_TRUE(url) << url.error();
      EXPECT_EQ(*url, *c.url);
    } else {
      ASSERT_FALSE(url);
      EXPECT_EQ(url.error(), c.error);
    }
  }
  // …but the updater itself refuses plain http.
  test::FakeServer plain(test::FakeServer::Mode::http);
  // Loopback over plain http passes endpoint() but not check(), and the count of 0 shows that the
  // refusal came before anything was sent.
  ctx->settings.api_base = plain.base_url();
  SelfUpdate updates(config());
  auto checked = updates.check(app);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), texts::kNeedHttps);
  EXPECT_EQ(plain.count(kUpdatePath), 0u);
}

TEST_F(AppUpdateTest, CheckSendsTheHeadersAndReadsTheOffer) {
  auto package = make_archive();
  auto sig = sign(package);
  // The notes field holds raw JSON, quotes included, so that null can be tried as well. Notes made
  // only of white space come out as absent, and the text "true" does not count as the boolean
  // true.
  struct Case {
    std::string extra;
    std::string notes;
    std::optional<std::string> want_notes;
    bool want_force;
  } cases[] = {
      {R"(,"force":true)", R"("- faster\n")", "- faster\n", true},
      {R"(,"force":"true")", R"("  \n\t ")", std::nullopt, false},
      {"", "null", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Here the address and signature stand at the top level with no platforms object; manifest()
    // uses the other form. Both have to lead to an offer.
    std::string body = R"({"version":"2.1.0","notes":)" + c.notes + c.extra + R"(,"url":")" +
                       service.base_url() + kPackagePath + R"(","signature":")" + b64(sig) + R"("})";
    service.on("GET", kUpdatePath, Reply::json(200, body));
    SelfUpdate updates(config());
    auto info = updates.check(app);
    ASSERT_TRUE(info) << info.error();
    ASSERT_TRUE(*info);
    EXPECT_EQ((*info)->version, "2.1.0");
    EXPECT_EQ((*info)->notes, c.want_notes);
    EXPECT_EQ((*info)->force, c.want_force);
    EXPECT_TRUE(updates.pending());
  }
  // Looks at the last of the three requests. The placeholders now hold the version, target and
  // architecture given by config().
  auto req = service.requests(kUpdatePath).back();
  EXPECT_EQ(req.target,
            std::string(kUpdatePath) + "?current_version=" OVIX_VERSION "&target=darwin&arch=x86_64");
  EXPECT_EQ(req.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(req.header("x-ovix-device"), kDevice);
}

TEST_F(AppUpdateTest, NoOfferEmptiesThePendingOneAndSignedOutAsksNothing) {
  offer(make_archive(), sign(make_archive()));
  SelfUpdate updates(config());
  ASSERT_TRUE(*updates.check(app));

  // Signed out: no request, and the offer stays.
  session->clear_session();
  auto before = service.count(kUpdatePath);
  auto none = updates.check(app);
  ASSERT_TRUE(none);
  // Being signed out is not an error: the result is a success that holds no offer. The pending
  // offer stays because the service was never asked.
  EXPECT_FALSE(*none);
  EXPECT_EQ(service.count(kUpdatePath), before);
  EXPECT_TRUE(updates.pending());
  session->save_session("tok-1", "student@example.com");

  // The service has nothing (204), or nothing newer: the offer goes.
  for (auto reply :
       {Reply::text(204, "", ""),
        Reply::json(200, manifest(sign("x"), service.base_url() + "/p", OVIX_VERSION)),
        Reply::json(200, manifest(sign("x"), service.base_url() + "/p", OVIX_VERSION "-rc.1"))}) {
    ASSERT_TRUE(*updates.check(app));
    // Each round begins with a check that fills the pending offer, so its disappearance can be
    // seen, and ends by serving a newer version again for the next round. The release candidate of
    // the running version sorts below that version, so it is no update either.
    service.on("GET", kUpdatePath, reply);
    auto result = updates.check(app);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(*result);
    EXPECT_FALSE(updates.pending());
    service.on("GET", kUpdatePath, Reply::json(200, manifest(sign("x"), service.base_url() + "/p")));
  }
  service.on("GET", kUpdatePath, Reply::text(204, "", ""));
  ASSERT_TRUE(updates.check(app));
  // With the offer gone, install has nothing to work from and fails with its own text. It does not
  // check again by itself.
  auto install = updates.install(app);
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), texts::kNoPending);
}

TEST_F(AppUpdateTest, CheckFailuresKeepThePendingOffer) {
  offer(make_archive(), sign(make_archive()));
  SelfUpdate updates(config());
  ASSERT_TRUE(*updates.check(app));
  // The error field is the exact text shown to the user. The last two cases end at 256 KB: one
  // reply never stops by itself, the other would be 1 << 20 bytes, or 1 MB, four times the limit.
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  } cases[] = {
      {"server error", Reply::json(500, "{}"), "更新失败：更新服务返回了错误（状态 500）。"},
      {"not JSON", Reply::json(200, "<html>"), "更新失败：更新服务的回复格式不对。"},
      {"repeated key",
       Reply::json(200, R"({"version":"2.1.0","version":"9.0.0","url":"https://x","signature":"x"})"),
       "更新失败：更新服务的回复格式不对。"},
      // Refused though the platform's entry or "version" makes them unread.
      {"repeated key not read",
       Reply::json(200, R"({"version":"2.1.0","name":"a","name":"b","url":"https://x","signature":"x"})"),
       "更新失败：更新服务的回复格式不对。"},
      {"repeated top-level package",
       Reply::json(200, R"({"version":"2.1.0","url":"https://x","url":"https://y","platforms":)"
                        R"({"darwin-x86_64":{"url":"https://x","signature":"s"}}})"),
       "更新失败：更新服务的回复格式不对。"},
      {"repeated key in our entry",
       Reply::json(200,
                   R"({"version":"2.1.0","platforms":{"darwin-x86_64":{"url":"https://x","signature":"s",)"
                   R"("signature":"t"}}})"),
       "更新失败：更新服务的回复格式不对。"},
      {"no package for us",
       Reply::json(
           200, R"({"version":"2.1.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})"),
       "更新失败：这个版本没有本机可用的更新包。"},
      {"not a version", Reply::json(200, manifest(sign("x"), "https://x", "2.1")),
       "更新失败：更新服务给出的版本号格式不对。"},
      {"package over http", Reply::json(200, manifest(sign("x"), "http://127.0.0.1:1/pkg")),
       texts::kNeedHttps},
      {"dropped", Reply::dropped(), texts::kNetwork},
      // Stopped as they arrive, long before the check's time limit.
      {"endless answer", Reply::endless(R"({"version":"2.1.0","notes":")", "x"),
       "更新失败：更新服务的回复超过 256 KB 的大小上限，已停止接收。"},
      {"oversized answer", Reply::ones(1 << 20),
       "更新失败：更新服务的回复超过 256 KB 的大小上限，已停止接收。"},
  };
  // One updater runs through the whole table, so the offer found before the loop has to survive
  // the failures one after another. A case that emptied it would be reported at once under its own
  // name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on("GET", kUpdatePath, c.reply);
    auto result = updates.check(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(updates.pending());
  }
}

TEST_F(AppUpdateTest, ARefusedCertificateIsNamedNotTakenForTheNetwork) {
  using Leaf = test::TestCa::Leaf;
  // The expired certificate comes from the same test authority the client accepts, so its date is
  // the only thing wrong with it. The authority is declared before the server that uses it and
  // thus outlives it.
  auto expired_ca = test::TestCa::shared().with_leaf(Leaf::expired);
  test::FakeServer refused(test::FakeServer::Mode::https, expired_ca.get());
  const std::string text = "服务器证书未通过校验（已过期），已停止连接。";

  // The check, at a service whose certificate has expired.
  ctx->settings.api_base = refused.base_url();
  auto checked = SelfUpdate(config()).check(app);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), text);

  // The package, at a host whose certificate has expired: the offer stays for another try.
  ctx->settings.api_base = service.base_url();
  const std::string package = make_archive();
  // The manifest comes from a host with a valid certificate and names a package on the expired
  // one, so the check succeeds and only the download fails.
  service.on("GET", kUpdatePath,
             Reply::json(200, manifest(sign(package), refused.base_url() + kPackagePath)));
  SelfUpdate updates(config());
  ASSERT_TRUE(*updates.check(app));
  auto installed = updates.install(app);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), text);
  EXPECT_TRUE(updates.pending());
  // The certificate is refused during the TLS handshake, before any HTTP request is sent, so the
  // server has not recorded a single one.
  EXPECT_TRUE(refused.requests().empty());
  expect_runnable();
}

TEST_F(AppUpdateTest, TheCheckAndThePackageGoThroughTheSystemsProxy) {
  test::Tinyproxy proxy;
  ctx->settings.proxy = test::ProxyRoutes::always({proxy.url()})->resolver();
  const std::string package = make_archive();
  auto installed = offer_and_install(package, sign(package));
  ASSERT_TRUE(installed) << installed.error();
  // One tunnel for the check and one for the package. Comparing the whole list also shows that
  // nothing else passed through the proxy; a direct connection would leave an entry out.
  const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(service.port()) + " HTTP/1.1";
  EXPECT_EQ(proxy.requests(), (std::vector<std::string>{tunnel, tunnel}));
}

TEST_F(AppUpdateTest, AFailingProxyIsNamedNotTakenForTheNetwork) {
  test::ProxyFailures failures;
  test::FakeServer package_host;
  const std::string package = make_archive();
  service.on("GET", kUpdatePath,
             Reply::json(200, manifest(sign(package), package_host.base_url() + kPackagePath)));
  // Every kind of proxy failure is tried twice: first with the check itself behind the failing
  // proxy, then with only the download behind it.
  for (const auto& c : failures.cases()) {
    SCOPED_TRACE(c.what);
    ctx->settings.proxy = c.resolver;
    auto checked = SelfUpdate(config()).check(app);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.text);

    // Only the package's host is behind the proxy: the offer stays for another try.
    const std::string service_base = service.base_url();
    ctx->settings.proxy =
        std::make_shared<test::ProxyRoutes>([&](const std::string& url) {
          // rfind with position 0 finds the text only at the very start, so it works as a prefix
          // test. Addresses of the update service go direct and others get the failing proxy. The
          // lambda refers to variables of this iteration, and the next iteration replaces the
          // resolver.
          return std::vector<std::string>{url.rfind(service_base, 0) == 0 ? "direct://" : c.proxy};
        })->resolver();
    SelfUpdate updates(config());
    ASSERT_TRUE(*updates.check(app));
    auto installed = updates.install(app);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.text);
    EXPECT_TRUE(updates.pending());
  }
  // The package host was never reached in any case. Falling back to a direct connection after the
  // proxy failed would show up here.
  EXPECT_TRUE(package_host.requests().empty());
  expect_runnable();
}

TEST_F(AppUpdateTest, AnOfferARemoteCheckHoldsForThePageIsTakenOnce) {
  offer(make_archive(), sign(make_archive()));
  SelfUpdate updates(config());
  auto asked = [&] { return service.count(kUpdatePath); };

  // The page's check that follows a remote one answers the same offer without asking again.
  auto remote = updates.check_for_remote(app);
  ASSERT_TRUE(remote && *remote);
  auto page = updates.check_for_page(app);
  ASSERT_TRUE(page && *page);
  EXPECT_EQ(**page, **remote);
  EXPECT_EQ(asked(), 1u);
  ASSERT_TRUE(updates.check_for_page(app));
  // The count goes from 1 to 2 because the held offer was used up by the first page check. A
  // second page check has to ask the service.
  EXPECT_EQ(asked(), 2u);

  // A later answer of the service drops what was held: the page gets that answer.
  ASSERT_TRUE(*updates.check_for_remote(app));
  service.on("GET", kUpdatePath, Reply::text(204, "", ""));
  ASSERT_TRUE(updates.check(app));
  auto after = updates.check_for_page(app);
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
  // Three more requests since the count of 2: the remote check, the plain check that got the 204,
  // and the page check, which could no longer use the held offer.
  EXPECT_EQ(asked(), 5u);

  // So does an install of the offer.
  auto package = make_archive();
  offer(package, sign(package));
  ASSERT_TRUE(*updates.check_for_remote(app));
  ASSERT_TRUE(updates.install(app));
  ASSERT_TRUE(updates.check_for_page(app));
  // The remote check is request 6. Installing asks for no new manifest, and the page check after
  // it is request 7; had the held offer survived the install, the count would have stayed at 6.
  EXPECT_EQ(asked(), 7u);
}

TEST_F(AppUpdateTest, AGoodArchiveInstallsAndRestarts) {
  // Both minisign signature forms have to install. The marker is set back to "old" for the second
  // round, since the first one has already replaced the bundle.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "plain signature" : "pre-hashed signature");
    put(bundle / "Contents" / "Resources" / "marker", "old");
    shell.clear_events();
    auto package = make_archive("new");
    offer(package, sign(package, ours, legacy));
    SelfUpdate updates(config());
    ASSERT_TRUE(*updates.check(app));
    auto done = updates.install(app);
    ASSERT_TRUE(done) << done.error();

    EXPECT_EQ(read(bundle / "Contents" / "Resources" / "marker"), "new");
    EXPECT_EQ(read(bundle / kProgram), "#!/bin/sh\necho 2.1.0\n");
    // The restart names the program at the installed path, not at a staging path, so it starts the
    // bundle that was just swapped in.
    EXPECT_EQ(shell.restarted_with(), bundle / kProgram);
    EXPECT_FALSE(updates.pending());
    EXPECT_EQ(leftovers(), 0u);

    // The package lives at the service's own origin: it gets the service's headers.
    auto req = service.requests(kPackagePath).back();
    EXPECT_EQ(req.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(req.header("x-ovix-device"), kDevice);

    auto events = progress();
    ASSERT_GE(events.size(), 2u);
    // The last event marks the change to installing and carries no byte counts. The one before it
    // therefore has to be the download event that reached the full size.
    EXPECT_EQ(json::write(events.back()), R"({"phase":"installing","downloaded":0,"total":null})");
    const auto& last = events[events.size() - 2];
    EXPECT_EQ(last.find("phase")->as_string(), "downloading");
    EXPECT_EQ(last.find("downloaded")->as_int(), static_cast<std::int64_t>(package.size()));
    EXPECT_EQ(last.find("total")->as_int(), static_cast<std::int64_t>(package.size()));
  }
}

TEST_F(AppUpdateTest, ProgressIsPacedAndEndsAtTheTotal) {
  auto package = make_archive();
  auto sig = sign(package);
  const std::size_t pieces = 12;
  // Rounds up so that twelve pieces always suffice. For a package of 100000 bytes a piece is 8333
  // + 1 = 8334 bytes, and 12 × 8334 = 100008 covers it.
  const std::size_t piece = package.size() / pieces + 1;
  auto writer = [package, piece](test::StreamWriter& w) {
    for (std::size_t at = 0; at < package.size(); at += piece) {
      // A failed write means the receiver is gone, so the writer stops. With twelve pauses of 40
      // ms the download lasts about 480 ms, which leaves room for only a few events at one per 120
      // ms.
      if (!w.write(std::string_view(package).substr(at, piece))) return;
      w.pause(40ms);
    }
  };
  for (bool sized : {true, false}) {
    SCOPED_TRACE(sized ? "with Content-Length" : "chunked");
    shell.clear_events();
    service.on("GET", kUpdatePath, Reply::json(200, manifest(sig, service.base_url() + kPackagePath)));
    // Without a length the reply is sent chunked and the updater cannot know the total, so its
    // events carry null there. Both kinds of download must install.
    service.on(
        "GET", kPackagePath,
        Reply::streamed(writer, "application/gzip", sized ? std::optional(package.size()) : std::nullopt));
    SelfUpdate updates(config());
    ASSERT_TRUE(*updates.check(app));
    auto done = updates.install(app);
    ASSERT_TRUE(done) << done.error();

    auto events = progress();
    ASSERT_GE(events.size(), 3u);
    // The first chunk is always reported; then at most one event per 120 ms.
    EXPECT_LE(events.front().find("downloaded")->as_int(), static_cast<std::int64_t>(piece));
    EXPECT_LT(events.size(), pieces);
    std::int64_t previous = 0;
    // Stops before the last event, which is the installing one and has a count of 0. Among the
    // download events the count has to rise strictly, so the same number of bytes is not reported
    // twice.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].find("phase")->as_string(), "downloading");
      EXPECT_GT(events[i].find("downloaded")->as_int(), previous);
      previous = events[i].find("downloaded")->as_int();
      if (sized) {
        EXPECT_EQ(events[i].find("total")->as_int(), static_cast<std::int64_t>(package.size()));
      } else {
        EXPECT_TRUE(events[i].find("total")->is_null());
      }
    }
    if (sized) {
      EXPECT_EQ(previous, static_cast<std::int64_t>(package.size()));
    }
    EXPECT_EQ(events.back().find("phase")->as_string(), "installing");
  }
}

TEST_F(AppUpdateTest, BadPackagesAreRefusedAndTheOldBundleStays) {
  auto package = make_archive();
  auto good_sig = sign(package);

  // The same signature line under another key id.
  auto with_key_id = [](std::string sig_file, std::string_view key_id) {
    // The second line of a minisign signature file is Base64 for two algorithm bytes, eight key id
    // bytes and the signature. Bytes 2 to 9 are exchanged and the line is encoded again, leaving
    // the signature itself and the other lines as they were.
    auto l1 = sig_file.find('\n') + 1;
    auto l2 = sig_file.find('\n', l1);
    auto raw = *minisign::base64_decode(sig_file.substr(l1, l2 - l1));
    raw.replace(2, 8, key_id);
    return sig_file.replace(l1, l2 - l1, b64(raw));
  };
  auto our_key_id = [] {
    // The key line of the public key file starts with the same two algorithm bytes and eight id
    // bytes, so the same offsets give our id. The lambda is called on the spot and the variable
    // holds the id itself.
    auto text = read(ours.pub);
    auto line = text.substr(text.find('\n') + 1);
    return minisign::base64_decode(line.substr(0, line.find('\n')))->substr(2, 8);
  }();
  std::string tampered = package;
  // Flips a single bit in the middle of the archive. The length is unchanged, so nothing but the
  // signature check can notice.
  tampered[tampered.size() / 2] ^= 0x20;
  std::string other_comment = good_sig;
  // Both texts are 20 characters long, so only the version in the comment changes. The package
  // signature still fits, and the refusal has to come from the signature over the comment.
  other_comment.replace(other_comment.find("OVIX Optimizer 2.1.0"), 20, "OVIX Optimizer 9.9.9");

  // An archive that would write outside its folder, properly signed.
  auto evil_dir = tmp.path() / "evil";
  fs::create_directories(evil_dir);
  must_run("/usr/bin/python3", {"-c",
                                "import tarfile,io,sys\n"
                                "t=tarfile.open(sys.argv[1],'w:gz')\n"
                                "for n in ['OVIX Optimizer.app/Contents/x','../escaped']:\n"
                                "  i=tarfile.TarInfo(n); d=b'x'; i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
                                "t.close()\n",
                                (evil_dir / "evil.tar.gz").string()});
  // The first entry of this archive is harmless and only the second climbs out of the folder, so
  // looking at the beginning is not enough. Its signature is valid, which shows that a good
  // signature does not replace the check of the contents.
  auto evil = read(evil_dir / "evil.tar.gz");
  auto no_program = make_archive("new", false);
  auto other_name = make_archive("new", true, "Other.app");
  auto through_link = link_archive(tmp.path() / "outside");

  // The manifest's signature and the package reply are set separately, so a case can serve bytes
  // that differ from those that were signed, or break off the transfer.
  struct Case {
    const char* name;
    std::string package;
    std::string signature_file;
    Reply reply;
    std::string error;
  } cases[] = {
      {"tampered archive", tampered, good_sig, Reply::text(200, tampered), texts::kBadSignature},
      {"wrong key", package, sign(package, theirs), Reply::text(200, package), texts::kBadSignature},
      {"another key under our key id", package, with_key_id(sign(package, theirs), our_key_id),
       Reply::text(200, package), texts::kBadSignature},
      {"wrong key id", package, with_key_id(good_sig, "\x01\x02\x03\x04\x05\x06\x07\x08"),
       Reply::text(200, package), texts::kBadSignature},
      {"altered trusted comment", package, other_comment, Reply::text(200, package), texts::kBadSignature},
      {"signature not minisign", package, "hello", Reply::text(200, package), texts::kBadSignature},
      {"truncated download", package, good_sig,
       Reply::streamed(
           [package](test::StreamWriter& w) { w.write(std::string_view(package).substr(0, 1000)); },
           "application/gzip", package.size()),
       texts::kNetwork},
      {"package not found", package, good_sig, Reply::text(404, "missing"), texts::kNetwork},
      {"unsafe path", evil, sign(evil), Reply::text(200, evil),
       "更新失败：更新包里有不安全的内容，已停止安装。"},
      {"written through a link of its own", through_link, sign(through_link), Reply::text(200, through_link),
       "更新失败：更新包里有不安全的内容，已停止安装。"},
      {"no program", no_program, sign(no_program), Reply::text(200, no_program),
       "更新失败：更新包里的应用缺少主程序。"},
      {"another top folder", other_name, sign(other_name), Reply::text(200, other_name),
       "更新失败：更新包里的应用名称不对。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on("GET", kUpdatePath,
               Reply::json(200, manifest(c.signature_file, service.base_url() + kPackagePath)));
    service.on("GET", kPackagePath, c.reply);
    // A new updater for each case, so the pending offer checked at the end is the one this case's
    // manifest produced.
    SelfUpdate updates(config());
    ASSERT_TRUE(*updates.check(app));
    auto done = updates.install(app);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_EQ(read(bundle / "Contents" / "Resources" / "marker"), "old");
    EXPECT_EQ(read(bundle / kProgram), kOldProgram);
    // The shell is shared by the cases, so this also covers those before it: none of them may have
    // asked for a restart.
    EXPECT_FALSE(shell.restarted_with());
    EXPECT_TRUE(updates.pending());  // can be tried again
    EXPECT_EQ(leftovers(), 0u);
  }
  EXPECT_FALSE(fs::exists(bundle.parent_path() / "escaped"));
  EXPECT_FALSE(fs::exists(tmp.path() / "outside" / "planted"));

  // Signature text that is not Base64 at all.
  std::string body =
      R"({"version":"2.1.0","url":")" + service.base_url() + kPackagePath + R"(","signature":"%%%"})";
  // The check accepts the manifest although its signature text cannot be decoded, and the install
  // then fails with the same text as for a wrong signature.
  service.on("GET", kUpdatePath, Reply::json(200, body));
  service.on("GET", kPackagePath, Reply::text(200, package));
  SelfUpdate updates(config());
  ASSERT_TRUE(*updates.check(app));
  auto done = updates.install(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), texts::kBadSignature);
}

TEST_F(AppUpdateTest, AnotherHostGetsNoCredentials) {
  test::FakeServer cdn;
  auto package = make_archive();
  // Both servers run on the loopback address and differ only in their port. That already makes the
  // package host another origin, so the session token and device id must not be sent to it.
  service.on("GET", kUpdatePath, Reply::json(200, manifest(sign(package), cdn.base_url() + kPackagePath)));
  cdn.on("GET", kPackagePath, Reply::text(200, package));
  SelfUpdate updates(config());
  ASSERT_TRUE(*updates.check(app));
  ASSERT_TRUE(updates.install(app));
  auto req = cdn.requests(kPackagePath).at(0);
  EXPECT_FALSE(req.header("authorization"));
  EXPECT_FALSE(req.header("x-ovix-device"));
}

TEST_F(AppUpdateTest, ABareExecutableCannotBeUpdated) {
  auto package = make_archive();
  offer(package, sign(package));
  auto c = config();
  // Models a program started outside any bundle. The check still finds the offer, but the install
  // stops before the download, as the request count of 0 shows.
  c.bundle.reset();
  SelfUpdate updates(c);
  ASSERT_TRUE(*updates.check(app));
  auto done = updates.install(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "更新失败：当前程序不在应用包内，无法自动更新。");
  EXPECT_EQ(service.count(kPackagePath), 0u);
}

TEST_F(AppUpdateTest, TheTrustedCommentMustNameTheOfferedVersion) {
  auto package = make_archive("new");
  // The archive and its signatures are valid in each case, so only the comment can cause a
  // refusal. It must match the product name and the full offered version: "2.1" is not enough for
  // 2.1.0.
  struct Case {
    const char* offered;
    const char* comment;
    bool installs;
  } cases[] = {
      {"2.2.0", "OVIX Optimizer 2.1.0", false},  // an older release relabelled as newer
      {"2.1.0", "OVIX Optimizer 2.1", false},
      {"2.1.0", "ovix 2.1.0", false},
      {"2.1.0", "OVIX Optimizer 2.1.0", true},
  };
  for (bool legacy : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(legacy ? "legacy, " : "pre-hashed, ") + c.offered + " signed as " + c.comment);
      // An earlier case may have installed the new bundle, so the marker goes back to "old" before
      // each one. Otherwise the check after a refusal would look at that earlier result.
      put(bundle / "Contents" / "Resources" / "marker", "old");
      offer(package, sign(package, ours, legacy, c.comment), c.offered);
      SelfUpdate updates(config());
      auto info = updates.check(app);
      ASSERT_TRUE(info && *info);
      auto done = updates.install(app);
      if (c.installs) {
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(read(bundle / "Contents" / "Resources" / "marker"), "new");
        continue;
      }
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), texts::kBadSignature);
      EXPECT_EQ(read(bundle / "Contents" / "Resources" / "marker"), "old");
      EXPECT_TRUE(updates.pending());
      EXPECT_EQ(leftovers(), 0u);
    }
  }
}

TEST_F(AppUpdateTest, APackageOverTheSizeLimitIsRefused) {
  auto package = make_archive();
  auto sig = sign(package);
  auto writer = [package](test::StreamWriter& w) {
    for (std::size_t at = 0; at < package.size(); at += 16 * 1024)
      if (!w.write(std::string_view(package).substr(at, 16 * 1024))) return;
  };
  const std::uint64_t limit = 64 * 1024;
  // Confirms that the test means what it says: if the archive ever shrank to 64 KB or less, the
  // two oversized cases would no longer be oversized.
  ASSERT_GT(package.size(), limit);
  struct Case {
    const char* name;
    std::uint64_t limit;
    bool sized;
  } cases[] = {
      {"announced larger", limit, true},
      {"grows larger", limit, false},
      {"exactly the limit, announced", package.size(), true},
      {"exactly the limit, unannounced", package.size(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(bundle / "Contents" / "Resources" / "marker", "old");
    shell.clear_events();
    service.on("GET", kUpdatePath, Reply::json(200, manifest(sig, service.base_url() + kPackagePath)));
    service.on(
        "GET", kPackagePath,
        Reply::streamed(writer, "application/gzip", c.sized ? std::optional(package.size()) : std::nullopt));
    auto cfg = config();
    cfg.max_package_bytes = c.limit;
    SelfUpdate updates(cfg);
    ASSERT_TRUE(*updates.check(app));
    auto done = updates.install(app);
    // The limit itself is allowed: a package of exactly that many bytes installs, with or without
    // an announced length, and only one that exceeds it is refused.
    if (c.limit >= package.size()) {
      ASSERT_TRUE(done) << done.error();
      continue;
    }
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "更新失败：更新包超过 64 KB 的大小上限，已停止下载。");
    EXPECT_EQ(read(bundle / "Contents" / "Resources" / "marker"), "old");
    EXPECT_TRUE(updates.pending());
    EXPECT_EQ(leftovers(), 0u);
    // An unannounced package can only be stopped while it is arriving. Even then no event may
    // report more than 65536 bytes, so the limit has to be tested before the progress is sent.
    for (const auto& e : progress())
      EXPECT_LE(e.find("downloaded")->as_int(), static_cast<std::int64_t>(limit));
    if (c.sized) {
      EXPECT_TRUE(progress().empty());  // refused on the announced size, before any byte
    }
  }
}

TEST_F(AppUpdateTest, StaleStagingFoldersGoAtTheNextUpdate) {
  auto dir = bundle.parent_path();
  // The names the clean-up accepts are this prefix and eight hexadecimal digits, optionally
  // followed by ".previous". "notours1" has eight characters as well but is not hexadecimal, so it
  // has to stay.
  const std::string ours_prefix = ".OVIX Optimizer.app.update-";
  // Left by installs that were killed: one during the download, one after the swap.
  put(dir / (ours_prefix + "0badf00d") / "package", "partial");
  put(dir / (ours_prefix + "deadbeef") / "unpacked" / "OVIX Optimizer.app" / kProgram, "old", kExec);
  // Not ours to remove: other names, and a link named like ours (what it points to stays whole).
  put(dir / (ours_prefix + "notours1") / "keep", "x");
  put(dir / ".Other.app.update-0badf00d" / "keep", "x");
  put(tmp.path() / "elsewhere" / "keep", "x");
  fs::create_directory_symlink(tmp.path() / "elsewhere", dir / (ours_prefix + "0000beef"));
  // The same for the bundles an install moved aside.
  put(dir / (ours_prefix + "deadbeef.previous") / kProgram, "old", kExec);
  put(dir / ".Other.app.update-0badf00d.previous" / "keep", "x");
  fs::create_directory_symlink(tmp.path() / "elsewhere", dir / (ours_prefix + "0000beef.previous"));
  // The folder of an install that is running holds its lock.
  put(dir / (ours_prefix + "1234abcd") / "package", "downloading");
  // This folder's name matches, and only the lock keeps it from being removed. The lock has to be
  // held until after the install below.
  auto running = files::FolderLock::try_take(dir / (ours_prefix + "1234abcd"));
  ASSERT_TRUE(running);

  auto package = make_archive("new");
  auto done = offer_and_install(package, sign(package));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read(bundle / "Contents" / "Resources" / "marker"), "new");

  EXPECT_FALSE(fs::exists(dir / (ours_prefix + "0badf00d")));
  EXPECT_FALSE(fs::exists(dir / (ours_prefix + "deadbeef")));
  EXPECT_TRUE(fs::exists(dir / (ours_prefix + "notours1") / "keep"));
  EXPECT_TRUE(fs::exists(dir / ".Other.app.update-0badf00d" / "keep"));
  // The link stays although its name matches the pattern. Following it would have emptied a folder
  // elsewhere, which the "keep" file checked below would reveal.
  EXPECT_TRUE(fs::is_symlink(dir / (ours_prefix + "0000beef")));
  EXPECT_FALSE(fs::exists(dir / (ours_prefix + "deadbeef.previous")));
  EXPECT_TRUE(fs::exists(dir / ".Other.app.update-0badf00d.previous" / "keep"));
  EXPECT_TRUE(fs::is_symlink(dir / (ours_prefix + "0000beef.previous")));
  EXPECT_TRUE(fs::exists(tmp.path() / "elsewhere" / "keep"));
  EXPECT_EQ(read(dir / (ours_prefix + "1234abcd") / "package"), "downloading");

  // The same clean-up runs at start-up; once the install has ended its folder goes too.
  running.reset();
  // The lock was released just above, so the same call that must spare the folder while it is
  // locked now removes it. The name that does not match stays even then.
  remove_stale_staging(bundle);
  EXPECT_FALSE(fs::exists(dir / (ours_prefix + "1234abcd")));
  EXPECT_TRUE(fs::exists(dir / (ours_prefix + "notours1") / "keep"));
}

TEST_F(AppUpdateTest, ABundleUnderALinkedFolderStillUpdates) {
  // The applications folder reached through a symbolic link.
  auto real = tmp.path() / "disk" / "Applications";
  fs::create_directories(real.parent_path());
  // Moves the real folder away and leaves a link at its old path, so the bundle path is unchanged
  // but now leads through the link. The staging folder beside the bundle goes through it as well.
  fs::rename(bundle.parent_path(), real);
  fs::create_directory_symlink(real, bundle.parent_path());

  auto package = make_archive("new");
  auto done = offer_and_install(package, sign(package));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read(real / "OVIX Optimizer.app" / "Contents" / "Resources" / "marker"), "new");
  EXPECT_TRUE(fs::is_symlink(bundle.parent_path()));
  EXPECT_EQ(leftovers(), 0u);

  // A link inside the archive is still never written through.
  auto evil = link_archive(tmp.path() / "outside");
  // The rule against links concerns those the archive brings along, not those on the way to the
  // bundle. The install above needed the second kind, and this one has to fail on the first.
  auto refused = offer_and_install(evil, sign(evil));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "更新失败：更新包里有不安全的内容，已停止安装。");
  EXPECT_FALSE(fs::exists(tmp.path() / "outside" / "planted"));
  EXPECT_EQ(read(real / "OVIX Optimizer.app" / "Contents" / "Resources" / "marker"), "new");
}

using test::traced::Call;
using test::traced::calls_of;

// The swap's two ways: an exchange, and renames where the file system refuses to exchange.
struct SwapWay {
  const char* name;
  // Given to strace for the whole run. Refusing each renameat2 with EINVAL forces the fallback to
  // plain renames on a file system that could exchange; the empty list leaves the exchange in
  // place.
  std::vector<std::string> injects;
  const char* refused;  // the call the file system refuses on that way
};
const SwapWay kSwapWays[] = {
    {"exchange", {}, ""},
    {"renames", {"renameat2:error=EINVAL"}, "renameat2"},
};

TEST_F(AppUpdateTest, AnInstallStoppedAtAnyRenameOrSyncLeavesAnApplicationThatRuns) {
  auto package = make_archive("new");
  auto sig = sign(package);
  offer(package, sig);
  const fs::path apps = bundle.parent_path(), kept = tmp.path() / "kept";
  // Used as the closing check after each stop: whatever state is left, an ordinary install must
  // succeed from it and leave no hidden folder behind.
  auto next_install_goes_through = [&] {
    auto next = offer_and_install(package, sig);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(system::run((bundle / kProgram).string(), {}).stdout_text, "2.1.0\n");
    EXPECT_EQ(read(bundle / "Contents" / "Resources" / "marker"), "new");
    EXPECT_EQ(leftovers(), 0u);
  };
  for (const auto& way : kSwapWays) {
    SCOPED_TRACE(way.name);
    install_old();
    auto whole = install_in_child(sig, way.injects);
    ASSERT_TRUE(whole.installed) << whole.err << whole.log;
    EXPECT_EQ(read(bundle / "Contents" / "Resources" / "marker"), "new");
    EXPECT_EQ(leftovers(), 0u);
    // An undisturbed run is counted first, and those counts set the stops to try: if rename was
    // called twice, n takes the values 1 and 2. The call this way refuses is left out because it
    // fails in the undisturbed run already.
    std::map<std::string, int> made;
    for (const auto& c : calls_of(whole.log))
      if (c.name != way.refused) ++made[c.name];
    ASSERT_GE(made.size(), 2u) << whole.log;

    // Gathers over the stops of one way whether the installed path was ever empty, and is compared
    // with the expectation for that way at the end.
    bool left_nothing = false;
    for (const auto& [name, count] : made) {
      for (int n = 1; n <= count; ++n) {
        // The n-th call failing: the install itself leaves a whole bundle. Killed before the n-th
        // rename, or every rename from the n-th on failing (putting back too): the next start or
        // install sees to it.
        const std::string at = std::to_string(n);
        // In strace's notation when=2 hits only the second call, while when=2+ hits the second and
        // those after it. The boolean tells whether the install has to leave a whole bundle by
        // itself or may leave that to the next start.
        std::vector<std::pair<std::string, bool>> stops{{":error=EIO:when=" + at, true}};
        if (name != "fsync")
          stops.insert(stops.end(),
                       {{":signal=KILL:when=" + at, false}, {":error=EIO:when=" + at + "+", false}});
        for (const auto& [stop, by_itself] : stops) {
          SCOPED_TRACE(name + stop);
          install_old();
          // Works on a copy, so the refusal that selects the rename way remains in force and one
          // more injection is added for this run alone.
          auto injects = way.injects;
          injects.push_back(name + stop);
          auto end = install_in_child(sig, injects);
          // Confirms that the injection took effect. A kill that never happened would otherwise
          // look like an install that survived it.
          EXPECT_EQ(end.killed, stop.find("KILL") != std::string::npos) << end.log;
          if (by_itself) {
            expect_runnable();
            // Swapped, but its folder not synced: the old bundle stays aside until the next start.
            EXPECT_EQ(leftovers(), end.installed ? 1u : 0u);
          }
          left_nothing = left_nothing || !fs::exists(bundle);
          // Keeps a copy of the folder as the stop left it, taken before the start below repairs
          // it. The copy is put back later, so the next install meets the same state without a
          // start in between.
          fs::remove_all(kept);
          fs::copy(apps, kept, fs::copy_options::recursive);

          // The next start finds a whole bundle installed, and the install after it goes through.
          start_up(started_program());
          expect_runnable();
          EXPECT_EQ(leftovers(), 0u);
          next_install_goes_through();

          // So does an install without a start before it.
          fs::remove_all(apps);
          fs::copy(kept, apps, fs::copy_options::recursive);
          next_install_goes_through();
        }
      }
    }
    // Only the renames have a moment without an installed bundle.
    EXPECT_EQ(left_nothing, std::string(way.name) == "renames");
  }
}

TEST_F(AppUpdateTest, TheNewBundleIsOnDiskBeforeTheSwapAndTheSwapBeforeTheOldOneGoes) {
  auto package = make_archive("new");
  auto sig = sign(package);
  offer(package, sig);
  // strace prints path arguments in quotes. With the closing quote included, only the bundle path
  // itself matches and not the files below it.
  const std::string quoted = "\"" + bundle.string() + "\"";
  for (const auto& way : kSwapWays) {
    SCOPED_TRACE(way.name);
    install_old();
    auto end =
        install_in_child(sig, way.injects, "fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,rmdir");
    ASSERT_TRUE(end.installed) << end.err << end.log;
    auto calls = calls_of(end.log);

    // The swap: the renames that name the installed path.
    std::size_t first_swap = calls.size(), last_swap = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const auto& c = calls[i];
      // Only successful renames count, hence the search for " = 0": on the rename way the refused
      // renameat2 names the bundle too. An exchange is one call, so first and last are equal; the
      // renames give a span from the first to the last.
      if (!c.name.starts_with("rename") || c.line.find(quoted) == std::string::npos ||
          c.line.find(" = 0") == std::string::npos)
        continue;
      first_swap = std::min(first_swap, i);
      last_swap = i;
    }
    ASSERT_LT(first_swap, calls.size()) << end.log;

    // The package and every file and folder of the new bundle were synced before it.
    auto before_swap = [&](const fs::path& path) {
      return std::any_of(calls.begin(), calls.begin() + first_swap,
                         [&](const Call& c) { return c.syncs(path); });
    };
    fs::path package_file;
    // The staging folder has a random name, so it is found through the package file: the path that
    // strace shows behind the synced descriptor gives the folder, and from there the place where
    // the bundle was unpacked.
    for (std::size_t i = 0; i < first_swap; ++i)
      if (calls[i].name == "fsync" && fs::path(calls[i].fd_path()).filename() == "package")
        package_file = calls[i].fd_path();
    ASSERT_FALSE(package_file.empty()) << "the package was not synced before the swap\n" << end.log;
    const fs::path fresh = package_file.parent_path() / "unpacked" / "OVIX Optimizer.app";
    EXPECT_TRUE(before_swap(fresh));
    // Walks the installed bundle, which is the unpacked one after the swap, and maps each path
    // back to where it was when it was synced. A single file left out would be named in the
    // failure.
    for (const auto& e : fs::recursive_directory_iterator(bundle)) {
      if (!e.is_regular_file() && !e.is_directory()) continue;
      auto rel = e.path().lexically_relative(bundle);
      EXPECT_TRUE(before_swap(fresh / rel)) << rel;
    }

    // Its folder was synced after the swap, before anything of the old bundle was removed.
    std::size_t folder_synced = calls.size(), first_removal = calls.size();
    // Both positions start at calls.size(), so if the folder was never synced the comparison below
    // fails. If the old bundle were removed before that sync, a power cut could lose the old
    // bundle and the swap together.
    for (std::size_t i = last_swap + 1; i < calls.size(); ++i) {
      if (calls[i].syncs(bundle.parent_path())) folder_synced = std::min(folder_synced, i);
      if (calls[i].name == "unlink" || calls[i].name == "unlinkat" || calls[i].name == "rmdir")
        first_removal = std::min(first_removal, i);
    }
    EXPECT_LT(folder_synced, first_removal) << end.log;
  }
}

TEST_F(AppUpdateTest, AStartFromTheBundleMovedAsideFindsItsWayBack) {
  const fs::path apps = bundle.parent_path();
  const fs::path staging = apps / ".OVIX Optimizer.app.update-1a2b3c4d";
  const fs::path aside = apps / ".OVIX Optimizer.app.update-1a2b3c4d.previous";
  const fs::path fresh = staging / "unpacked" / "OVIX Optimizer.app";
  struct Case {
    // The three states a stopped rename swap can leave, each entered from the program in the
    // moved-aside bundle. A null in runs means that nothing may be installed after the start.
    const char* name;
    bool new_installed;  // stopped after the second rename, else between the two
    bool install_runs;   // the install still holds its staging folder
    const char* runs;    // the program that runs after the start
    bool aside_stays;
  } cases[] = {
      {"nothing installed: the aside goes back", false, false, OVIX_VERSION, false},
      {"nothing installed, its install still runs: left to it", false, true, nullptr, true},
      {"the new bundle installed: the old one runs on from the aside", true, false, "2.1.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_old();
    put(fresh / kProgram, "#!/bin/sh\necho 2.1.0\n", kExec);
    put(fresh / "Contents" / "Resources" / "marker", "new");
    put(fresh / "Contents" / "Resources" / "blob", std::string(96 * 1024, 'b'));
    // Repeats the swap by hand: the first rename empties the installed path and the second, done
    // in one case only, fills it with the new bundle. Without the second, the only copy of the old
    // bundle is the one aside.
    fs::rename(bundle, aside);
    if (c.new_installed) fs::rename(fresh, bundle);
    std::optional<files::FolderLock> running;
    // Holding the lock makes the install look alive. The start then has to leave both folders
    // alone, because that install may still finish its second rename.
    if (c.install_runs) running = files::FolderLock::try_take(staging);

    // The hidden path of the running program has to lead back to the visible bundle it came from.
    // Without that mapping, the start would take the moved-aside folder for the installation
    // itself.
    auto at = installation_of(aside / kProgram);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->bundle, bundle);
    EXPECT_EQ(at->program, kProgram);
    EXPECT_EQ(at->running_aside, aside);
    start_up(aside / kProgram);
    if (c.runs) {
      EXPECT_EQ(system::run((bundle / kProgram).string(), {}).stdout_text, std::string(c.runs) + "\n");
    } else {
      EXPECT_FALSE(fs::exists(bundle));
    }
    EXPECT_EQ(fs::exists(aside / kProgram), c.aside_stays);
    // Staging goes with the start unless its lock is held, whereas the moved-aside bundle also
    // stays while the program runs from it.
    EXPECT_EQ(fs::exists(staging), c.install_runs);

    // The next start from the installed bundle leaves nothing beside it.
    running.reset();
    // This start names the installed path even where nothing is there yet. In the second case the
    // lock is free by now, so the bundle that was left aside is put back here.
    start_up(bundle / kProgram);
    expect_runnable();
    EXPECT_EQ(leftovers(), 0u);
  }
}

TEST_F(AppUpdateTest, CleanUpNeverRemovesWhatMayHoldTheOnlyBundle) {
  // What an earlier updater left when it was killed in the middle of its three renames: nothing at
  // the installed path, both bundles in the staging folder.
  auto unpacked = bundle.parent_path() / ".OVIX Optimizer.app.update-0badf00d" / "unpacked";
  fs::create_directories(unpacked);
  fs::rename(bundle, unpacked / "OVIX Optimizer.app");
  put(unpacked / "OVIX Optimizer.app.exchange" / kProgram, "#!/bin/sh\necho 2.1.0\n", kExec);
  // The start finds no ".previous" bundle to put back. With the installed path empty, the clean-up
  // must leave the staging folder alone although its name matches and nobody holds its lock.
  start_up(bundle / kProgram);
  EXPECT_TRUE(fs::exists(unpacked / "OVIX Optimizer.app" / kProgram));
  EXPECT_TRUE(fs::exists(unpacked / "OVIX Optimizer.app.exchange" / kProgram));
}

TEST(Versions, OrderTheSemanticVersioningWay) {
  // Each entry must sort below the next, and both directions are compared. Numbers go by value, so
  // beta.2 is below beta.11 and 2.0.2 below 2.0.10. A pre-release sorts below its release, and a
  // longer pre-release above the shorter one it begins with.
  const char* ordered[] = {"1.9.9",        "2.0.2-alpha",   "2.0.2-alpha.1", "2.0.2-alpha.beta",
                           "2.0.2-beta.2", "2.0.2-beta.11", "2.0.2-rc.1",    "2.0.2",
                           "2.0.10",       "2.1.0",         "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(std::string(ordered[i]) + " < " + ordered[i + 1]);
    auto a = parse_version(ordered[i]), b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare(*a, *b), 0);
    EXPECT_GT(compare(*b, *a), 0);
  }
  // Build data after the plus sign does not count for the order, so an update that differs only
  // there is not newer.
  EXPECT_EQ(compare(*parse_version("2.0.2+build.7"), *parse_version("2.0.2")), 0);
  // Exactly three numbers are required, with no prefix or blank. Leading zeros are refused both in
  // the main numbers and in a numeric pre-release part, and a hyphen must be followed by
  // something.
  for (const char* bad :
       {"", "2", "2.0", "2.0.2.1", "v2.0.2", "02.0.2", "2.0.x", "2.0.2-", "2.0.2-01", " 2.0.2"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(Versions, NumericPreReleasesCompareByValueAtAnyLength) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // 18446744073709551616 is 2 to the power of 64. Held in a 64-bit number it would wrap to 0 and
  // sort below 1, and its successor would be taken for 1. Pre-release numbers of any length must
  // keep their true order, while the main numbers are tried up to the largest 64-bit value.
  const Case cases[] = {
      {"1.0.0-1", "1.0.0-18446744073709551616"},
      {"1.0.0-0", "1.0.0-18446744073709551616"},
      {"1.0.0-18446744073709551615", "1.0.0-18446744073709551616"},
      {"1.0.0-18446744073709551616", "1.0.0-18446744073709551617"},
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
      {"1.0.0-9", "1.0.0-10"},
      {"1.0.0-rc.18446744073709551616", "1.0.0-rc.18446744073709551616.1"},
      {"1.0.0-rc.99999999999999999999999", "1.0.0-rc.a"},  // numbers before words, at any length
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
      {"1.18446744073709551615.0", "2.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    auto a = parse_version(c.lower), b = parse_version(c.higher);
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare(*a, *b), 0);
    EXPECT_GT(compare(*b, *a), 0);
  }
  // A long number must also equal itself. The second one is 2 to the power of 128, so widening the
  // type to 128 bits would not be enough either.
  for (const char* same : {"1.0.0-18446744073709551616", "1.0.0-340282366920938463463374607431768211456"})
    EXPECT_EQ(compare(*parse_version(same), *parse_version(same)), 0) << same;
  // Major, minor and patch past the 64-bit range are refused, never read as something else.
  for (const char* bad : {"18446744073709551616.0.0", "1.18446744073709551616.0", "1.0.18446744073709551616"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

}  // namespace
}  // namespace ovix::app_update
