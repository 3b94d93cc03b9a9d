// A folder's packed listing: every host spelling comes back as it was listed, in DOS
// name order and then host name order, and a DOS name's first host name is found.
#include "platform/pc/volume/folder_listing.h"

#include <gtest/gtest.h>

namespace {

using platform::pc::FolderListing;

TEST(FolderListing, GivesBackEverySpellingInDosNameOrder) {
  struct Name {
    const char* dos;
    const char* host;
    bool link;
  };
  // Listed in host order; the sorted order follows in `sorted`.
  const Name listed[] = {
      {"SRC", "src", false},                  // the ASCII lower case of its DOS name
      {"M\xA3SICA", "m\xC3\xBAsica", false},  // accented: written out
      {"DOC", "DOC", false},                  // the DOS name itself
      {"TWIN", "twin", false},
      {"READ.ME", "Read.Me", true},           // mixed case, and a link
      {"TWIN", "TWIN", false},
      {"A1_B", "a1_b", false},
      {"BIN", "Bin", false},                  // capital only at the start: written out
  };
  FolderListing listing;
  for (const Name& n : listed) listing.add(n.dos, n.host, n.link);
  listing.sort();
  const Name sorted[] = {{"A1_B", "a1_b", false},       {"BIN", "Bin", false},    {"DOC", "DOC", false},
                         {"M\xA3SICA", "m\xC3\xBAsica", false}, {"READ.ME", "Read.Me", true}, {"SRC", "src", false},
                         {"TWIN", "TWIN", false},       {"TWIN", "twin", false}};
  ASSERT_EQ(listing.size(), std::size(sorted));
  for (std::size_t i = 0; i < listing.size(); ++i) {
    EXPECT_EQ(listing.dos(i), sorted[i].dos) << i;
    EXPECT_EQ(listing.host(i), sorted[i].host) << i;
    EXPECT_EQ(listing.link(i), sorted[i].link) << i;
    EXPECT_EQ(listing.twin(i), std::string_view(sorted[i].dos) == "TWIN") << i;
  }
  EXPECT_EQ(listing.find("TWIN"), 6u);  // the host name that sorts first
  EXPECT_EQ(listing.find("A1_B"), 0u);
  EXPECT_EQ(listing.find("SRC"), 5u);
  EXPECT_EQ(listing.find("SR"), FolderListing::npos);
  EXPECT_EQ(listing.find("ZZZ"), FolderListing::npos);
  EXPECT_EQ(FolderListing().find("A"), FolderListing::npos);
}

}  // namespace
