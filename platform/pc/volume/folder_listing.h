#pragma once
// A folder's names as one listing found them, sorted by DOS name and then host name:
// the names packed one after another in one string, and an offset for each, so that a
// folder of a hundred thousand names is held in little more than its names. A host
// name that is its DOS name, or that name in ASCII lower case (as nearly all are),
// costs one byte beside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::pc {

// What the host's listing said a name is (its d_type), where it said so.
enum class ListedType : uint8_t { unknown, link, directory, file };

class FolderListing {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Adds a name (in any order); sort() puts the listing in order once all are in.
  void add(std::string_view dos, std::string_view host, ListedType type = ListedType::unknown);
  void sort();
  void reserve(std::size_t entries, std::size_t bytes);

  std::size_t size() const { return at_.size(); }
  bool empty() const { return at_.empty(); }
  std::string_view dos(std::size_t i) const;
  std::string host(std::size_t i) const;
  // The host's listing said the name is a link (its own lstat is then not needed).
  bool link(std::size_t i) const;
  // The host's listing said the name is a folder, or a regular file (no link).
  bool directory(std::size_t i) const;
  bool file(std::size_t i) const;

  // The first entry of dos_name (the one whose host name sorts first), or npos.
  std::size_t find(std::string_view dos_name) const;
  // Whether more than one host name holds the DOS name of entry i.
  bool twin(std::size_t i) const;
  // How every host name follows from its DOS name, where all follow alike (each is its
  // DOS name, or each that name in ASCII lower case; no DOS name then has two): the
  // host name of any DOS name is then known without the listing.
  enum class Uniform : uint8_t { no, same, ascii_lower };
  Uniform uniform() const;
  // The host name of dos_name in a folder whose names follow rule (not Uniform::no).
  static std::string host_by_rule(Uniform rule, std::string_view dos_name);

 private:
  // Each entry: its DOS name's length, the DOS name, a spelling byte (how the host name
  // follows from the DOS name, and the link mark), then the host name's length and the
  // host name when it is spelt otherwise.
  enum Spelling : uint8_t { same = 0, ascii_lower = 1, written = 2, file_mark = 0x20, directory_mark = 0x40, link_mark = 0x80 };
  static constexpr uint8_t marks = file_mark | directory_mark | link_mark;
  uint8_t spelling(std::size_t i) const;
  std::string text_;
  std::vector<uint32_t> at_;
  std::string_view dos_at(std::size_t at) const;  // of the entry at that offset in text_
  std::string host_at(std::size_t at) const;
};

}  // namespace platform::pc
