// A folder's packed listing: every host spelling comes back as it was listed, in DOS
// name order and then host name order, and a DOS name's first host name is found.
#include "platform/pc/volume/folder_listing.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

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

namespace {

// A listing's host names follow from their DOS names alike, or not.
TEST(FolderListing, UniformSpellingOnlyWhereEveryNameFollowsAlike) {
  using U = FolderListing::Uniform;
  struct Case {
    std::vector<std::pair<const char*, const char*>> names;  // DOS name, host name
    U uniform;
  };
  const Case cases[] = {
      {{{"A", "A"}, {"B1", "B1"}, {"READ.ME", "READ.ME"}}, U::same},
      {{{"A", "a"}, {"B1", "b1"}, {"READ.ME", "read.me"}}, U::ascii_lower},
      {{{"A", "A"}, {"B", "b"}}, U::no},                      // some upper, some lower
      {{{"A", "a"}, {"B", "Bee"}}, U::no},                    // one written out
      {{{"TWIN", "TWIN"}, {"TWIN", "twin"}}, U::no},          // one DOS name, two hosts
      {{{"M\xA3SICA", "m\xC3\xBAsica"}}, U::no},              // accented: written out
      {{}, U::no},
  };
  for (const Case& c : cases) {
    FolderListing listing;
    for (const auto& [dos, host] : c.names) listing.add(dos, host, ListedType::directory);
    listing.sort();
    EXPECT_EQ(listing.uniform(), c.uniform) << (c.names.empty() ? "(none)" : c.names.front().second);
  }
}

}  // namespace
