// Directory loading: the drive choice, the walk on test folders, and brolk.dba in its
// saved text form, byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cstdlib>

#include "install/dirload/directory_walk.h"
#include "install/dirload/fact_file.h"
#include "tests/support/scripted_console.h"
#include "platform/dos_error.h"
#include "tests/support/installer_rig.h"
#include "tests/support/tree_lines.h"

namespace {

using namespace install;
namespace keys = platform::console::keys;
using test_support::InstallerRig;

// The profile leaves A: without a diskette and gives C: and D: a host folder each. KELV is made
// and entered before a test starts, because the save tests put BROLK.DBA into c/KELV and hand
// save_directory_database no path.
struct WalkRig : InstallerRig {
  explicit WalkRig(const std::string& profile = "display colour\ndiskette A: a\ninserted A: none\ndrive C: c\ndrive D: d\nstart C:\\\n")
      : InstallerRig(profile) {
    t.dir.folder("c/KELV");
    t.dos().change_directory("\\KELV");
  }
  // Copies just the trees into a fresh FactDb, so the text holds no dbw or critical facts that the
  // rig or a dialog has put into the session's database.
  std::string trees_text() {
    FactDb only;
    only.trees = s.db.trees;
    return dirload::write_facts(only);
  }
};

// The trees from the first down its first children: how many there are.
std::size_t first_branch(const Trees& trees) {
  Trees::Reader r(trees);
  std::size_t levels = 0;
  while (r.next() == Trees::Reader::Step::begin) ++levels;
  return levels;
}

TEST(FactFile, ThePartsSampleByteForByte) {
  FactDb db;
  // store_first puts a fact ahead of the earlier ones of its kind, so windows stored as 1 to 5 are
  // written as 5 to 1.
  for (const Dbw& d : {Dbw{1, 113, 113}, Dbw{2, 113, 113}, Dbw{3, 95, 7}, Dbw{4, 23, 23}, Dbw{5, 23, 23}})
    store_first(db.dbw, d);
  Trees trees;
  // A tree begun while another is open becomes its child. B is ended before A is begun, which
  // makes them siblings; the last end_tree closes C:\. The level is stored as given and not worked
  // out from the nesting: A carries 3 although it lies as deep as B with 2.
  trees.begin_tree("C:\\", 1, "C:\\");
  trees.begin_tree("B", 2, "C:\\B");
  trees.end_tree();
  trees.begin_tree("A", 3, "C:\\A");
  trees.end_tree();
  trees.end_tree();
  store_first(db.trees, std::move(trees));
  const std::string expected_text =
      "dbw(5,23,23)\r\ndbw(4,23,23)\r\ndbw(3,95,7)\r\ndbw(2,113,113)\r\ndbw(1,113,113)\r\n"
      "trees([tree(\"C:\\\\\",1,\"C:\\\\\",[tree(\"B\",2,\"C:\\\\B\",[]),tree(\"A\",3,\"C:\\\\A\",[])])])\r\n";
  EXPECT_EQ(dirload::write_facts(db), expected_text);
  FactDb back;
  // Reading keeps the order of the text. If it used the front insertion of store_first, the five
  // dbw facts would come back as 1 to 5 and differ from db.
  dirload::read_facts(expected_text, back);
  EXPECT_EQ(back.dbw, db.dbw);
  EXPECT_EQ(back.trees, db.trees);
}

// Trees held packed come back as they were written, whatever their names, levels and
// paths: names of every length around the long form, levels that do not follow or
// wrap, paths that are not the parent's and the name, several trees in a list, an
// empty list. Equal trees are equal whether read, copied or copied half built.
TEST(FactFile, OddTreesComeBackByteForByte) {
  const std::string n28(28, 'N'), n29(29, 'O'), n30(30, 'R'), n200(200, 'P'), n300(300, 'Q');
  // In the third text W follows level 32767 with -32768, which is 32767 + 1 wrapped to 16 bits,
  // and X goes on with -32767. Y repeats the path of W instead of ending in its own name, and Z
  // has a path with no drive at all. Neither level nor path can be derived from the parent there,
  // so both must survive as stored.
  const std::string lines[] = {
      "trees([])\r\n",
      "trees([tree(\"C:\\\\\",1,\"C:\\\\\",[])])\r\n",
      "trees([tree(\"C:\\\\\",32767,\"C:\\\\\",[tree(\"W\",-32768,\"C:\\\\W\",[tree(\"X\",-32767,\"C:\\\\W\\\\X\",[])]),"
      "tree(\"Y\",5,\"C:\\\\W\",[]),tree(\"Z\",6,\"elsewhere\",[tree(\"A\",6,\"elsewhere\\\\A\",[])])]),"
      "tree(\"D:\\\\\",7,\"D:\\\\\",[]),tree(\"\",8,\"\",[tree(\"\",9,\"\\\\\",[])])])\r\n",
      "trees([tree(\"" + n28 + "\",2,\"C:\\\\" + n28 + "\",[tree(\"" + n29 + "\",3,\"C:\\\\" + n28 + "\\\\" + n29 +
          "\",[tree(\"" + n200 + "\",4,\"\\\"q\\\"\\n\",[tree(\"" + n300 + "\",0,\"" + n300 + "\",[])])])]),"
          "tree(\"" + n30 + "\",1,\"X\\\\" + n30 + "\",[])])\r\n",
  };
  for (const std::string& line : lines) {
    FactDb db;
    // The same line twice gives two facts of one kind that were built separately, so the
    // comparison of trees[0] with trees[1] is between two separate builds and not between a value
    // and itself.
    dirload::read_facts(line + line, db);
    EXPECT_EQ(dirload::write_facts(db), line + line);
    ASSERT_EQ(db.trees.size(), 2u);
    EXPECT_EQ(db.trees[0], db.trees[1]) << line;
    const Trees copy = db.trees[0];
    EXPECT_EQ(copy, db.trees[0]) << line;
  }
  Trees whole, half;
  for (Trees* t : {&whole, &half}) {
    t->begin_tree("C:\\", 1, "C:\\");
    t->begin_tree("A", 2, "C:\\A");
  }
  Trees copied = half;
  for (Trees* t : {&whole, &copied}) {
    t->end_tree();
    t->end_tree();
  }
  EXPECT_EQ(copied, whole);
  // half still lacks its two ends. It would compare equal here if closing the copy had also closed
  // the trees it was copied from.
  EXPECT_FALSE(copied == half);
}

// The facts are stored as temp_files, language, learn_mode, critical and come out as critical,
// language, learn_mode, temp_files: the writer goes by kind, not by the time of storing. A line
// feed inside a string must be written as backslash and n, since the end of a line ends the fact.
TEST(FactFile, StringEscapesAndKindOrder) {
  FactDb db;
  store_first(db.temp_files, std::string("T"));
  store_first(db.language, std::string("say \"hi\"\nback\\slash"));
  store_first(db.learn_mode, int16_t{-3});
  store_first(db.critical, Critical{0});
  const std::string text = dirload::write_facts(db);
  EXPECT_EQ(text, "critical(0)\r\nlanguage(\"say \\\"hi\\\"\\nback\\\\slash\")\r\nlearn_mode(-3)\r\ntemp_files(\"T\")\r\n");
  FactDb back;
  dirload::read_facts(text, back);
  EXPECT_EQ(back.language.front(), "say \"hi\"\nback\\slash");
}

TEST(FactFile, MalformedLinesAreNamedAndNothingIsStored) {
  const std::pair<std::string, std::string> cases[] = {
      {"dbw(1,2,3)\r\nwizard(1)\r\n", "brolk.dba line 2: unknown kind"},
      {"dbw(1,2)\r\n", "brolk.dba line 1:"},
      {"language(\"open\r\n", "brolk.dba line 1: unterminated string"},
      {"expand_it(70000)\r\n", "brolk.dba line 1: expected a 16-bit integer"},
      {"trees([tree(\"C:\\\\\",1,\"C:\\\\\",[]))\r\n", "brolk.dba line 1:"},
      {"dbw(1,2,3) extra\r\n", "brolk.dba line 1: unexpected text"},
      {"subdirect(\"A\",\"\")\r\n", "brolk.dba line 1: unknown kind"},
      {"trees(" + std::string(20000, '[') + "\r\n", "brolk.dba line 1:"},
  };
  for (const auto& [text, message] : cases) {
    FactDb db;
    try {
      dirload::read_facts(text, db);
      ADD_FAILURE() << "accepted: " << text.substr(0, 40);
    } catch (const dirload::FactFileError& e) {
      // rfind with position 0 can match at the very start or not at all, so this tests that the
      // message begins with the expected text.
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
    EXPECT_TRUE(db.dbw.empty());
  }
}

TEST(FactFile, ATenMegabyteLineIsReadInOnePiece) {
  const std::string big = "language(\"" + std::string(10 << 20, 'x') + "\")\r\n";
  FactDb db;
  dirload::read_facts(big, db);
  EXPECT_EQ(db.language.front().size(), std::size_t{10} << 20);
}

// Nested trees of the given depth in their saved text form, one line.
std::string deep_trees_line(int depth) {
  std::string line = "trees([";
  // Levels are 16-bit integers, so the running number starts again at 0 after 29999; without the
  // remainder, a depth of 200,000 would be refused as out of range.
  for (int i = 0; i < depth; ++i) line += "tree(\"D\"," + std::to_string(i % 30000) + ",\"C:\\\\D\",[";
  // This bracket closes the innermost, empty list. Each ")]" after it closes one tree and the list
  // that holds it, the last one the outer list. Depth 1 gives trees([tree("D",0,"C:\\D",[])]).
  line += "]";
  for (int i = 0; i < depth; ++i) line += ")]";
  return line + ")\r\n";
}

// Runs f on a thread with a small stack: deep recursion there overflows at once.
template <class F>
void on_small_stack(F f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KB are 262,144 bytes, little more than one byte per level at 200,000 levels, so a reader,
  // writer or destructor that recurses once per level cannot get through.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create takes, so f
  // travels through the void pointer. f lives in this call's frame; the join before the return
  // keeps it alive as long as the thread uses it.
  auto run = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  // ASSERT_EQ returns from this function alone, not from the test. A caller whose thread did not
  // start finds its results unset and fails in its own checks.
  ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(FactFile, TenThousandLevelsAreReadWrittenAndFreedOnASmallStack) {
  for (int depth : {9999, 10000, 200000}) {
    const std::string text = deep_trees_line(depth);
    std::string written;
    std::size_t levels = 0;
    on_small_stack([&] {
      // The database is local to the lambda so that its destructor also runs on the small stack;
      // freeing nested trees could recurse just as reading them could. Results leave through the
      // captured levels and written.
      FactDb db;
      dirload::read_facts(text, db);
      levels = first_branch(db.trees.front());
      written = dirload::write_facts(db);
    });
    EXPECT_EQ(levels, static_cast<std::size_t>(depth));
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts on a mismatch, and at
    // 200,000 levels they run to several megabytes.
    EXPECT_TRUE(written == text) << "depth " << depth;
  }
}

// A save hands the text on in bounded pieces that make up the text exactly.
TEST(FactFile, TheTextInPiecesIsTheWholeText) {
  FactDb db;
  // 20,000 levels make a trees line of about 500,000 characters. With pieces below 131,072 bytes
  // that one fact cannot go out whole: it has to be split in the middle.
  dirload::read_facts("language(\"en\")\r\n" + deep_trees_line(20000) + "temp_files(\"A\")\r\n", db);
  std::string joined;
  std::size_t pieces = 0, largest = 0;
  dirload::write_facts_in_pieces(db, [&](std::string_view piece) {
    // A string_view owns nothing, so the characters are copied into joined while the callback
    // runs.
    joined += piece;
    ++pieces;
    largest = std::max(largest, piece.size());
  });
  EXPECT_TRUE(joined == dirload::write_facts(db));
  EXPECT_GT(pieces, 5u);
  EXPECT_LT(largest, std::size_t{128} << 10);
}

TEST(FactFile, DosEndOfFileMarksAtTheEndAreTheEnd) {
  // The literal is split after \x1a because b is a hex digit and would otherwise be read as part
  // of the escape. The mark inside the quotes is data and must not end the text.
  const std::string facts = "language(\"a\x1a" "b\")\r\nexpand_it(1)\r\n";
  for (const std::string& tail : {std::string("\x1a"), std::string("\x1a\x1a\x1a"), std::string()}) {
    FactDb db;
    dirload::read_facts(facts + tail, db);
    EXPECT_EQ(dirload::write_facts(db), facts);  // the mark inside the string stays
  }
  FactDb db;
  dirload::read_facts("expand_it(1)\x1a", db);  // a last line without CR LF, then the mark
  EXPECT_EQ(db.expand_it.front(), 1);
  // A mark followed by more text is an error, so facts behind a stray mark are reported and not
  // dropped silently.
  EXPECT_THROW(dirload::read_facts("expand_it(1)\r\n\x1a" "dbw(1,2,3)\r\n", db), dirload::FactFileError);
}

TEST(DriveChoice, ReverseOfTheSelectionAndTheScreen) {
  WalkRig rig;
  std::string screen;
  // The keys are queued before choose_drives is called, since that call uses them up before it
  // returns. The action stands first, so it copies the screen while the list is open and nothing
  // is marked yet. The bar starts on A:, so one step down reaches C: and a second one D:.
  rig.keys().action([&] { screen = rig.text(); })
      .key(keys::down).key(keys::enter)    // C:
      .key(keys::down).key(keys::enter)    // D:
      .key(keys::f10);
  const auto drives = dirload::choose_drives(rig.s, {"A:", "C:", "D:"});
  EXPECT_EQ(drives, (std::vector<std::string>{"C:\\", "D:\\"}));  // the list returns D: first; reversed
  EXPECT_NE(screen.find("each drive. Use the arrow keys (↑,↓) to move the"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│               (any diskette will do!) into each"), std::string::npos) << screen;
  EXPECT_NE(screen.find("┌──Drives──┐"), std::string::npos) << screen;
}

// F10 without an Enter before it marks nothing, not even the drive under the bar. The explaining
// text is still on the screen after the call returns.
TEST(DriveChoice, NothingMarkedGivesTheEmptyListAndKeepsTheText) {
  WalkRig rig;
  rig.keys().key(keys::f10);
  EXPECT_TRUE(dirload::choose_drives(rig.s, {"A:", "C:"}).empty());
  EXPECT_NE(rig.text().find("Kelvo needs to know what directories you have on"), std::string::npos);
}

TEST(Walk, TheSampleTreeAndXInsideB) {
  WalkRig rig;
  rig.t.dir.folder("d/A");
  rig.t.dir.folder("d/B");
  // B is written ahead of A although A was made first, and both have level 2 or 3 by the order in
  // which they were entered.
  dirload::load_one_drive(rig.s, "D:\\", 0x78);
  EXPECT_EQ(rig.trees_text(),
            "trees([tree(\"D:\\\\\",1,\"D:\\\\\",[tree(\"B\",2,\"D:\\\\B\",[]),tree(\"A\",3,\"D:\\\\A\",[])])])\r\n");
  rig.t.dir.folder("d/B/X");
  dirload::load_one_drive(rig.s, "D:\\", 0x78);  // the drive loaded again replaces its tree
  // A is entered after the walk came back from B's subtree: the level of X's listing.
  EXPECT_EQ(rig.trees_text(),
            "trees([tree(\"D:\\\\\",1,\"D:\\\\\",[tree(\"B\",2,\"D:\\\\B\",[tree(\"X\",3,\"D:\\\\B\\\\X\",[])]),"
            "tree(\"A\",4,\"D:\\\\A\",[])])])\r\n");
}

TEST(Walk, RootWithoutSubdirectoriesAndFlaggedDirectoriesLeftOut) {
  WalkRig rig;
  rig.t.dir.file("d/FILE.TXT", "not a directory");
  for (const char* d : {"d/HIDDEN/BELOW", "d/RDONLY", "d/ARCHIVE"}) rig.t.dir.folder(d);
  // A directory with one of these attributes set is passed over with all that lies beneath it, so
  // BELOW is missing too although it carries no flag itself. FILE.TXT is there to show that plain
  // files make no tree.
  rig.t.dos().set_file_attributes("D:\\HIDDEN", platform::file_attr::hidden);
  rig.t.dos().set_file_attributes("D:\\RDONLY", platform::file_attr::read_only);
  rig.t.dos().set_file_attributes("D:\\ARCHIVE", platform::file_attr::archive);
  dirload::load_one_drive(rig.s, "D:\\", 0x78);
  EXPECT_EQ(rig.trees_text(), "trees([tree(\"D:\\\\\",1,\"D:\\\\\",[])])\r\n");
}

TEST(Walk, NamesBeyondAsciiAndHostNamesThatAreNoDosNames) {
  WalkRig rig;
  // The host name is UTF-8 and the DOS name one byte per letter: C3h BCh becomes 9Ah, the capital.
  // The literals are split because the b and B that follow are hex digits.
  rig.t.dir.folder("d/\xC3\xBC" "ber");   // ü: 81h, upper 9Ah
  rig.t.dir.folder("d/a long folder name");  // hidden from DOS
  dirload::load_one_drive(rig.s, "D:\\", 0x78);
  EXPECT_EQ(rig.trees_text(), "trees([tree(\"D:\\\\\",1,\"D:\\\\\",[tree(\"\x9A" "BER\",2,\"D:\\\\\x9A" "BER\",[])])])\r\n");
}

// The subfolders prove that a recorded name can be used to enter the directory again: an X appears
// under its parent only if the walk got in by that name. FROM_A and ASCII tell \x83 1 and A1
// apart; an accent folded to the plain letter would lead into the wrong one.
TEST(Walk, AccentedNamesAreRecordedAsDosListsThemAndEnteredAgain) {
  WalkRig rig;
  // música, crème, ¢1 and â1 have no capital in the code page: DOS keeps them as they are.
  for (const char* d : {"d/m\xC3\xBAsica/X", "d/cr\xC3\xA8me/X", "d/\xC2\xA2" "1/X", "d/\xC3\xA2" "1/FROM_A", "d/A1/ASCII",
                        "d/\xC3\xA9t\xC3\xA9/X"})
    rig.t.dir.folder(d);
  dirload::load_one_drive(rig.s, "D:\\", 0x78);
  // é has a capital (90h); the listed names are the names the PC finds.
  EXPECT_EQ(test_support::tree_lines(rig.s.db), (std::vector<std::string>{
                                        "D:\\: \x9B" "1 \x90T\x90 \x83" "1 M\xA3SICA CR\x8AME A1",
                                        "D:\\A1: ASCII", "D:\\A1\\ASCII:", "D:\\CR\x8AME: X", "D:\\CR\x8AME\\X:",
                                        "D:\\M\xA3SICA: X", "D:\\M\xA3SICA\\X:", "D:\\\x83" "1: FROM_A",
                                        "D:\\\x83" "1\\FROM_A:", "D:\\\x90T\x90: X", "D:\\\x90T\x90\\X:",
                                        "D:\\\x9B" "1: X", "D:\\\x9B" "1\\X:"}));
}

TEST(Walk, ADirectoryThatCannotBeEnteredIsLeftOut) {
  WalkRig rig;
  // Seven levels of eight letters make a 62-character path; the eighth is listed but
  // cannot be entered (DOS keeps 63 characters at most). The walk goes on past it.
  std::string path = "d";
  // The loop nests AAAAAAAA to HHHHHHHH. Seven names and six separators are 7 * 8 + 6 = 62
  // characters, within the limit of 63; the eighth makes 8 * 8 + 7 = 71.
  for (char c = 'A'; c <= 'H'; ++c) path += "/" + std::string(8, c);
  rig.t.dir.folder(path);
  rig.t.dir.folder("d/ZZ");
  dirload::load_one_drive(rig.s, "D:\\", 0x78);
  const std::string text = rig.trees_text();
  EXPECT_NE(text.find("tree(\"GGGGGGGG\""), std::string::npos) << text;
  EXPECT_EQ(text.find("HHHHHHHH"), std::string::npos) << text;
  EXPECT_NE(text.find("tree(\"ZZ\",2,"), std::string::npos) << text;
}

TEST(Walk, DeepTreesNeitherCrashNorHang) {
  WalkRig rig;
  const int kDeep = 5000;
  // 5,000 levels, made folder by folder: the whole path is longer than the host allows.
  int fd = ::open((rig.t.dir.path() / "d").c_str(), O_RDONLY | O_DIRECTORY);
  // Each folder is made and opened relative to its parent's descriptor, so no long path is ever
  // passed to the host. If an open fails, next is -1 and the loop ends.
  for (int i = 0; i < kDeep && fd >= 0; ++i) {
    ::mkdirat(fd, "D", 0755);
    int next = ::openat(fd, "D", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
  dirload::load_one_drive(rig.s, "D:\\", 0x78);
  (void)!std::system(("rm -rf '" + (rig.t.dir.path() / "d" / "D").string() + "'").c_str());
  ASSERT_EQ(rig.s.db.trees.size(), 1u);
  // The root is taken off the count. 32 names of one letter and 31 separators are exactly 63
  // characters; a 33rd level would need 65.
  EXPECT_EQ(first_branch(rig.s.db.trees.front()) - 1, 32u) << "DOS keeps directory paths of 63 characters at most: 32 levels of D";
  EXPECT_FALSE(dirload::write_facts(rig.s.db).empty());
}

TEST(Load, TwoDrivesGiveTheLaterOneFirstAndAnEmptyDriveIsPassedOver) {
  WalkRig rig;
  rig.t.dir.folder("d/DATA");
  std::string progress;
  rig.keys()
      .key(keys::enter)                   // A: (no diskette)
      .key(keys::down).key(keys::enter)   // C:
      .key(keys::down).key(keys::enter)   // D:
      .key(keys::f10)
      .key(keys::enter)                   // the dialog for A:: stop what I am trying to do
      .action([&] { progress = rig.text(); });
  // Enter at the dialog takes its first line, the stop. That gives up A: alone: the load still
  // returns true and goes on to C: and D:.
  EXPECT_TRUE(dirload::load_directories(rig.s, "C:\\KELV", {"A:", "C:", "D:"}, 0x78));
  const std::string text = rig.trees_text();
  // The text before the first drive letter, from trees to the opening quote, is 13 characters
  // long. So the first D: in the text is the name of the first tree, which puts the drive loaded
  // last in front.
  EXPECT_EQ(text.find("D:\\\\"), text.find("trees([tree(\"D:") + 13) << text;
  EXPECT_LT(text.find("tree(\"D:"), text.find("tree(\"C:")) << text;
  EXPECT_EQ(text.find("A:"), std::string::npos);
  // Drive numbers count from 0 for A:, so 2 is C:. The directory comes without drive and leading
  // backslash.
  EXPECT_EQ(rig.t.dos().current_directory(2), "KELV");
  EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main);
}

TEST(Save, ReplacesTheSchemeDropsCriticalKeepsTheRestInOrder) {
  // Display 3 gets the scheme with 7,7 throughout, and 0 the one with different colours per
  // window. Both replace the single dbw(1,1,1) of the file.
  for (int display : {0, 3}) {
    WalkRig rig;
    rig.t.dir.file("c/KELV/BROLK.DBA",
                   "dbw(1,1,1)\r\ncritical(1)\r\nlanguage(\"English\")\r\nexpand_it(1)\r\nlearn_mode(0)\r\n"
                   "trees([tree(\"E:\\\\\",1,\"E:\\\\\",[])])\r\ntemp_files(\"C:\\\\TMP\")\r\n");
    Trees trees;
    trees.begin_tree("C:\\", 1, "C:\\");
    trees.end_tree();
    store_first(rig.s.db.trees, std::move(trees));
    dirload::save_directory_database(rig.s, display);
    const std::string scheme = display == 3
        ? "dbw(5,7,7)\r\ndbw(4,7,7)\r\ndbw(3,7,7)\r\ndbw(2,7,7)\r\ndbw(1,7,7)\r\n"
        : "dbw(5,23,23)\r\ndbw(4,23,23)\r\ndbw(3,95,7)\r\ndbw(2,113,113)\r\ndbw(1,113,113)\r\n";
    EXPECT_EQ(test_support::read_host_file(rig.t.dir.path() / "c/KELV/BROLK.DBA"),
              scheme + "language(\"English\")\r\nexpand_it(1)\r\nlearn_mode(0)\r\n"
                       "trees([tree(\"C:\\\\\",1,\"C:\\\\\",[])])\r\ntrees([tree(\"E:\\\\\",1,\"E:\\\\\",[])])\r\n"
                       "temp_files(\"C:\\\\TMP\")\r\n");
    EXPECT_TRUE(rig.s.db.critical.empty());
  }
}

TEST(Save, AMalformedFileStopsWithItsLineAndStaysAsItWas) {
  WalkRig rig;
  const std::string shipped = "dbw(1,1,1)\r\nnonsense\r\n";
  rig.t.dir.file("c/KELV/BROLK.DBA", shipped);
  try {
    dirload::save_directory_database(rig.s, 0);
    ADD_FAILURE();
  } catch (const dirload::FactFileError& e) {
    EXPECT_NE(std::string(e.what()).find("brolk.dba line 2"), std::string::npos) << e.what();
  }
  EXPECT_EQ(test_support::read_host_file(rig.t.dir.path() / "c/KELV/BROLK.DBA"), shipped);
  // This rig has the KELV folder but no BROLK.DBA in it. That is reported as a DOS error, not as a
  // malformed file.
  WalkRig missing;
  EXPECT_THROW(dirload::save_directory_database(missing.s, 0), platform::DosError);
}

// A save that cannot be written leaves the shipped brolk.dba byte for byte and no work
// file, and says what failed on which file.
TEST(Save, AFailedWriteLeavesTheShippedFileAndNoWorkFile) {
  const std::string shipped = "language(\"English\")\r\nexpand_it(1)\r\nlearn_mode(0)\r\ntemp_files(\"C:\\\\TMP\")\r\n";
  struct Case {
    // Put straight behind "drive C: c" in the profile, hence the leading blank.
    const char* c_options;
    bool read_only;
    const char* report;
  } const cases[] = {
      {" free=100", false, "cannot write C:\\KELV\\BROLK.DBA: the disk is full (DOS error 39)"},
      {"", true, "cannot write C:\\KELV\\BROLK.DBA: access denied (DOS error 5)"},
  };
  for (const Case& c : cases) {
    WalkRig rig(std::string("display colour\ndrive C: c") + c.c_options + "\nstart C:\\\n");
    const auto file = rig.t.dir.file("c/KELV/BROLK.DBA", shipped);
    if (c.read_only) ::chmod(file.c_str(), 0444);
    Trees trees;
    trees.begin_tree("C:\\", 1, "C:\\");
    // The long name makes the new text more than 300 characters longer than the shipped facts, so
    // the save needs more room than before.
    trees.begin_tree(std::string(300, 'X'), 2, "C:\\X");
    trees.end_tree();
    trees.end_tree();
    store_first(rig.s.db.trees, std::move(trees));
    try {
      dirload::save_directory_database(rig.s, 0);
      ADD_FAILURE() << c.report;
    } catch (const platform::DosError& e) {
      EXPECT_EQ(std::string(e.what()), c.report);
    }
    EXPECT_EQ(test_support::read_host_file(file), shipped) << c.report;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) names.push_back(e.path().filename());
    // The listing is taken after the exception has been caught, so a work file that the failed
    // save left in KELV would show up as a second name.
    EXPECT_EQ(names, std::vector<std::string>{"BROLK.DBA"}) << c.report;
  }
}

}  // namespace
