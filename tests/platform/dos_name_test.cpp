/*
 * Checks the rules that tie DOS 8.3 names to host file names: which names are valid, which
 * wildcard patterns take them, how names convert each way between UTF-8 and code page 437, and how
 * paths split. The validity and wildcard tests walk tables, while the conversions and splits are
 * checked call by call.
 */
#include "platform/pc/volume/dos_name.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::pc;

TEST(DosName, ValidShortNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The literal "\x81" "BER" is in two pieces because B and E are hex digits and would otherwise
  // join the escape.
  const Case cases[] = {
      {"README", true},         {"readme", true},       {"INSTALL.EXE", true}, {"A.B", true},
      {"12345678.123", true},   {"$BYE$", true},        {"NOTE~1.TXT", true},  {"123456789", false},
      {"A.1234", false},        {"A.B.C", false},       {".PROFILE", false},   {"NAME.", false},
      {"", false},              {"TWO WORDS", false},   {"A+B", false},        {"A\"B", false},
      {"A\\B", false},          {"\x81" "BER", true},   {"A*", false},         {"A?", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_83(c.name), c.valid) << "name: " << c.name;
}

TEST(DosName, WildcardPatterns) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // A pattern without a dot asks for an empty extension, so "*" takes README but not README.TXT. A
  // "?" also matches past the end of the name: "A?" takes A and AB, but not ABC.
  const Case cases[] = {
      {"README", "*.*", true},        {"README", "*", true},          {"README.TXT", "*", false},
      {"INSTALL.EXE", "*.EXE", true}, {"install.exe", "INSTALL.EXE", true}, {"INSTALL.EXE", "INST*.*", true},
      {"INSTALL.EXE", "?NSTALL.EXE", true}, {"INSTALL.EXE", "*.COM", false}, {"GANTREX.EXE", "GANTREX.EXE", true},
      {".", "*.*", true},             {"..", "*.*", true},            {".", "A*.*", false},
      {"AB", "A?", true},             {"A", "A?", true},              {"ABC", "A?", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches_pattern(c.name, c.pattern), c.match) << c.name << " against " << c.pattern;
}

TEST(DosName, HostNamesBecomeUpperCaseOrStayHidden) {
  EXPECT_EQ(dos_name_of_host("readme"), "README");
  EXPECT_EQ(dos_name_of_host("Autoexec.Bat"), "AUTOEXEC.BAT");
  EXPECT_EQ(dos_name_of_host("\xC3\xBC" "ber"), "\x9A" "BER");  // ü is 81h in code page 437, Ü 9Ah
  // Nothing is shortened to fit: blanks, a second dot or an empty base give no DOS name at all.
  EXPECT_EQ(dos_name_of_host("a long name.txt"), std::nullopt);
  EXPECT_EQ(dos_name_of_host("archive.tar.gz"), std::nullopt);
  EXPECT_EQ(dos_name_of_host(".hidden"), std::nullopt);
  EXPECT_EQ(dos_name_of_host("\xE2\x82\xAC"), std::nullopt);  // the euro sign has no CP437 code
  // Longer spellings than UTF-8's own are no names: the DOS name made from them would
  // lead to another host name (")" or "A") than the one listed.
  for (const char* overlong : {"\xC0\xA9", "\xC1\x81", "\xE0\x81\x81", "\xF0\x80\x81\x81", "\xE0\x83\xBC" "ber"})
    EXPECT_EQ(dos_name_of_host(overlong), std::nullopt) << overlong;
  // C2h is the lowest lead byte valid UTF-8 uses, so refusing overlong forms must stop at C1h.
  EXPECT_EQ(dos_name_of_host("\xC2\xA0"), "\xFF");  // the shortest form of U+00A0 stands
  EXPECT_EQ(host_name_of_dos("autotemp.bat"), "AUTOTEMP.BAT");
}

TEST(DosName, SplitsAtEitherSlash) {
  EXPECT_EQ(split_dos_path("\\KELV\\SUB/X"), (std::vector<std::string>{"KELV", "SUB", "X"}));
  // The root has no components, not one empty one.
  EXPECT_TRUE(split_dos_path("\\").empty());
}

}  // namespace
