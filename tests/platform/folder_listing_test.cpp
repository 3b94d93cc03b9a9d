// A folder's packed listing: every host spelling comes back as it was listed, in DOS
// name order and then host name order, and a DOS name's first host name is found.
#include "platform/pc/volume/folder_listing.h"

#include <gtest/gtest.h>

namespace {

using platform::pc::FolderListing;
using platform::pc::ListedType;
constexpr auto none = ListedType::unknown, link = ListedType::link, dir = ListedType::directory;

TEST(FolderListing, GivesBackEverySpellingInDosNameOrder) {
  struct Name {
    const char* dos;
    const char* host;
    ListedType type;
  };
  // Listed in host order; the sorted order follows in `sorted`.
  const Name listed[] = {
      {"SRC", "src", dir},                  // the ASCII lower case of its DOS name
      {"M\xA3SICA", "m\xC3\xBAsica", dir},  // accented: written out
      {"DOC", "DOC", none},                 // the DOS name itself
      {"TWIN", "twin", none},
      {"READ.ME", "Read.Me", link},         // mixed case, and a link
      {"TWIN", "TWIN", dir},
      {"A1_B", "a1_b", none},
      {"BIN", "Bin", dir},                  // capital only at the start: written out
  };
  FolderListing listing;
  for (const Name& n : listed) listing.add(n.dos, n.host, n.type);
  listing.sort();
  const Name sorted[] = {{"A1_B", "a1_b", none},        {"BIN", "Bin", dir},        {"DOC", "DOC", none},
                         {"M\xA3SICA", "m\xC3\xBAsica", dir}, {"READ.ME", "Read.Me", link}, {"SRC", "src", dir},
                         {"TWIN", "TWIN", dir},         {"TWIN", "twin", none}};
  ASSERT_EQ(listing.size(), std::size(sorted));
  for (std::size_t i = 0; i < listing.size(); ++i) {
    EXPECT_EQ(listing.dos(i), sorted[i].dos) << i;
    EXPECT_EQ(listing.host(i), sorted[i].host) << i;
    EXPECT_EQ(listing.link(i), sorted[i].type == link) << i;
    EXPECT_EQ(listing.directory(i), sorted[i].type == dir) << i;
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
