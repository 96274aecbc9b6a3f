/*
 * Tests ListFolder on a temporary folder and on a folder that does not exist. The listing includes
 * the . and .. entries, is sorted by byte value, and marks folders, including links that point at
 * folders.
 */
#include "platform/files/folder_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

TEST(ListFolder, SortsByByteOrderAndMarksFolders) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("b"), "");
  testing::WriteFile(dir.File("B"), "");
  testing::WriteFile(dir.File(".hidden"), "");
  testing::MakeFolder(dir.File("sub"));
  ASSERT_EQ(::symlink(dir.File("sub").c_str(), dir.File("link").c_str()), 0);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir.path().c_str(), &entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name + (e.isFolder ? "/" : ""));
  // B sorts before b because uppercase letters have lower byte values, and link is marked as a
  // folder because its target is one.
  EXPECT_EQ(names, (std::vector<std::string>{"./", "../", ".hidden", "B", "b", "link/", "sub/"}));
}

TEST(ListFolder, MissingFolderFails) {
  std::vector<FolderEntry> entries;
  EXPECT_FALSE(ListFolder("/nonexistent-folder-for-test", &entries));
}

}  // namespace
}  // namespace rurizuvod
