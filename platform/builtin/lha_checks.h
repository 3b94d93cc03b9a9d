#pragma once
// Three checks keep an archive's member inside its destination, each enough alone:
// the member's name (raw, and its parts as DOS takes them), the parts the paths are
// made of, and the DOS itself, which takes no name of dots alone but "." and "..".
// Both of LHA's own are on; tests turn them off to show that each check stands by
// itself.
namespace platform::builtin {

struct LhaNameChecks {
  bool names = true;  // the member's name, before anything is made
  bool parts = true;  // the parts of the paths, where they are made
};

LhaNameChecks& lha_name_checks();

}  // namespace platform::builtin
