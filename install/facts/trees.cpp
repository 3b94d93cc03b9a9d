#include "install/facts/trees.h"

#include <algorithm>
#include <cstring>

namespace install {

namespace {

// A tree's record: a head byte, the name's length when it is long, the level when it
// does not follow the tree before, the path when it is not the parent's path and the
// name, then the name. The end of a tree's children is a 0 byte; a tree without
// children (most are) says so in its head instead.
//   head bits 0-4: the name's length + 1 for a name under 29 bytes (so a head is never
//                  0; a DOS name has 12 at most); 31: the length follows
//   head bit 5:    no children: the tree ends with its record
//   head bit 6:    the path follows (its length, then its bytes)
//   head bit 7:    the level follows (two bytes, low first)
constexpr uint8_t long_name = 31;
constexpr uint8_t no_children = 0x20;
constexpr uint8_t path_written = 0x40;
constexpr uint8_t level_written = 0x80;
constexpr char end_mark = 0;

constexpr std::size_t first_chunk = 256;
constexpr std::size_t largest_chunk = 64 * 1024;

std::size_t number_bytes(std::size_t n) {
  std::size_t bytes = 1;
  while (n >= 0x80) n >>= 7, ++bytes;
  return bytes;
}

char* put_number(char* out, std::size_t n) {
  while (n >= 0x80) {
    *out++ = static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  *out++ = static_cast<char>(n);
  return out;
}

std::size_t get_number(const char*& in) {
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto b = static_cast<uint8_t>(*in++);
    n |= std::size_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) return n;
  }
}

bool is_below(std::string_view parent, std::string_view name, std::string_view path) {
  const bool sep = parent.empty() || parent.back() != '\\';
  return path.size() == parent.size() + (sep ? 1 : 0) + name.size() && path.substr(0, parent.size()) == parent &&
         (!sep || path[parent.size()] == '\\') && path.substr(path.size() - name.size()) == name;
}

void set_below(std::string& path, std::string_view parent, std::string_view name) {
  path.assign(parent);
  if (path.empty() || path.back() != '\\') path += '\\';
  path.append(name);
}

}  // namespace

std::string tree_path_below(std::string_view parent, std::string_view name) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  set_below(path, parent, name);
  return path;
}

Trees::Trees(const Trees& other)
    : paths_(other.paths_), last_level_(other.last_level_), any_(other.any_) {
  std::size_t bytes = 0;
  for (const Chunk& c : other.chunks_) bytes += c.size;
  if (bytes == 0) return;
  Chunk whole{std::make_unique_for_overwrite<char[]>(bytes), 0, bytes};
  for (std::size_t k = 0; k < other.chunks_.size(); ++k) {
    const Chunk& c = other.chunks_[k];
    if (other.last_head_ && other.last_head_->chunk == k) last_head_ = Place{0, whole.size + other.last_head_->at};
    std::memcpy(whole.bytes.get() + whole.size, c.bytes.get(), c.size);
    whole.size += c.size;
  }
  chunks_.push_back(std::move(whole));
}

Trees& Trees::operator=(const Trees& other) {
  if (this != &other) *this = Trees(other);
  return *this;
}

char* Trees::room_for(std::size_t n) {
  if (chunks_.empty() || chunks_.back().room - chunks_.back().size < n) {
    const std::size_t room =
        std::max(n, chunks_.empty() ? first_chunk : std::min(largest_chunk, chunks_.back().room * 2));
    chunks_.push_back({std::make_unique_for_overwrite<char[]>(room), 0, room});
  }
  Chunk& c = chunks_.back();
  char* at = c.bytes.get() + c.size;
  c.size += n;
  return at;
}

