// Fuzz target: arbitrary bytes as a FAT image, mounted as the PC mounts a drive's
// image and put through DOS calls: every directory listed, every file read, then a
// few writes (create, write, directory, rename, delete). Mounting refuses with
// VolumeFault, a call fails with DosError or VolumeFault; anything else (a crash, a
// hang, another exception, a read outside the image the sanitizers see) is a
// finding. After the writes the image must mount again: what the PC writes keeps a
// sound volume, whatever it started from.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/pc/fat/fat_volume.h"

namespace fs = std::filesystem;
using platform::pc::DosPath;
using platform::pc::VolumeFault;
using platform::pc::fat::FatVolume;

namespace {

#define require(condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition), std::abort()))

// The image lives in memory (memfd), opened by its /proc path as the PC opens a file:
// nothing is left behind however libFuzzer ends.
struct WorkFile {
  int fd = -1;
  fs::path path;
  WorkFile() {
    fd = ::memfd_create("kelvo-fuzz-fat", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void fill(const uint8_t* data, size_t size, size_t padded) const {
    if (::ftruncate(fd, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    if (padded > size && ::ftruncate(fd, static_cast<off_t>(padded)) != 0) std::abort();
  }
};

template <class F>
void call(F f) {
  try {
    f();
  } catch (const platform::DosError&) {
  } catch (const VolumeFault&) {
  }
}

void walk(FatVolume& v, const DosPath& dir, int depth, int& budget) {
  std::vector<platform::FindEntry> entries;
  call([&] { entries = v.list(dir, "*.*"); });
  for (const auto& e : entries) {
    if (--budget < 0) return;
    if (e.name == "." || e.name == "..") continue;
    DosPath path = dir;
    path.push_back(e.name);
    if (e.attr & platform::file_attr::directory) {
      if (depth < 8) walk(v, path, depth + 1, budget);
      continue;
    }
    call([&] {
      auto f = v.open(path, platform::Access::read);
      std::vector<uint8_t> buf(4096);
      std::size_t total = 0;
      for (std::size_t n; (n = f->read(buf)) > 0;) total += n;
      require(total == e.size);
    });
  }
}

void write_some(FatVolume& v, const DosPath& first_file) {
  const std::vector<uint8_t> data(3000, 0x5A);
  call([&] {
    auto f = v.create({"FUZZ.TXT"}, 0);
    f->write(data);
    f->close();
  });
  call([&] { v.make_directory({"FZDIR"}); });
  call([&] {
    auto f = v.create({"FZDIR", "A"}, 0);
    f->write(std::span(data).first(100));
    f->close();
  });
  call([&] { v.rename({"FUZZ.TXT"}, {"FZDIR", "B.TXT"}); });
  if (!first_file.empty()) {
    call([&] {
      auto f = v.open(first_file, platform::Access::read_write);
      f->seek(0, platform::SeekFrom::end);
      f->write(data);
      f->close();
    });
    call([&] { v.delete_file(first_file); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const WorkFile work;
  // The input is the image's start; byte 509 (boot code, unused) chooses a hard disk
  // (bit 0) and whether the image is padded with zeros to 320 KB (bit 1) or stays cut.
  const uint8_t mode = size > 509 ? data[509] : 0;
  work.fill(data, size, (mode & 2) ? 320 * 1024 : 0);
  const bool hard_disk = mode & 1;
  try {
    FatVolume v(work.path, false, hard_disk);
    int budget = 2000;
    walk(v, {}, 0, budget);
    DosPath first_file;
    call([&] {
      for (const auto& e : v.list({}, "*.*"))
        if (!(e.attr & platform::file_attr::directory) && !(e.attr & platform::file_attr::read_only)) {
          first_file = {e.name};
          break;
        }
    });
    write_some(v, first_file);
  } catch (const VolumeFault&) {
    return 0;
  } catch (const std::runtime_error&) {
    return 0;  // the file could not be opened
  }
  // What the PC wrote leaves a volume that passes the whole check again.
  try {
    FatVolume again(work.path, false, hard_disk);
    int budget = 2000;
    walk(again, {}, 0, budget);
  } catch (const VolumeFault& f) {
    std::fprintf(stderr, "the volume does not mount after the writes: %s\n", f.what());
    std::abort();
  }
  return 0;
}
