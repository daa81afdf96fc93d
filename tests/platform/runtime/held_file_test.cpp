// Held files on this machine's own file system: what a second holder, a clear-up and a rename
// do to a file while it is held and once it is free.
#include "platform/runtime/held_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/runtime/held_file_test_support.h"

namespace corvelant::platform {
namespace {

namespace fs = std::filesystem;
using testing::FileFolder;
using testing::read_file;

TEST(HeldFileTest, OnlyANewNameIsTaken) {
  FileFolder folder("create");
  const auto path = folder.path() / ".a.corvelant-00000000.mp3";
  auto held = HeldFile::create(path);
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->held());
  EXPECT_EQ(held->path(), path);

  // A second holder, in this process or another, finds the name taken, as it does any file that
  // already stands there; a missing folder takes no file at all.
  std::ofstream(folder.path() / "older.mp3") << "older";
  for (const auto& taken : {path, folder.path() / "older.mp3"}) {
    SCOPED_TRACE(taken.string());
    auto second = HeldFile::create(taken);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), HeldFile::Refusal::NameTaken);
  }
  EXPECT_EQ(read_file(folder.path() / "older.mp3"), "older");
  auto nowhere = HeldFile::create(folder.path() / "missing" / "a.mp3");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), HeldFile::Refusal::Failed);
}

TEST(HeldFileTest, AClearUpTakesOnlyFreePlainFilesItWants) {
  FileFolder folder("clear");
  auto held = HeldFile::create(folder.path() / "held.tmp");
  ASSERT_TRUE(held);
  std::ofstream(folder.path() / "free.tmp") << "left";
  std::ofstream(folder.path() / "other.keep") << "kept";
  fs::create_directory(folder.path() / "folder.tmp");
  auto released = HeldFile::create(folder.path() / "released.tmp");
  ASSERT_TRUE(released);
  { HeldFile gone = std::move(released).value(); }

  std::vector<std::string> offered;
  remove_free_files(folder.path(), [&](std::string_view name) {
    offered.emplace_back(name);
    return name.ends_with(".tmp");
  });
  EXPECT_TRUE(fs::exists(folder.path() / "held.tmp"));
  EXPECT_FALSE(fs::exists(folder.path() / "free.tmp"));
  EXPECT_FALSE(fs::exists(folder.path() / "released.tmp")) << "a holder that is gone holds nothing";
  EXPECT_EQ(read_file(folder.path() / "other.keep"), "kept");
  EXPECT_TRUE(fs::is_directory(folder.path() / "folder.tmp"));
  EXPECT_NE(std::find(offered.begin(), offered.end(), "other.keep"), offered.end());

  // Once let go of, the held file is free as well.
  { HeldFile gone = std::move(held).value(); }
  remove_free_files(folder.path(), [](std::string_view name) { return name == "held.tmp"; });
  EXPECT_FALSE(fs::exists(folder.path() / "held.tmp"));
}

TEST(HeldFileTest, ReplacingGivesTheFileTheNameAndEndsTheHold) {
  FileFolder folder("replace");
  const auto target = folder.path() / "song.mp3";
  for (const bool older : {true, false}) {
    SCOPED_TRACE(older ? "over an older file" : "under a new name");
    if (older) std::ofstream(target) << "older";
    auto held = HeldFile::create(folder.path() / ".song.corvelant-12345678.mp3");
    ASSERT_TRUE(held);
    // Written by name, as FFmpeg writes it.
    std::ofstream(held->path(), std::ios::binary | std::ios::trunc) << "new";
    ASSERT_TRUE(held->replace(target)) << "rename failed";
    EXPECT_FALSE(held->held());
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(fs::exists(held->path()));
    // No longer held: a second replace has nothing to give.
    EXPECT_FALSE(held->replace(target));
    fs::remove(target);
  }
}

TEST(HeldFileTest, ReplacingIntoAMissingFolderKeepsTheFileHeld) {
  FileFolder folder("replace-fails");
  auto held = HeldFile::create(folder.path() / "held.tmp");
  ASSERT_TRUE(held);
  const auto failed = held->replace(folder.path() / "missing" / "song.mp3");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_TRUE(held->held());
  remove_free_files(folder.path(), [](std::string_view) { return true; });
  EXPECT_TRUE(fs::exists(held->path()));
  held->remove();
  EXPECT_FALSE(held->held());
  EXPECT_FALSE(fs::exists(folder.path() / "held.tmp"));
}

}  // namespace
}  // namespace corvelant::platform
