#include "platform/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/fake_tools.hpp"

namespace ovix::files {
namespace {

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteAtomic, WritesAndReplacesWhole) {
  test::TempDir tmp;
  auto file = tmp.path() / "device.json";
  ASSERT_TRUE(write_atomic(file, "first").ok());
  ASSERT_TRUE(write_atomic(file, std::string("se\0cond", 7)).ok());
  auto back = read_file(file, 64);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.bytes, std::string("se\0cond", 7));
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"device.json"});  // no temporary file left
}

TEST(WriteAtomic, FailureKeepsOldFileAndLeavesNoPartialFile) {
  test::TempDir tmp;
  // The target is a folder: the rename fails after the data was written.
  std::filesystem::create_directory(tmp.path() / "state.json");
  auto failed = write_atomic(tmp.path() / "state.json", "data");
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"state.json"});
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "state.json"));

  // The folder does not exist.
  EXPECT_EQ(write_atomic(tmp.path() / "missing" / "x.json", "data").error(), "No such file or directory");
  EXPECT_EQ(read_file(tmp.path() / "missing" / "x.json", 64).outcome, FileRead::Outcome::missing);
}

// A file another writer fills by its path (the web engine's download): the destination is the old
// file until the commit, then the whole new one; what fails or is dropped leaves nothing beside it.
TEST(StagedFile, TheDestinationIsTheOldFileOrTheWholeNewOne) {
  test::TempDir tmp;
  const auto letter = tmp.path() / "letter.pdf";
  std::ofstream(letter) << "the user's own";
  {
    auto staged = StagedFile::create(letter);
    ASSERT_TRUE(staged.ok()) << staged.error();
    staged->release();
    EXPECT_EQ(staged->temporary().parent_path(), tmp.path());
    std::ofstream(staged->temporary()) << "half of it";
    EXPECT_EQ(read_file(letter, 64).bytes, "the user's own");
  }  // dropped: a cancelled or failed download
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"letter.pdf"});
  EXPECT_EQ(read_file(letter, 64).bytes, "the user's own");

  auto staged = StagedFile::create(letter);
  ASSERT_TRUE(staged.ok());
  staged->release();
  std::ofstream(staged->temporary()) << "the whole letter";
  ASSERT_TRUE(staged->commit().ok());
  EXPECT_EQ(read_file(letter, 64).bytes, "the whole letter");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"letter.pdf"});
}

// Any name the folder allows: the temporary's own name is short, not built from the destination's.
TEST(StagedFile, TheLongestNameTheFolderAllowsIsSaved) {
  test::TempDir tmp;
  const std::size_t limit = name_limit(tmp.path());
  EXPECT_GE(limit, 255u);
  EXPECT_EQ(name_limit(tmp.path() / "gone"), 255u);  // the system does not say
  const std::string longest = std::string(limit - 4, 'n') + ".pdf";
  auto staged = StagedFile::create(tmp.path() / longest);
  ASSERT_TRUE(staged.ok()) << staged.error();
  EXPECT_LT(staged->temporary().filename().string().size(), 32u);
  ASSERT_TRUE(staged->write("the whole file").ok());
  ASSERT_TRUE(staged->commit().ok());
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{longest});
  EXPECT_EQ(write_atomic(tmp.path() / (longest + "x"), "one byte too long").error(), "File name too long");
}

TEST(StagedFile, EachFailingStepSaysWhyAndLeavesNothingHalf) {
  test::TempDir tmp;
  // No folder to make the temporary in.
  auto nowhere = StagedFile::create(tmp.path() / "gone" / "a.txt");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "No such file or directory");
  // The folder removed while the file was written: the sync finds it gone.
  std::filesystem::create_directory(tmp.path() / "later");
  auto removed = StagedFile::create(tmp.path() / "later" / "a.txt");
  ASSERT_TRUE(removed.ok());
  removed->release();
  std::filesystem::remove_all(tmp.path() / "later");
  auto committed = removed->commit();
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.error(), "No such file or directory");
  // The rename refused (a folder where the file goes): the folder stays, the temporary goes.
  std::filesystem::create_directory(tmp.path() / "taken");
  auto refused = StagedFile::create(tmp.path() / "taken");
  ASSERT_TRUE(refused.ok());
  ASSERT_TRUE(refused->write("data").ok());
  EXPECT_FALSE(refused->commit().ok());
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "taken"));
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"taken"});
}

