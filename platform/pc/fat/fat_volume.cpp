#include "platform/pc/fat/fat_volume.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <utility>

#include "platform/dos_error.h"
#include "platform/pc/volume/dos_name.h"
#include "platform/pc/volume/dos_stamp.h"

namespace platform::pc::fat {
namespace {

constexpr uint8_t attr_read_only = 0x01, attr_directory = 0x10, attr_archive = 0x20;
constexpr std::size_t most_slots = 65536;  // a directory holds at most this many entries

DosStamp now_stamp() { return dos_stamp_from_time(std::time(nullptr)); }

std::string joined_dos_path(const DosPath& parts) {
  std::string path;
  for (const auto& part : parts) path += (path.empty() ? "" : "\\") + part;
  return path;
}

FindEntry find_entry_of(const std::string& name, const DirEntry& e) {
  const bool dir = e.is_directory();
  return FindEntry{name, e.attr, dir ? 0 : e.size, DosStamp{e.date, e.time}};
}

}  // namespace

// An open file: a position over the node all handles on the file share.
class FatFile final : public VolumeFile {
 public:
  FatFile(FatVolume& volume, std::shared_ptr<FatVolume::Node> node, bool writable, DosPath made = {})
      : volume_(volume), node_(std::move(node)), writable_(writable), made_(std::move(made)) {
    if (writable_) ++node_->writers;
  }
  ~FatFile() override { let_go(); }
  FatFile(const FatFile&) = delete;
  FatFile& operator=(const FatFile&) = delete;

  std::size_t read(std::span<uint8_t> buffer) override {
    if (node_->lost) throw VolumeFault(fault_code::read_fault, false, "another program has changed the file");
    const uint32_t size = node_->entry.size;
    if (pos_ >= size) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), size - pos_));
    volume_.read_bytes(node_->clusters, pos_, buffer.first(n));
    pos_ += static_cast<uint32_t>(n);
    return n;
  }
  std::size_t write(std::span<const uint8_t> data) override {
    if (!writable_) throw DosError(dos_code::access_denied);
    const std::size_t n = volume_.write_file(*node_, pos_, data);
    pos_ += static_cast<uint32_t>(n);
    written_ = written_ || n > 0;
    return n;
  }
  uint32_t seek(int64_t offset, SeekFrom from) override {
    const int64_t base = from == SeekFrom::start ? 0 : from == SeekFrom::current ? int64_t{pos_} : int64_t{node_->entry.size};
    const int64_t at = base + offset;
    if (at < 0 || at > 0xFFFFFFFF) throw DosError(dos_code::access_denied);
    pos_ = static_cast<uint32_t>(at);
    return pos_;
  }
  DosStamp stamp() const override { return DosStamp{node_->entry.date, node_->entry.time}; }
  void set_stamp(DosStamp stamp) override {
    node_->entry.date = stamp.date;
    node_->entry.time = stamp.time;
    if (!node_->unnamed) volume_.store_fields(node_->entry_offset, node_->entry);
    stamped_ = true;
  }
  void close() override {
    let_go();
    if (node_->unnamed) return volume_.drop_unnamed(*node_);  // never named: it is gone
    if (written_ && !stamped_) set_stamp(now_stamp());
    // A file create made is whole once closed.
    if (!made_.empty()) volume_.made_gone(std::exchange(made_, {}));
  }
  const std::shared_ptr<FatVolume::Node>& node() const { return node_; }

 private:
  // The node counts the handles open for writing on it: the volume reads the image
  // afresh only with none.
  void let_go() {
    if (writable_ && !let_go_) --node_->writers;
    let_go_ = true;
  }

  FatVolume& volume_;
  std::shared_ptr<FatVolume::Node> node_;
  bool writable_ = false;
  uint32_t pos_ = 0;
  bool written_ = false, stamped_ = false, let_go_ = false;
  DosPath made_;
};

