// The check a volume passes before it is used: every entry of every directory, each
// chain followed once (so the work is bounded by the volume's clusters), no cluster
// owned twice, no size beyond its chain, no directory within itself.
#include <vector>

#include "platform/pc/fat/fat_volume.h"

namespace platform::pc::fat {
namespace {

[[noreturn]] void damaged(const std::string& what) { throw VolumeFault(fault_code::general_failure, true, what); }

std::string shown(const std::string& dir, const std::array<uint8_t, 11>& name) {
  const auto dos = dos_name_of(name);
  return dir + "\\" + (dos ? *dos : label_of(name));
}

}  // namespace

// Walks the tree with a stack of its own rather than by recursion, so deep nesting costs no call
// stack. The first fault ends the walk with an exception; a normal return means that the whole
// tree passed.
void FatVolume::check_volume() {
  // Indexed by cluster number: 0 while nothing owns the cluster, 1 for a file, 2 for a directory.
  std::vector<uint8_t> owned(g_.last_cluster() + 1);
  struct Pending {
    uint32_t cluster;
    std::string path;
  };
  std::vector<Pending> dirs{{0, ""}};
  label_ = g_.boot_label;
  bool root_label = false;
  if (first_cluster(0) != 0) {  // a FAT32 root is a chain that no entry names
    try {
      // Marked as a directory's, so that an entry leading back into the root is caught below.
      for (uint32_t c : fat_->chain(first_cluster(0))) owned[c] = 2;
    } catch (const VolumeFault& f) {
      damaged(std::string("the directory \\: ") + f.what());
    }
  }
  while (!dirs.empty()) {
    const Pending dir = dirs.back();
    dirs.pop_back();
    Slots slots;
    try {
      slots = read_dir(dir.cluster);
    } catch (const VolumeFault& f) {
      damaged("the directory " + (dir.path.empty() ? std::string("\\") : dir.path) + ": " + f.what());
    }
    for (const Slot& s : slots.slots) {
      const DirEntry& e = s.entry;
      if (e.is_end()) break;
      if (e.is_free() || e.is_long_name()) continue;
      if (e.is_label()) {
        // The first label entry of the root wins over the boot sector's label; later ones, and
        // those in other directories, are passed over.
        if (dir.cluster == 0 && !root_label) {
          label_ = label_of(e.name);
          root_label = true;
        }
        continue;
      }
      // These name the directory itself and its parent, whose clusters are owned already:
      // followed, they would make a sound subdirectory look damaged.
      if (e.is_dot() && dir.cluster != 0) continue;
      const std::string path = shown(dir.path, e.name);
      // An empty file owns no cluster, so 0 is right for a file of size 0 and is never followed as
      // a chain.
      if (e.cluster == 0) {
        if (e.is_directory()) damaged("the directory " + path + " has no cluster of its own");
        if (e.size != 0) damaged(path + " is larger (" + std::to_string(e.size) + " bytes) than its chain (none)");
        continue;
      }
      std::vector<uint32_t> chain;
      try {
        chain = fat_->chain(e.cluster);
      } catch (const VolumeFault& f) {
        damaged(path + ": " + f.what());
      }
      for (uint32_t c : chain) {
        if (owned[c] == 2 && e.is_directory())
          damaged("the directory " + path + " contains itself (cluster " + std::to_string(c) + ")");
        if (owned[c]) damaged(path + " is cross-linked with another entry at cluster " + std::to_string(c));
        owned[c] = e.is_directory() ? 2 : 1;
      }
      // With clusters of 2048 bytes a chain of 3 holds 6144 bytes: size 6144 passes, 6145 does
      // not. A chain longer than the size needs is let through.
      if (!e.is_directory() && e.size > chain.size() * g_.cluster_bytes())
        damaged(path + " is larger (" + std::to_string(e.size) + " bytes) than its chain (" +
                std::to_string(chain.size()) + " clusters)");
      if (e.is_directory()) dirs.push_back({e.cluster, path});
    }
  }
}

}  // namespace platform::pc::fat