TEST(RemoveStaleTemporaries, TakesOnlyTheAtomicWritesOwnLeftovers) {
  test::TempDir tmp;
  namespace fs = std::filesystem;
  const auto& dir = tmp.path();
  ASSERT_TRUE(write_atomic(dir / "device.json", "{}").ok());
  const std::vector<std::string> stale = {".device.json.tmp-0123456789ab", ".x.tmp-ffffffffffff"};
  const std::vector<std::string> kept_files = {
      "device.json",
      ".device.json.tmp-0123456789AB",   // not our digits
      ".device.json.tmp-0123456789a",    // too few
      ".device.json.tmp-0123456789abc",  // too many
      "device.json.tmp-0123456789ab",    // not hidden
      ".tmp-0123456789ab",               // no name before the mark
      ".device.json.bak-0123456789ab",
  };
  for (const auto& n : stale) std::ofstream(dir / n) << "half";
  for (const auto& n : kept_files) std::ofstream(dir / n) << "keep";
  fs::create_directory(dir / ".folder.tmp-0123456789ab");  // not a file
  std::ofstream(dir / "target") << "linked";
  fs::create_symlink(dir / "target", dir / ".link.tmp-0123456789ab");  // a link, not a file of ours

  remove_stale_temporaries(dir);
  remove_stale_temporaries(dir / "missing");  // nothing there: nothing happens

  std::vector<std::string> expected = kept_files;
  expected.insert(expected.end(), {".folder.tmp-0123456789ab", "target", ".link.tmp-0123456789ab"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir), expected);
  EXPECT_EQ(read_file(dir / "target", 64).bytes, "linked");
}

TEST(Sync, FilesFoldersAndTreesWithoutFollowingLinks) {
  test::TempDir tmp;
  namespace fs = std::filesystem;
  const auto root = tmp.path() / "Bundle.app";
  fs::create_directories(root / "Contents" / "MacOS");
  std::ofstream(root / "Contents" / "MacOS" / "program") << "binary";
  fs::create_symlink("MacOS/program", root / "Contents" / "link");
  fs::create_symlink(tmp.path() / "nowhere", root / "dangling");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);  // never opened: a sync must not block on it
  EXPECT_TRUE(sync_tree(root).ok());
  EXPECT_TRUE(sync_tree(root / "Contents" / "MacOS" / "program").ok());
  EXPECT_TRUE(sync_file(root / "Contents" / "MacOS" / "program").ok());
  EXPECT_TRUE(sync_folder(root).ok());

  EXPECT_EQ(sync_tree(tmp.path() / "missing").error(), "No such file or directory");
  EXPECT_EQ(sync_file(tmp.path() / "missing").error(), "No such file or directory");
  EXPECT_FALSE(sync_folder(root / "Contents" / "MacOS" / "program").ok());  // not a folder
}

