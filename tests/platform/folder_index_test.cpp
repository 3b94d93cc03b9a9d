// The index of a folder's names: it answers only while the folder is unchanged but for
// the PC's own changes, says "absent" only when it was taken well after the folder's
// last change or within the clock's tick window of it, and keeps the folders above the
// one remembered last.
#include "platform/pc/volume/folder_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

// The PC's own changes keep the index true: a name it made is found, one it took away
// is free, and a free name is answered from memory while the folder's stamp is young;
// once it has aged past the window without a listing, the folder is read once more.
TEST(FolderIndex, FollowsThePcsOwnChangesAndAgesIntoOneMoreListing) {
  FolderIndex index;
  index.remember("/d/c", folder_at(100), {{"OLD.TXT", "Old.txt"}}, at(200));
  index.entry_made("/d/c", folder_at(100), folder_at(300), "NEW.TXT", "NEW.TXT");
  index.entry_gone("/d/c", folder_at(300), folder_at(301), "OLD.TXT");
  EXPECT_EQ(index.find("/d/c", folder_at(301), "NEW.TXT", at(301)).host_name, "NEW.TXT");
  EXPECT_EQ(index.find("/d/c", folder_at(301), "OLD.TXT", at(302)).answer, Answer::absent);
  EXPECT_EQ(index.find("/d/c", folder_at(301), "ANY.TXT", at(304)).answer, Answer::unknown);
  EXPECT_EQ(index.find("/d/c", folder_at(302), "ANY.TXT", at(302)).answer, Answer::unknown);  // another process
  EXPECT_FALSE(index.knows("/d/c"));
}

// Over a shared listing: a listed name taken away and made again is found under its
// new spelling and is free once it goes again; a name two listed host names hold
// cannot be taken away from memory.
TEST(FolderIndex, FollowsTheListingItShares) {
  auto listing = std::make_shared<platform::pc::FolderListing>();
  listing->add("OLD.TXT", "Old.txt");
  listing->add("TWIN", "twin");
  listing->add("TWIN", "Twin");
  listing->sort();
  FolderIndex index;
  index.remember_listing("/d/c", folder_at(100), listing, at(200));
  EXPECT_EQ(index.find("/d/c", folder_at(100), "TWIN", at(200)).host_name, "Twin");
  index.entry_gone("/d/c", folder_at(100), folder_at(300), "OLD.TXT");
  EXPECT_EQ(index.find("/d/c", folder_at(300), "OLD.TXT", at(300)).answer, Answer::absent);
  index.entry_made("/d/c", folder_at(300), folder_at(301), "OLD.TXT", "OLD.TXT");
  EXPECT_EQ(index.find("/d/c", folder_at(301), "OLD.TXT", at(301)).host_name, "OLD.TXT");
  index.entry_gone("/d/c", folder_at(301), folder_at(302), "OLD.TXT");
  EXPECT_EQ(index.find("/d/c", folder_at(302), "OLD.TXT", at(302)).answer, Answer::absent);
  EXPECT_EQ(listing->find("OLD.TXT"), 0u);  // the shared listing stays as it was listed
  index.entry_gone("/d/c", folder_at(302), folder_at(303), "TWIN");
  EXPECT_FALSE(index.knows("/d/c"));
}

TEST(FolderIndex, AChangeItCannotVouchForDropsIt) {
  struct Case {
    const char* what;
    std::function<void(FolderIndex&)> change;
    bool kept;
    bool own = true;  // a change the PC made: another key of the same folder goes
  };
  const Case cases[] = {
      {"the folder changed before the PC's change", [](FolderIndex& i) {
         i.entry_made("/d/c", folder_at(150), folder_at(300), "NEW", "NEW");
       }, false},
      {"a name two host names held goes", [](FolderIndex& i) {
         i.entry_gone("/d/c", folder_at(100), folder_at(300), "TWIN");
       }, false},
      {"a name one host name held goes", [](FolderIndex& i) {
         i.entry_gone("/d/c", folder_at(100), folder_at(300), "ONE");
       }, true},
      {"the folder above is removed", [](FolderIndex& i) { i.forget_tree("/d"); }, false, false},
      {"a folder whose name begins alike is removed", [](FolderIndex& i) { i.forget_tree("/d/cc"); }, true, false},
  };
  for (const auto& c : cases) {
    FolderIndex index;
    index.remember("/d/c", folder_at(100), {{"TWIN", "Twin"}, {"ONE", "one"}}, at(200), {"TWIN"});
    index.remember("/d/link", folder_at(100), {{"TWIN", "Twin"}}, at(200));  // the same folder through a link
    c.change(index);
    EXPECT_EQ(index.knows("/d/c"), c.kept) << c.what;
    if (c.own) {
      EXPECT_FALSE(index.knows("/d/link")) << c.what;
    }
  }
}

}  // namespace
