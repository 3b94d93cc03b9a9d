#pragma once
// A FAT12, FAT16 or FAT32 volume in an image file, with the DOS operations on top.
// Mounting checks the whole volume first: every chain of every entry (in range, no
// loop, no cluster shared by two entries, none free or bad on the way), every size
// against its chain, no directory inside itself, the image not cut short; a volume
// that fails is not used at all. The operations keep that true and order their
// writes so that a kill at any moment leaves at worst lost clusters: data first,
// then the FAT (copy 1, copy 2), then the directory entry; an entry goes before its
// clusters are freed. Before a directory sector or the FAT is written, the image is
// read again there: what another program wrote since fails the call instead of
// being overwritten; the next call made with no file open for writing reads the
// image afresh, so that it works from what the image holds.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "platform/pc/volume/drive_volume.h"
#include "platform/pc/fat/fat_directory.h"
#include "platform/pc/fat/fat_geometry.h"
#include "platform/pc/fat/fat_table.h"
#include "platform/pc/fat/image_file.h"

namespace platform::pc::fat {

class FatVolume final : public DriveVolume {
 public:
  // hard_disk: the image may hold a partition table (its first FAT partition is the
  // volume). Throws VolumeFault (general failure) saying what is wrong, or
  // std::runtime_error when the file cannot be opened.
  FatVolume(const std::filesystem::path& image, bool write_protected, bool hard_disk);
  ~FatVolume() override;
  // Where a kill left the FAT copies apart, the first is copied over the others, and a
  // FAT32 free count marked unknown is made true (the PC does it when it takes a
  // writable image for a drive).
  void mend_after_kill();

  bool read_only() const override { return image_.read_only(); }
  std::string label() const override { return label_; }
  const Geometry& geometry() const { return g_; }
  // Run before and after each write reaches the image file (test hooks).
  void before_image_write(std::function<void()> hook) { image_.before_write = std::move(hook); }
  void after_image_write(std::function<void()> hook) { image_.after_write = std::move(hook); }
  std::optional<FindEntry> lookup(const DosPath& path) override;
  std::optional<uint64_t> entry_offset(const DosPath& path) override;
  std::vector<FindEntry> list(const DosPath& directory, const std::string& pattern) override;
  std::shared_ptr<VolumeFile> open(const DosPath& path, Access access) override;
  std::shared_ptr<VolumeFile> create(const DosPath& path, uint8_t attr, bool only_new = false) override;
  std::optional<uint64_t> new_entry_offset(const DosPath& path) override;
  std::shared_ptr<VolumeFile> create_unnamed(const DosPath& path, uint8_t attr, bool replacing) override;
  void name_unnamed(VolumeFile& file, const DosPath& path, bool replacing) override;
  void delete_file(const DosPath& path) override;
  void rename(const DosPath& from, const DosPath& to) override;
  void replace(const DosPath& from, const DosPath& to) override;
  void flush() override;
  void make_directory(const DosPath& path) override;
  void remove_directory(const DosPath& path) override;
  void set_attributes(const DosPath& path, uint8_t attr) override;
  DiskFree free_space() override;

  // What an open file shares with every handle on it.
  struct Node {
    uint64_t entry_offset = 0;  // of its directory entry in the volume
    DirEntry entry;
    std::vector<uint32_t> clusters;
    bool unnamed = false;  // no entry names it yet: its clusters are chained, and lost at a kill
    bool lost = false;     // another program changed or removed it while it was open for reading
    int writers = 0;       // handles open on it for writing
  };

 private:
  friend class FatFile;
  struct Slot {
    uint64_t offset = 0;
    DirEntry entry;
  };
  struct Slots {
    std::vector<Slot> slots;             // up to the end mark, which is the last when there is one
    std::optional<uint64_t> after_end;   // the slot after the end mark, when the directory has one
  };
  struct Found {
    uint32_t dir = 0;  // the cluster of the directory holding it, 0 for the root
    std::size_t index = 0;
    Slots slots;
    const DirEntry& entry() const { return slots.slots[index].entry; }
    uint64_t offset() const { return slots.slots[index].offset; }
  };

  void check_volume();
  uint32_t first_cluster(uint32_t dir) const;  // of a directory (0: the root)
  void write_directory(uint64_t at, std::span<const uint8_t> bytes);
  uint64_t planned_slot(uint32_t dir, const Slots& slots) const;
  void drop_unnamed(Node& node);
  void image_changed();
  // At the start of each call: the image read afresh after another program changed it.
  void reread_if_changed();
  bool open_for_writing();
  bool still_there(Node& node);
  Slots read_dir(uint32_t cluster);
  std::optional<Found> find_in(uint32_t dir, const std::string& name);
  uint32_t directory_of(const DosPath& path, std::size_t parts);
  std::optional<Found> find_path(const DosPath& path);
  uint64_t free_slot(uint32_t dir, const Slots& slots);
  void write_entry(uint64_t slot, const DirEntry& e, const Slots& slots);
  // The made-files record: a file made under a name, and a name that no longer holds it.
  void made(const DosPath& path, uint64_t entry_offset);
  void made_gone(const DosPath& path);
  void write_entry(uint64_t slot, std::span<const uint8_t> bytes, const Slots& slots);
  void store_fields(uint64_t offset, const DirEntry& e);
  void erase(const Found& f, bool entry_too);
  void free_chain(uint32_t first);
  bool is_open(uint64_t entry_offset) const;
  std::shared_ptr<Node> node_of(const Found& f);
  void write_zeros(const std::vector<uint32_t>& clusters, uint64_t from, uint64_t to);
  void write_bytes(const std::vector<uint32_t>& clusters, uint64_t from, std::span<const uint8_t> data);
  void read_bytes(const std::vector<uint32_t>& clusters, uint64_t from, std::span<uint8_t> out);
  std::size_t write_file(Node& node, uint32_t pos, std::span<const uint8_t> data);

  std::filesystem::path path_;
  bool hard_disk_ = false;
  ImageFile image_;
  Geometry g_;
  std::unique_ptr<FatTable> fat_;
  std::string label_;
  std::map<uint64_t, std::weak_ptr<Node>> open_;
  std::vector<std::weak_ptr<Node>> unnamed_;  // files made with no entry, while open
  bool changed_ = false;  // another program wrote the image: it is read afresh when no file is open for writing
};

}  // namespace platform::pc::fat