// What it makes is made with mode 0777 less the umask, as the downloads folder must be; the order of
// its syncs is read from strace by the writers' tests (unit_app, unit_download).
TEST(MakeFolders, MakesWhatIsMissingAndSaysWhyItCannot) {
  namespace fs = std::filesystem;
  test::TempDir tmp;
  const fs::path deep = tmp.path() / "a" / "b" / "c";
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(make_folders(deep).ok());
  ::umask(mask);
  EXPECT_TRUE(fs::is_directory(deep));
  struct stat st {};
  ASSERT_EQ(::stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(make_folders(deep).ok());  // already there
  EXPECT_TRUE(make_folders(tmp.path() / "a" / "d" / "").ok());
  EXPECT_TRUE(fs::is_directory(tmp.path() / "a" / "d"));

  std::ofstream(tmp.path() / "a" / "file") << "x";
  for (const fs::path& blocked : {tmp.path() / "a" / "file", tmp.path() / "a" / "file" / "below"}) {
    SCOPED_TRACE(blocked.string());
    auto made = make_folders(blocked);
    ASSERT_FALSE(made.ok());
    EXPECT_FALSE(made.error().empty());
  }
}

TEST(ReadFile, OnlyRegularFilesWithinTheLimitAreRead) {
  test::TempDir tmp;
  const auto file = tmp.path() / "data.json";
  ASSERT_TRUE(write_atomic(file, "0123456789").ok());
  ASSERT_EQ(::mkfifo((tmp.path() / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(tmp.path() / "folder");
  struct Case {
    std::filesystem::path path;
    std::size_t limit;
    FileRead::Outcome outcome;
    std::string text;  // the bytes, or the reason
  };
  using O = FileRead::Outcome;
  const Case cases[] = {
      {file, 10, O::read, "0123456789"},
      {file, 9, O::refused, "larger than 9 bytes"},
      {tmp.path() / "fifo", 10, O::refused, "not a regular file"},  // at once: no writer is waited for
      {tmp.path() / "folder", 10, O::refused, "not a regular file"},
      {"/dev/zero", 10, O::refused, "not a regular file"},
      {tmp.path() / "missing", 10, O::missing, ""},
      {file / "below", 10, O::missing, ""},
  };
  for (const auto& c : cases) {
    auto r = read_file(c.path, c.limit);
    EXPECT_EQ(r.outcome, c.outcome) << c.path;
    EXPECT_EQ(c.outcome == O::read ? r.bytes : r.reason, c.text) << c.path;
  }
}

class PrivateTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) saved_ = old;
    had_ = old != nullptr;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_)
      ::setenv("TMPDIR", saved_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  static bool is_private(const std::filesystem::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 &&
           st.st_uid == ::geteuid();
  }
  test::TempDir tmp;
  std::string saved_;
  bool had_ = false;
};

TEST_F(PrivateTempDir, IsAPrivateSubFolderReusedAcrossCalls) {
  auto dir = private_temp_dir();
  EXPECT_EQ(dir.parent_path(), tmp.path());
  EXPECT_NE(dir, tmp.path());
  EXPECT_TRUE(is_private(dir));
  EXPECT_EQ(private_temp_dir(), dir);
}

TEST_F(PrivateTempDir, PassesOverAnUnsafeNameTakenByOthers) {
  auto expected = tmp.path() / ("ovix-optimizer-" + std::to_string(::geteuid()));
  std::filesystem::create_directory(tmp.path() / "elsewhere");
  for (int variant = 0; variant < 2; ++variant) {
    std::filesystem::remove_all(expected);
    if (variant == 0) {
      std::filesystem::create_directory(expected);
      ::chmod(expected.c_str(), 0777);  // readable and writable by everyone
    } else {
      std::filesystem::create_directory_symlink(tmp.path() / "elsewhere", expected);
    }
    auto dir = private_temp_dir();
    EXPECT_NE(dir, expected) << variant;
    EXPECT_TRUE(is_private(dir)) << variant;
    // Every caller of the process meets in the same one.
    EXPECT_EQ(private_temp_dir(), dir) << variant;
  }
}

TEST_F(PrivateTempDir, ARelativeTemporaryFolderCountsAsNone) {
  const auto started_in = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  std::filesystem::create_directory("relative");
  ::setenv("TMPDIR", "relative", 1);
  auto dir = private_temp_dir();
  std::filesystem::current_path(started_in);
  EXPECT_TRUE(dir.is_absolute()) << dir;
  EXPECT_EQ(dir.parent_path(), "/tmp");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path() / "relative"));
}

TEST(FolderLock, OneHolderAtATimeAndOnlyRealFolders) {
  test::TempDir tmp;
  auto dir = tmp.path() / "work";
  std::filesystem::create_directory(dir);
  {
    auto held = FolderLock::try_take(dir);
    ASSERT_TRUE(held);
    EXPECT_FALSE(FolderLock::try_take(dir));  // taken, also within this process
    FolderLock moved = std::move(*held);
    held.reset();
    EXPECT_FALSE(FolderLock::try_take(dir));  // the moved-to lock still holds it
  }
  EXPECT_TRUE(FolderLock::try_take(dir));
  std::filesystem::create_directory_symlink(dir, tmp.path() / "link");
  EXPECT_FALSE(FolderLock::try_take(tmp.path() / "link"));
  ASSERT_TRUE(write_atomic(tmp.path() / "file", "x").ok());
  EXPECT_FALSE(FolderLock::try_take(tmp.path() / "file"));
  EXPECT_FALSE(FolderLock::try_take(tmp.path() / "missing"));
}

}  // namespace
}  // namespace ovix::files
