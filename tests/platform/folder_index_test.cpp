// The index of a folder's names: it answers only while the folder is unchanged, says
// "absent" only when it was taken well after the folder's last change, and keeps the
// folders above the one remembered last.
#include "platform/pc/folder_index.h"

#include <gtest/gtest.h>

namespace {

using platform::pc::FolderIndex;
using Answer = FolderIndex::Answer;

struct stat folder_at(long mtime_s, ino_t ino = 7) {
  struct stat st{};
  st.st_dev = 1;
  st.st_ino = ino;
  st.st_mtim.tv_sec = mtime_s;
  return st;
}

timespec at(long s) { return timespec{s, 0}; }

TEST(FolderIndex, AnswersWhileTheFolderIsUnchanged) {
  FolderIndex index;
  index.remember("/d/wide", folder_at(100), {{"M\xA3SICA", "m\xC3\xBAsica"}}, at(200));
  EXPECT_EQ(index.find("/d/wide", folder_at(100), "M\xA3SICA").host_name, "m\xC3\xBAsica");
  EXPECT_EQ(index.find("/d/wide", folder_at(100), "OTHER").answer, Answer::absent);
  EXPECT_EQ(index.find("/d/wide", folder_at(100, 8), "M\xA3SICA").answer, Answer::unknown);  // another folder there
  EXPECT_FALSE(index.knows("/d/wide"));
  index.remember("/d/wide", folder_at(100), {}, at(200));
  EXPECT_EQ(index.find("/d/wide", folder_at(101), "OTHER").answer, Answer::unknown);  // changed since
  // Taken in the tick of the folder's last change: a name missing may still come.
  index.remember("/d/new", folder_at(300), {{"A", "a"}}, at(300));
  EXPECT_EQ(index.find("/d/new", folder_at(300), "B").answer, Answer::unknown);
  EXPECT_EQ(index.find("/d/new", folder_at(300), "A").answer, Answer::found);
}

TEST(FolderIndex, KeepsTheRecentFoldersAndThoseAboveThem) {
  FolderIndex index(3);
  index.remember("/d", folder_at(1), {}, at(9));
  index.remember("/d/a", folder_at(1), {}, at(9));
  index.remember("/d/a/b", folder_at(1), {}, at(9));
  index.remember("/d/x", folder_at(1), {}, at(9));  // /d stays: it is above /d/x; /d/a goes
  EXPECT_TRUE(index.knows("/d"));
  EXPECT_FALSE(index.knows("/d/a"));
  EXPECT_TRUE(index.knows("/d/a/b"));
  EXPECT_TRUE(index.knows("/d/x"));
  EXPECT_EQ(platform::pc::folder_key("/d/x//"), "/d/x");
}

}  // namespace