FatVolume::FatVolume(const std::filesystem::path& image, bool write_protected, bool hard_disk)
    : path_(image), hard_disk_(hard_disk), image_(image, write_protected) {
  std::string why;
  VolumePlace place{0, image_.file_bytes()};
  if (hard_disk) {
    const auto found = find_volume([&](uint64_t at) { return image_.read_head(at, 512); }, image_.file_bytes(), why);
    if (!found) throw VolumeFault(fault_code::general_failure, false, why);
    place = *found;
  }
  image_.set_window(place.offset, place.bytes);
  std::vector<uint8_t> boot(std::min<uint64_t>(image_.window_bytes(), 1024));
  image_.read(0, boot);
  const auto g = read_geometry(boot, image_.window_bytes(), why);
  if (!g) throw VolumeFault(fault_code::general_failure, false, why);
  g_ = *g;
  // A volume cut short would fail in the middle of some later call: it is no volume.
  if (image_.window_bytes() < g_.volume_bytes())
    throw VolumeFault(fault_code::general_failure, true,
                      place.offset + image_.window_bytes() >= image_.file_bytes()
                          ? "the image ends inside its data area (truncated)"
                          : "its volume is larger than its partition");
  image_.set_window(place.offset, g_.volume_bytes());
  fat_ = std::make_unique<FatTable>(image_, g_);
  check_volume();
  image_.on_changed = [this] { image_changed(); };
  fat_->on_changed = [this] { image_changed(); };
}

// Another program wrote the image: the call that found it fails, and the volume reads
// the image afresh at the start of a later call, once no file is open for writing
// (such a file holds a chain and an entry the volume cannot check).
void FatVolume::image_changed() { changed_ = true; }

bool FatVolume::open_for_writing() {
  const auto writing = [](const std::weak_ptr<Node>& n) {
    const auto node = n.lock();
    return node && node->writers > 0;
  };
  std::erase_if(unnamed_, [](const std::weak_ptr<Node>& n) { return n.expired(); });
  return std::any_of(unnamed_.begin(), unnamed_.end(), writing) ||
         std::any_of(open_.begin(), open_.end(), [&](const auto& e) { return writing(e.second); });
}

void FatVolume::reread_if_changed() {
  if (!changed_ || open_for_writing()) return;
  changed_ = false;
  fat_->reload();
  // A file open for reading keeps working where its entry is as it was (its chain is
  // read again); one the other program changed or removed fails its reads.
  for (auto it = open_.begin(); it != open_.end();) {
    const auto node = it->second.lock();
    if (node && !still_there(*node)) {
      node->lost = true;
      it = open_.erase(it);
    } else ++it;
  }
}

bool FatVolume::still_there(Node& node) {
  try {
    std::array<uint8_t, entry_bytes> bytes{};
    image_.read(node.entry_offset, bytes);
    DirEntry now = DirEntry::parse(bytes);
    if (g_.fat_bits != 32) now.cluster &= 0xFFFF;
    const DirEntry& was = node.entry;
    if (now.is_free() || now.is_end() || now.name != was.name || now.cluster != was.cluster || now.size != was.size ||
        now.date != was.date || now.time != was.time)
      return false;
    std::vector<uint32_t> clusters;
    if (now.cluster != 0) clusters = fat_->chain(now.cluster);
    if (now.size > clusters.size() * g_.cluster_bytes()) return false;
    node.clusters = std::move(clusters);
    return true;
  } catch (const VolumeFault&) {
    return false;
  }
}

FatVolume::~FatVolume() {
  try {
    fat_->settle();
  } catch (const std::exception&) {
  }
}

void FatVolume::mend_after_kill() { fat_->mend_after_kill(); }

uint32_t FatVolume::first_cluster(uint32_t dir) const { return dir == 0 && g_.fat_bits == 32 ? g_.root_cluster : dir; }

void FatVolume::write_directory(uint64_t at, std::span<const uint8_t> bytes) {
  image_.check_unchanged(at, bytes.size(), g_.bytes_per_sector);
  image_.write(at, bytes);
}

