#pragma once
// The files the PC made under a name and has not yet renamed or deleted: work files
// on their way into place (no program here keeps a file under the name it made it
// with). They are registered with the endings, so that an ending by a signal removes
// them, and written down in a record in the host's temporary folder that the PC holds
// locked while it runs, so that the next start removes what a kill -9 left. A file
// made on a FAT image is written down by the image and its directory entry; the
// record then outlives an ending by a signal too (no handler can change an image),
// and the next start that can hold the image removes the file from it.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/pc/volume/host_fs.h"
#include "platform/pc/volume/made_files_book.h"

namespace platform::pc {

class MadeFiles final : public MadeFilesBook {
 public:
  explicit MadeFiles(std::filesystem::path record_folder) : record_folder_(std::move(record_folder)) {}
  // A normal ending: the files stay (their programs saw to them), the record goes.
  ~MadeFiles() override;
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;

  void add(const std::string& host_path, const struct stat& st) override;
  // The name no longer holds the file made under it (renamed, replaced or deleted).
  void forget(const std::string& host_path) override;
  // The same for a file made on an image: the image's host path and stat, whether it
  // is a hard disk's, the file's DOS path below the root and where its entry lies.
  void add_on_image(const std::string& image, const struct stat& image_st, bool hard_disk,
                    const std::string& dos_path, uint64_t entry_offset) override;
  void forget_on_image(const std::string& image, const std::string& dos_path) override;

  // Removes, for every record whose PC no longer runs, the files it names that are
  // still the very files made, and then the record. Records of other users are not read.
  static void remove_left_by_killed(const std::filesystem::path& record_folder);
  // The same in every place a record may be kept (a gone PC's TMPDIR may have been unusable).
  static void remove_left_by_killed();

 private:
  void open_record();
  void write_record();

  std::filesystem::path record_folder_;
  struct OnImage {
    FileId image;
    bool hard_disk = false;
    uint64_t entry_offset = 0;
  };
  std::map<std::string, FileId> files_;
  std::map<std::pair<std::string, std::string>, OnImage> on_images_;  // (image, DOS path)
  int record_fd_ = -1;  // made at the first file, locked for the PC's life
  unsigned record_forks_ = 0;     // the process's forks when it was made: a forked copy makes its own
  std::size_t record_bytes_ = 0;  // the record file's length: a shorter record leaves its tail
  bool record_in_endings_ = false;  // an ending by a signal removes it
  std::string record_path_;
};

// The places for the PC's temporary folders and records, in the order they are tried:
// TMPDIR, XDG_RUNTIME_DIR, /tmp, /var/tmp, /dev/shm.
std::vector<std::filesystem::path> temporary_places();
// Where the records are kept: the first of those that is a folder the PC may write in
// (as drive Z:'s folder is made in the first that works).
std::filesystem::path made_files_record_folder();

}  // namespace platform::pc
