#pragma once
// Where a volume writes down the files it made under a name and has not yet renamed,
// replaced or deleted (the PC's made-files record, which removes them after an ending
// on the way): a host file by its path and stat, a file in an image by the image and
// the file's directory entry.
#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace platform::pc {

class MadeFilesBook {
 public:
  virtual ~MadeFilesBook() = default;
  virtual void add(const std::string& host_path, const struct stat& st) = 0;
  // The name no longer holds the file made under it (renamed, replaced or deleted).
  virtual void forget(const std::string& host_path) = 0;
  // The image's host path and stat, whether it is a hard disk's, the file's DOS path
  // below the root and where its entry lies.
  virtual void add_on_image(const std::string& image, const struct stat& image_st, bool hard_disk,
                            const std::string& dos_path, uint64_t entry_offset) = 0;
  virtual void forget_on_image(const std::string& image, const std::string& dos_path) = 0;
};

}  // namespace platform::pc