FatVolume::Slots FatVolume::read_dir(uint32_t cluster) {
  std::vector<std::pair<uint64_t, uint64_t>> runs;  // offset, bytes
  if (first_cluster(cluster) == 0) runs.emplace_back(g_.root_offset(), g_.root_bytes());
  else
    for (uint32_t c : fat_->chain(first_cluster(cluster))) runs.emplace_back(g_.cluster_offset(c), g_.cluster_bytes());
  Slots out;
  std::vector<uint8_t> bytes;
  for (const auto& [at, length] : runs) {
    bytes.resize(static_cast<std::size_t>(length));
    image_.read(at, bytes);
    for (std::size_t i = 0; i + entry_bytes <= bytes.size(); i += entry_bytes) {
      if (!out.slots.empty() && out.slots.back().entry.is_end()) {
        out.after_end = at + i;
        return out;
      }
      if (out.slots.size() >= most_slots) return out;
      DirEntry e = DirEntry::parse(std::span(bytes).subspan(i, entry_bytes));
      if (g_.fat_bits != 32) e.cluster &= 0xFFFF;
      out.slots.push_back({at + i, e});
    }
  }
  return out;
}

std::optional<FatVolume::Found> FatVolume::find_in(uint32_t dir, const std::string& name) {
  Found f;
  f.dir = dir;
  f.slots = read_dir(dir);
  for (std::size_t i = 0; i < f.slots.slots.size(); ++i) {
    const DirEntry& e = f.slots.slots[i].entry;
    if (e.is_end()) break;
    if (e.is_free() || e.is_long_name() || e.is_label() || e.is_dot()) continue;
    if (dos_name_of(e.name) == name) {
      f.index = i;
      return f;
    }
  }
  return std::nullopt;
}

uint32_t FatVolume::directory_of(const DosPath& path, std::size_t parts) {
  uint32_t dir = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    const auto f = find_in(dir, path[i]);
    if (!f || !f->entry().is_directory() || f->entry().cluster == 0) throw DosError(dos_code::path_not_found);
    dir = f->entry().cluster;
  }
  return dir;
}

std::optional<FatVolume::Found> FatVolume::find_path(const DosPath& path) {
  if (path.empty()) return std::nullopt;
  return find_in(directory_of(path, path.size() - 1), path.back());
}

std::optional<FindEntry> FatVolume::lookup(const DosPath& path) {
  reread_if_changed();
  if (path.empty()) return FindEntry{"", attr_directory, 0, {}};
  const auto f = find_path(path);
  if (!f) return std::nullopt;
  return find_entry_of(path.back(), f->entry());
}

std::optional<uint64_t> FatVolume::entry_offset(const DosPath& path) {
  reread_if_changed();
  if (path.empty()) return std::nullopt;
  const auto f = find_path(path);
  if (!f) return std::nullopt;
  return f->offset();
}