void Trees::begin_tree(std::string_view name, int16_t level, std::string_view path) {
  const bool write_path = paths_.empty() || !is_below(paths_.back(), name, path);
  const bool write_level = !any_ || level != static_cast<int16_t>(last_level_ + 1);
  const bool long_ = name.size() >= long_name - 2;
  const std::size_t bytes = 1 + (long_ ? number_bytes(name.size()) : 0) + (write_level ? 2 : 0) +
                            (write_path ? number_bytes(path.size()) + path.size() : 0) + name.size();
  char* out = room_for(bytes);
  last_head_ = {chunks_.size() - 1, static_cast<std::size_t>(out - chunks_.back().bytes.get())};
  *out++ = static_cast<char>((long_ ? long_name : name.size() + 1) | (write_path ? path_written : 0) |
                             (write_level ? level_written : 0));
  if (long_) out = put_number(out, name.size());
  if (write_level) {
    const auto l = static_cast<uint16_t>(level);
    *out++ = static_cast<char>(l & 0xFF);
    *out++ = static_cast<char>(l >> 8);
  }
  if (write_path) {
    out = put_number(out, path.size());
    out = std::copy(path.begin(), path.end(), out);
  }
  std::copy(name.begin(), name.end(), out);
  paths_.emplace_back(path);
  last_level_ = level;
  any_ = true;
}

void Trees::end_tree() {
  if (paths_.empty()) return;  // nothing begun is left to end
  if (last_head_) chunks_[last_head_->chunk].bytes[last_head_->at] |= static_cast<char>(no_children);
  else *room_for(1) = end_mark;
  last_head_.reset();
  paths_.pop_back();
}

std::string Trees::first_name() const {
  Reader r(*this);
  return r.next() == Reader::Step::begin ? std::string(r.name()) : std::string();
}

bool operator==(const Trees& a, const Trees& b) {
  // The same bytes, whatever chunks hold them: a tree is written one way only.
  std::size_t ca = 0, cb = 0, ia = 0, ib = 0;
  for (;;) {
    while (ca < a.chunks_.size() && ia == a.chunks_[ca].size) ++ca, ia = 0;
    while (cb < b.chunks_.size() && ib == b.chunks_[cb].size) ++cb, ib = 0;
    if (ca == a.chunks_.size() || cb == b.chunks_.size()) return ca == a.chunks_.size() && cb == b.chunks_.size();
    const std::size_t n = std::min(a.chunks_[ca].size - ia, b.chunks_[cb].size - ib);
    if (std::memcmp(a.chunks_[ca].bytes.get() + ia, b.chunks_[cb].bytes.get() + ib, n) != 0) return false;
    ia += n;
    ib += n;
  }
}

Trees::Reader::Step Trees::Reader::next() {
  while (chunk_ < trees_.chunks_.size() && at_ == trees_.chunks_[chunk_].size) ++chunk_, at_ = 0;
  if (ended_at_once_) {
    ended_at_once_ = false;
    depth_ = --open_;
    return Step::end;
  }
  if (chunk_ == trees_.chunks_.size()) return Step::done;
  const Chunk& c = trees_.chunks_[chunk_];
  const char* in = c.bytes.get() + at_;
  const auto head = static_cast<uint8_t>(*in++);
  if (head == end_mark) {
    ++at_;
    depth_ = --open_;
    return Step::end;
  }
  const std::size_t name_size = (head & long_name) == long_name ? get_number(in) : (head & long_name) - 1u;
  if (head & level_written) {
    level_ = static_cast<int16_t>(static_cast<uint8_t>(in[0]) | static_cast<uint8_t>(in[1]) << 8);
    in += 2;
  } else {
    level_ = static_cast<int16_t>(level_ + 1);
  }
  std::string_view path;
  if (head & path_written) {
    const std::size_t path_size = get_number(in);
    path = std::string_view(in, path_size);
    in += path_size;
  }
  name_ = std::string_view(in, name_size);
  in += name_size;
  at_ = static_cast<std::size_t>(in - c.bytes.get());
  depth_ = open_++;
  if (paths_.size() <= depth_) paths_.resize(depth_ + 1);
  ended_at_once_ = (head & no_children) != 0;
  if (head & path_written) paths_[depth_].assign(path);
  else set_below(paths_[depth_], depth_ > 0 ? std::string_view(paths_[depth_ - 1]) : std::string_view(), name_);
  return Step::begin;
}

}  // namespace install
