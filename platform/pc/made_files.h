#pragma once
// The files the PC made under a name and has not yet renamed or deleted: work files
// on their way into place (no program here keeps a file under the name it made it
// with). They are registered with the endings, so that an ending by a signal removes
// them, and written down in a record in the host's temporary folder that the PC holds
// locked while it runs, so that the next start removes what a kill -9 left.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/pc/host_fs.h"

namespace platform::pc {

class MadeFiles {
 public:
  explicit MadeFiles(std::filesystem::path record_folder) : record_folder_(std::move(record_folder)) {}
  // A normal ending: the files stay (their programs saw to them), the record goes.
  ~MadeFiles();
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;

  void add(const std::string& host_path, const struct stat& st);
  // The name no longer holds the file made under it (renamed, replaced or deleted).
  void forget(const std::string& host_path);

  // Removes, for every record whose PC no longer runs, the files it names that are
  // still the very files made, and then the record. Records of other users are not read.
  static void remove_left_by_killed(const std::filesystem::path& record_folder);

 private:
  void open_record();
  void write_record();

  std::filesystem::path record_folder_;
  std::map<std::string, FileId> files_;
  int record_fd_ = -1;  // made at the first file, locked for the PC's life
  unsigned record_forks_ = 0;     // the process's forks when it was made: a forked copy makes its own
  std::size_t record_bytes_ = 0;  // the record file's length: a shorter record leaves its tail
  std::string record_path_;
};

// Where the records are kept: TMPDIR, else /tmp.
std::filesystem::path made_files_record_folder();

}  // namespace platform::pc