std::vector<FindEntry> FatVolume::list(const DosPath& directory, const std::string& pattern) {
  reread_if_changed();
  const uint32_t dir = directory_of(directory, directory.size());
  std::vector<FindEntry> dots, names;
  std::set<std::string> seen;  // a second entry of a name is hidden: lookups find the first
  for (const Slot& s : read_dir(dir).slots) {
    const DirEntry& e = s.entry;
    if (e.is_end()) break;
    if (e.is_free() || e.is_long_name() || e.is_label()) continue;
    if (e.is_dot()) {
      const std::string dot = label_of(e.name);
      if (dir != 0 && (dot == "." || dot == "..") && matches_pattern(dot, pattern)) dots.push_back(find_entry_of(dot, e));
      continue;
    }
    const auto name = dos_name_of(e.name);
    if (name && seen.insert(*name).second && matches_pattern(*name, pattern)) names.push_back(find_entry_of(*name, e));
  }
  std::sort(names.begin(), names.end(), [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  dots.insert(dots.end(), names.begin(), names.end());
  return dots;
}

bool FatVolume::is_open(uint64_t entry_offset) const {
  auto it = open_.find(entry_offset);
  return it != open_.end() && !it->second.expired();
}

std::shared_ptr<FatVolume::Node> FatVolume::node_of(const Found& f) {
  auto& weak = open_[f.offset()];
  if (auto node = weak.lock()) return node;
  auto node = std::make_shared<Node>();
  node->entry_offset = f.offset();
  node->entry = f.entry();
  if (node->entry.cluster != 0) node->clusters = fat_->chain(node->entry.cluster);
  if (node->entry.size > node->clusters.size() * g_.cluster_bytes())
    throw VolumeFault(fault_code::general_failure, true, "a file is larger than its chain");
  weak = node;
  // Handles gone leave entries behind: drop them now and then.
  if (open_.size() > 64)
    std::erase_if(open_, [](const auto& e) { return e.second.expired(); });
  return node;
}

std::shared_ptr<VolumeFile> FatVolume::open(const DosPath& path, Access access) {
  reread_if_changed();
  const bool writing = access != Access::read;
  const auto f = find_path(path);
  if (!f) throw DosError(dos_code::file_not_found);
  if (f->entry().is_directory()) throw DosError(dos_code::access_denied);
  if (writing && (f->entry().attr & attr_read_only)) throw DosError(dos_code::access_denied);
  return std::make_shared<FatFile>(*this, node_of(*f), writing);
}

void FatVolume::store_fields(uint64_t offset, const DirEntry& e) {
  std::array<uint8_t, entry_bytes> bytes{};
  image_.read(offset, bytes);
  DirEntry now = DirEntry::parse(bytes);
  now.attr = e.attr;
  now.time = e.time;
  now.date = e.date;
  now.cluster = e.cluster;
  now.size = e.size;
  now.store(bytes);
  write_directory(offset, bytes);
}

void FatVolume::write_entry(uint64_t slot, std::span<const uint8_t> bytes, const Slots& slots) {
  // Taking the end mark's place: the slot after it becomes the end first, so that
  // nothing beyond the old end (never checked) comes into view.
  const bool at_end = !slots.slots.empty() && slots.slots.back().offset == slot && slots.slots.back().entry.is_end();
  if (at_end && slots.after_end) {
    std::array<uint8_t, entry_bytes> next{};
    image_.read(*slots.after_end, next);
    if (next[0] != entry_end) {
      next.fill(0);
      write_directory(*slots.after_end, next);
    }
  }
  write_directory(slot, bytes);
}

void FatVolume::write_entry(uint64_t slot, const DirEntry& e, const Slots& slots) {
  std::array<uint8_t, entry_bytes> bytes{};
  e.store(bytes);
  write_entry(slot, bytes, slots);
}

uint64_t FatVolume::free_slot(uint32_t dir, const Slots& slots) {
  for (const Slot& s : slots.slots)
    if (s.entry.is_free() || s.entry.is_end()) return s.offset;
  if (first_cluster(dir) == 0 || slots.slots.size() >= most_slots) throw DosError(dos_code::access_denied);  // full
  // A subdirectory (and a FAT32 root) grows by a zeroed cluster: zeros first, then the FAT.
  const auto got = fat_->find_free(1);
  if (got.empty()) throw DosError(dos_code::access_denied);
  const auto chain = fat_->chain(first_cluster(dir));
  write_zeros(got, 0, g_.cluster_bytes());
  fat_->set(got[0], fat_->end_mark());
  fat_->set(chain.back(), got[0]);
  fat_->flush();
  return g_.cluster_offset(got[0]);
}

void FatVolume::free_chain(uint32_t first) {
  if (first == 0) return;
  for (uint32_t c : fat_->chain(first)) fat_->set(c, 0);
  fat_->flush();
}

// The entry goes first (its long name with it), then its clusters: a kill between
// leaves lost clusters, never an entry over freed ones.
void FatVolume::erase(const Found& f, bool entry_too) {
  const uint8_t sum = long_name_checksum(f.entry().name);
  const std::array<uint8_t, 1> gone{entry_free};
  for (std::size_t i = f.index; i-- > 0;) {
    const DirEntry& e = f.slots.slots[i].entry;
    if (!e.is_long_name() || e.is_free() || e.long_name_sum != sum) break;
    write_directory(f.slots.slots[i].offset, gone);
  }
  if (entry_too) write_directory(f.offset(), gone);
}

// As on folders: a new file is a piece until it is closed (by create) or renamed or
// deleted (a work file made by create-new), and the next start after a kill removes it.
void FatVolume::made(const DosPath& path, uint64_t entry_offset) {
  struct stat st{};
  if (!made_files_ || ::stat(path_.c_str(), &st) != 0) return;
  made_files_->add_on_image(path_.string(), st, hard_disk_, joined_dos_path(path), entry_offset);
}

void FatVolume::made_gone(const DosPath& path) {
  if (made_files_) made_files_->forget_on_image(path_.string(), joined_dos_path(path));
}

std::shared_ptr<VolumeFile> FatVolume::create(const DosPath& path, uint8_t attr, bool only_new) {
  reread_if_changed();
  if (path.empty()) throw DosError(dos_code::path_not_found);
  const uint32_t dir = directory_of(path, path.size() - 1);
  auto found = find_in(dir, path.back());
  if (found && only_new) throw DosError(dos_code::file_exists);
  if (found) {
    const DirEntry& e = found->entry();
    if (e.is_directory() || (e.attr & attr_read_only) || is_open(found->offset())) throw DosError(dos_code::access_denied);
    // Emptied: the entry first, then the clusters.
    DirEntry emptied = e;
    const uint32_t first = e.cluster;
    emptied.cluster = 0;
    emptied.size = 0;
    emptied.attr = static_cast<uint8_t>((attr & 0x07) | attr_archive);
    const DosStamp now = now_stamp();
    emptied.date = now.date;
    emptied.time = now.time;
    store_fields(found->offset(), emptied);
    free_chain(first);
    found->slots.slots[found->index].entry = emptied;
    return std::make_shared<FatFile>(*this, node_of(*found), true);
  }
  Slots slots = read_dir(dir);
  const uint64_t slot = free_slot(dir, slots);
  DirEntry e;
  e.name = entry_name_of(path.back());
  e.attr = static_cast<uint8_t>((attr & 0x07) | attr_archive);
  const DosStamp now = now_stamp();
  e.date = now.date;
  e.time = now.time;
  // The record names the file before its entry reaches the image: no kill leaves an
  // entry the record does not name.
  made(path, slot);
  try {
    write_entry(slot, e, slots);
  } catch (...) {
    made_gone(path);
    throw;
  }
  auto entry = find_in(dir, path.back());
  if (!entry) {
    made_gone(path);
    throw VolumeFault(fault_code::write_fault, false, "a new entry did not stay");
  }
  if (entry->offset() != slot) made(path, entry->offset());
  return std::make_shared<FatFile>(*this, node_of(*entry), true, only_new ? DosPath{} : path);
}

// Where a new entry in dir goes: the first free slot, else (a directory that grows)
// the first slot of the cluster it would take.
uint64_t FatVolume::planned_slot(uint32_t dir, const Slots& slots) const {
  for (const Slot& s : slots.slots)
    if (s.entry.is_free() || s.entry.is_end()) return s.offset;
  if (first_cluster(dir) == 0 || slots.slots.size() >= most_slots) throw DosError(dos_code::access_denied);
  const uint32_t c = fat_->next_free();
  if (c == 0) throw DosError(dos_code::access_denied);
  return g_.cluster_offset(c);
}

std::optional<uint64_t> FatVolume::new_entry_offset(const DosPath& path) {
  reread_if_changed();
  if (path.empty()) return std::nullopt;
  try {
    const uint32_t dir = directory_of(path, path.size() - 1);
    if (find_in(dir, path.back())) return std::nullopt;  // create empties that entry
    return planned_slot(dir, read_dir(dir));
  } catch (const DosError&) {
    return std::nullopt;  // create fails the same way
  }
}

// The image's form of an unnamed file: clusters chained as it is written, that no
// entry names until name_unnamed writes one (a kill leaves lost clusters at worst).
std::shared_ptr<VolumeFile> FatVolume::create_unnamed(const DosPath& path, uint8_t attr, bool replacing) {
  reread_if_changed();
  if (path.empty()) throw DosError(dos_code::path_not_found);
  const auto found = find_in(directory_of(path, path.size() - 1), path.back());
  if (!replacing && found) throw DosError(dos_code::file_exists);
  if (replacing && !found) throw DosError(dos_code::file_not_found);
  if (replacing && (found->entry().is_directory() || (found->entry().attr & attr_read_only) || is_open(found->offset())))
    throw DosError(dos_code::access_denied);
  auto node = std::make_shared<Node>();
  node->unnamed = true;
  node->entry.name = entry_name_of(path.back());
  node->entry.attr = static_cast<uint8_t>((attr & 0x07) | attr_archive);
  const DosStamp now = now_stamp();
  node->entry.date = now.date;
  node->entry.time = now.time;
  unnamed_.push_back(node);
  return std::make_shared<FatFile>(*this, std::move(node), true);
}

void FatVolume::name_unnamed(VolumeFile& file, const DosPath& path, bool replacing) {
  auto* fat_file = dynamic_cast<FatFile*>(&file);
  if (!fat_file || !fat_file->node()->unnamed || path.empty()) throw DosError(dos_code::access_denied);
  const std::shared_ptr<Node> node = fat_file->node();
  const uint32_t dir = directory_of(path, path.size() - 1);
  const auto found = find_in(dir, path.back());
  if (!replacing) {
    if (found) throw DosError(dos_code::access_denied);
    fat_->flush();
    const Slots slots = read_dir(dir);
    const uint64_t slot = free_slot(dir, slots);
    node->entry.name = entry_name_of(path.back());
    write_entry(slot, node->entry, slots);
    node->entry_offset = slot;
  } else {
    if (!found) throw DosError(dos_code::file_not_found);
    DirEntry updated = found->entry();
    if (updated.is_directory() || (updated.attr & attr_read_only) || is_open(found->offset()))
      throw DosError(dos_code::access_denied);
    // The new data and its chain reach the disk before the old name's entry takes
    // them in one write; the old chain is freed after: a kill leaves the old file or
    // the new under the name, and at worst lost clusters.
    fat_->flush();
    image_.sync();
    const uint32_t old_first = updated.cluster;
    updated.attr = node->entry.attr;
    updated.date = node->entry.date;
    updated.time = node->entry.time;
    updated.cluster = node->entry.cluster;
    updated.size = node->entry.size;
    store_fields(found->offset(), updated);
    node->entry = updated;
    node->entry_offset = found->offset();
    free_chain(old_first);
  }
  node->unnamed = false;
  open_[node->entry_offset] = node;
}

void FatVolume::drop_unnamed(Node& node) {
  for (uint32_t c : node.clusters) fat_->set(c, 0);
  fat_->flush();
  node.clusters.clear();
  node.entry.cluster = 0;
  node.entry.size = 0;
}

void FatVolume::delete_file(const DosPath& path) {
  reread_if_changed();
  const auto f = find_path(path);
  if (!f) throw DosError(dos_code::file_not_found);
  const DirEntry e = f->entry();
  if (e.is_directory() || (e.attr & attr_read_only) || is_open(f->offset())) throw DosError(dos_code::access_denied);
  erase(*f, true);
  free_chain(e.cluster);
  made_gone(path);
}

void FatVolume::rename(const DosPath& from, const DosPath& to) {
  reread_if_changed();
  const auto a = find_path(from);
  if (!a) throw DosError(dos_code::file_not_found);
  if (to.empty()) throw DosError(dos_code::access_denied);
  const uint32_t to_dir = directory_of(to, to.size() - 1);
  if (find_in(to_dir, to.back())) throw DosError(dos_code::access_denied);
  DirEntry moved = a->entry();
  moved.name = entry_name_of(to.back());
  std::array<uint8_t, entry_bytes> bytes{};
  image_.read(a->offset(), bytes);
  for (std::size_t i = 0; i < 11; ++i) bytes[i] = moved.name[i];
  if (to_dir == a->dir) {
    // In place: one entry written, the long name that no longer fits it gone first.
    erase(*a, false);
    write_directory(a->offset(), bytes);
    made_gone(from);
    return;
  }
  // Into another directory: files only, and not while open. The old entry goes first:
  // a kill between leaves lost clusters, never two entries over one chain.
  if (moved.is_directory() || is_open(a->offset())) throw DosError(dos_code::access_denied);
  const Slots slots = read_dir(to_dir);
  const uint64_t slot = free_slot(to_dir, slots);
  erase(*a, true);
  write_entry(slot, bytes, slots);
  made_gone(from);
}

void FatVolume::replace(const DosPath& from, const DosPath& to) {
  reread_if_changed();
  const auto a = find_path(from);
  const auto b = find_path(to);
  if (!a || !b) throw DosError(dos_code::file_not_found);
  const DirEntry incoming = a->entry();
  DirEntry updated = b->entry();
  if (incoming.is_directory() || updated.is_directory() || (updated.attr & attr_read_only) ||
      a->offset() == b->offset() || is_open(a->offset()) || is_open(b->offset()))
    throw DosError(dos_code::access_denied);
  const uint32_t old_first = updated.cluster;
  updated.attr = incoming.attr;
  updated.date = incoming.date;
  updated.time = incoming.time;
  updated.cluster = incoming.cluster;
  updated.size = incoming.size;
  // The work file's entry goes first, then the old name's entry takes its chain in one
  // write, then the old chain is freed: a kill between any two leaves the old file or
  // the new one under the name, and at worst lost clusters, never two entries over one chain.
  erase(*a, true);
  store_fields(b->offset(), updated);
  free_chain(old_first);
  made_gone(from);
}

void FatVolume::flush() {
  fat_->settle();
  image_.sync();
}

void FatVolume::make_directory(const DosPath& path) {
  reread_if_changed();
  if (path.empty()) throw DosError(dos_code::access_denied);
  const uint32_t dir = directory_of(path, path.size() - 1);
  if (find_in(dir, path.back())) throw DosError(dos_code::access_denied);
  Slots slots = read_dir(dir);
  const uint64_t slot = free_slot(dir, slots);
  const auto got = fat_->find_free(1);
  if (got.empty()) throw DosError(dos_code::access_denied);
  // Its cluster (zeros, "." and "..") and its FAT entry before the entry that names it.
  const DosStamp now = now_stamp();
  std::vector<uint8_t> cluster(static_cast<std::size_t>(g_.cluster_bytes()));
  DirEntry dot;
  dot.name = entry_name_of("");
  dot.name[0] = '.';
  dot.attr = attr_directory;
  dot.date = now.date;
  dot.time = now.time;
  dot.cluster = got[0];
  dot.store(std::span(cluster).first(entry_bytes));
  dot.name[1] = '.';
  dot.cluster = dir;
  dot.store(std::span(cluster).subspan(entry_bytes, entry_bytes));
  image_.write(g_.cluster_offset(got[0]), cluster);
  fat_->set(got[0], fat_->end_mark());
  fat_->flush();
  DirEntry e;
  e.name = entry_name_of(path.back());
  e.attr = attr_directory;
  e.date = now.date;
  e.time = now.time;
  e.cluster = got[0];
  Slots fresh = read_dir(dir);
  write_entry(slot, e, fresh);
}

void FatVolume::remove_directory(const DosPath& path) {
  reread_if_changed();
  if (path.empty()) throw DosError(dos_code::access_denied);
  const auto f = find_path(path);
  if (!f || !f->entry().is_directory()) throw DosError(dos_code::path_not_found);
  const DirEntry e = f->entry();
  for (const Slot& s : read_dir(e.cluster).slots) {
    if (s.entry.is_end()) break;
    if (s.entry.is_free() || s.entry.is_long_name() || s.entry.is_dot()) continue;
    throw DosError(dos_code::access_denied);  // not empty
  }
  erase(*f, true);
  free_chain(e.cluster);
}

void FatVolume::set_attributes(const DosPath& path, uint8_t attr) {
  reread_if_changed();
  const auto f = find_path(path);
  if (!f) throw DosError(dos_code::file_not_found);
  DirEntry e = f->entry();
  e.attr = static_cast<uint8_t>((attr & 0x27) | (e.attr & attr_directory));
  store_fields(f->offset(), e);
  if (auto it = open_.find(f->offset()); it != open_.end())
    if (auto node = it->second.lock()) node->entry.attr = e.attr;
}

DiskFree FatVolume::free_space() {
  reread_if_changed();
  DiskFree out;
  out.sectors_per_cluster = g_.sectors_per_cluster;
  out.bytes_per_sector = g_.bytes_per_sector;
  out.available_clusters = fat_->free_count();
  out.total_clusters = g_.cluster_count;
  return out;
}

void FatVolume::read_bytes(const std::vector<uint32_t>& clusters, uint64_t from, std::span<uint8_t> out) {
  const uint64_t cb = g_.cluster_bytes();
  std::size_t done = 0;
  while (done < out.size()) {
    const uint64_t at = from + done;
    const std::size_t index = static_cast<std::size_t>(at / cb);
    if (index >= clusters.size()) throw VolumeFault(fault_code::general_failure, true, "a read past a file's chain");
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(out.size() - done, cb - at % cb));
    image_.read(g_.cluster_offset(clusters[index]) + at % cb, out.subspan(done, n));
    done += n;
  }
}

void FatVolume::write_bytes(const std::vector<uint32_t>& clusters, uint64_t from, std::span<const uint8_t> data) {
  const uint64_t cb = g_.cluster_bytes();
  std::size_t done = 0;
  while (done < data.size()) {
    const uint64_t at = from + done;
    const std::size_t index = static_cast<std::size_t>(at / cb);
    // Consecutive clusters are written in one go.
    std::size_t run = 1;
    while (index + run < clusters.size() && clusters[index + run] == clusters[index] + run) ++run;
    const uint64_t room = run * cb - at % cb;
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(data.size() - done, room));
    image_.write(g_.cluster_offset(clusters[index]) + at % cb, data.subspan(done, n));
    done += n;
  }
}

void FatVolume::write_zeros(const std::vector<uint32_t>& clusters, uint64_t from, uint64_t to) {
  const std::vector<uint8_t> zeros(static_cast<std::size_t>(std::min<uint64_t>(to - from, 64 * 1024)));
  for (uint64_t at = from; at < to;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(to - at, zeros.size()));
    write_bytes(clusters, at, std::span(zeros).first(n));
    at += n;
  }
}

// Data into the clusters it needs (new ones taken free), then the FAT links them,
// then the entry gets its size: a kill before the last step leaves the old size over
// a longer chain, which fsck trims (lost clusters at worst).
std::size_t FatVolume::write_file(Node& node, uint32_t pos, std::span<const uint8_t> data) {
  if (data.empty()) return 0;
  const uint64_t cb = g_.cluster_bytes();
  const uint32_t size = node.entry.size;
  uint64_t end = std::min<uint64_t>(uint64_t{pos} + data.size(), 0xFFFFFFFF);
  const std::size_t need = static_cast<std::size_t>((end + cb - 1) / cb);
  const std::size_t have = node.clusters.size();
  std::vector<uint32_t> added;
  if (need > have) added = fat_->find_free(need - have);
  std::vector<uint32_t> all = node.clusters;
  all.insert(all.end(), added.begin(), added.end());
  end = std::min<uint64_t>(end, all.size() * cb);  // the disk is full: as much as fits
  if (end <= pos) return 0;
  if (pos > size) write_zeros(all, size, pos);
  write_bytes(all, pos, data.first(static_cast<std::size_t>(end - pos)));
  // Only the clusters written into are kept.
  const std::size_t used = static_cast<std::size_t>((end + cb - 1) / cb);
  if (used > have) {
    all.resize(used);
    for (std::size_t i = have; i < used; ++i) fat_->set(all[i], i + 1 < used ? all[i + 1] : fat_->end_mark());
    if (have > 0) fat_->set(all[have - 1], all[have]);
    fat_->flush();
    node.clusters = all;
    if (node.entry.cluster == 0) node.entry.cluster = all[0];
  }
  node.entry.size = static_cast<uint32_t>(std::max<uint64_t>(size, end));
  node.entry.attr |= attr_archive;
  if (!node.unnamed) store_fields(node.entry_offset, node.entry);
  return static_cast<std::size_t>(end - pos);
}

}  // namespace platform::pc::fat
