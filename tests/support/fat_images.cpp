/*
 * Makes FAT images by running command-line tools, then lists, reads and checks them with such
 * tools again. Every command goes through run_tool, and the steps that build an image go through
 * must, which turns a non-zero status into an exception carrying the tool's output. Making,
 * reading and checking agree on where the volume starts through volume_mb, so a change of layout
 * has to be made there and in the code that partitions the disk.
 */
#include "tests/support/fat_images.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::string shell_quoted(const std::filesystem::path& p) {
  // Nothing is special to the shell inside single quotes but the quote itself, so that one closes
  // the string, stands escaped and opens it again: a'b becomes 'a'\''b'.
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int run_tool(const std::string& command, std::string* output) {
  FILE* pipe = ::popen(("MTOOLS_SKIP_CHECK=1 " + command + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string text;
  std::array<char, 4096> buf{};
  // Reads to the end before pclose, so that a tool with much to say is not cut off by a closed
  // pipe. Its error messages arrive in the same text.
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) text.append(buf.data(), n);
  const int status = ::pclose(pipe);
  if (output) *output = text;
  // A tool ended by a signal has no exit status and gives -1. A tool the shell cannot find gives
  // 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
void must(const std::string& command) {
  std::string out;
  if (run_tool(command, &out) != 0) throw std::runtime_error(command + " failed: " + out);
}
Disk disk_of(bool with_mbr) { return with_mbr ? Disk::primary : Disk::bare; }
// The volume's offset in MB; 0 also tells the callers that the image is the volume itself.
int volume_mb(Disk disk) { return disk == Disk::bare ? 0 : disk == Disk::primary ? 1 : 2; }
}  // namespace

std::string mtools_image(const std::filesystem::path& image, bool with_mbr) { return mtools_image(image, disk_of(with_mbr)); }

std::string mtools_image(const std::filesystem::path& image, Disk disk) {
  const int mb = volume_mb(disk);
  return "-i " + shell_quoted(image.string() + (mb ? "@@" + std::to_string(mb) + "M" : ""));
}

void make_diskette_image(const std::filesystem::path& image, int kb, const std::string& label,
                         const std::filesystem::path& folder) {
  std::filesystem::remove(image);
  must("mformat -C -f " + std::to_string(kb) + " -v " + label + " " + mtools_image(image) + " ::");
  if (folder.empty()) return;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    must("mcopy -s -m " + mtools_image(image) + " " + shell_quoted(e.path()) + " ::");
}

void make_hard_disk_image(const std::filesystem::path& image, int mb, Disk disk, int fat_bits) {
  // The third argument is a bool here, so this picks the other overload and does not call itself.
  if (disk != Disk::logical) return make_hard_disk_image(image, mb, disk == Disk::primary, fat_bits);
  std::filesystem::remove(image);
  must("truncate -s " + std::to_string(mb) + "M " + shell_quoted(image));
  // An extended partition from 1 MB, its first logical drive from 2 MB (its boot record
  // at 1 MB), of type 06h (FAT16) or 0Ch (FAT32).
  const std::string type = fat_bits == 32 ? "c" : fat_bits == 12 ? "1" : "6";
  must("printf 'label: dos\\nstart=2048, type=5\\nstart=4096, type=" + type + "\\n' | sfdisk -q " +
       shell_quoted(image));
  // --offset counts sectors of 512 bytes but the size is in blocks of 1 KB, hence the halving. For
  // 32 MB: 65536 - 4096 = 61440 sectors, or 30720 blocks. mb must be above 2, or nothing is left
  // and the unsigned difference can wrap.
  const uint32_t start = 4096, sectors = static_cast<uint32_t>(mb) * 2048 - start;
  must("mkfs.fat -F " + std::to_string(fat_bits) + " -n HARDDISK --offset " + std::to_string(start) + " " +
       shell_quoted(image) + " " + std::to_string(sectors / 2));
}

void make_hard_disk_image(const std::filesystem::path& image, int mb, bool with_mbr, int fat_bits) {
  std::filesystem::remove(image);
  const std::string fat = "mkfs.fat -F " + std::to_string(fat_bits) + " -n HARDDISK ";
  if (!with_mbr) {
    must(fat + "-C " + shell_quoted(image) + " " + std::to_string(mb * 1024));
    return;
  }
  must("truncate -s " + std::to_string(mb) + "M " + shell_quoted(image));
  const uint32_t start = 2048, sectors = static_cast<uint32_t>(mb) * 2048 - start;
  must(fat + "--offset " + std::to_string(start) + " " + shell_quoted(image) + " " +
       std::to_string(sectors / 2));
  // The partition table: one FAT partition (type 01h, 06h or 0Ch) from sector 2048 to the end.
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  // The four 16-byte entries and the two signature bytes: 446 + 66 = 512, the end of the first
  // sector. Only the first entry is filled; the zeros leave the others empty. Start and length are
  // stored low byte first, so 2048 becomes 00 08 00 00.
  std::array<uint8_t, 66> table{};
  table[0] = 0x80;
  table[4] = fat_bits == 12 ? 0x01 : fat_bits == 32 ? 0x0C : 0x06;
  for (int i = 0; i < 4; ++i) {
    table[8 + i] = static_cast<uint8_t>(start >> (8 * i));
    table[12 + i] = static_cast<uint8_t>(sectors >> (8 * i));
  }
  table[64] = 0x55;
  table[65] = 0xAA;
  f.seekp(446);
  f.write(reinterpret_cast<const char*>(table.data()), table.size());
}

std::string fsck_complaints(const std::filesystem::path& image, bool with_mbr) {
  return fsck_complaints(image, disk_of(with_mbr));
}

std::string fsck_complaints(const std::filesystem::path& image, Disk disk) {
  std::filesystem::path checked = image;
  const int mb = volume_mb(disk);
  // fsck.fat expects the volume at the start of its file, so a partitioned image has its volume
  // copied out beside it first.
  if (mb) {
    checked = image.string() + ".volume";
    must("dd if=" + shell_quoted(image) + " of=" + shell_quoted(checked) + " bs=1M skip=" + std::to_string(mb) +
         " status=none");
  }
  std::string out;
  const int status = run_tool("fsck.fat -n " + shell_quoted(checked), &out);
  if (mb) std::filesystem::remove(checked);
  // fsck.fat -n: exit 0 and only its banner and summary when the volume is clean.
  std::istringstream lines(out);
  std::string line, complaints;
  for (int n = 0; std::getline(lines, line); ++n)
    if (line.rfind("fsck.fat ", 0) != 0 && line.find(" files, ") == std::string::npos) complaints += line + "\n";
  // Keeps a failure from looking like a clean volume when the filter above has dropped every line.
  if (status != 0 && complaints.empty()) complaints = "exit status " + std::to_string(status);
  return complaints;
}

std::vector<std::pair<std::string, std::string>> mtools_files(const std::filesystem::path& image, bool with_mbr) {
  return mtools_files(image, disk_of(with_mbr));
}

std::vector<std::pair<std::string, std::string>> mtools_files(const std::filesystem::path& image, Disk disk) {
  std::string listing;
  run_tool("mdir -/ -b -a " + mtools_image(image, disk) + " ::", &listing);
  std::vector<std::pair<std::string, std::string>> files;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // mdir ends a folder's name with a slash. The prefix test comes first, so back() is not called
    // on an empty line. "::/KELV/GANTREX.EXE" is listed as "KELV/GANTREX.EXE".
    if (line.rfind("::/", 0) != 0 || line.back() == '/') continue;
    const std::string path = line.substr(3);
    std::string bytes;
    // A file mtype cannot read is left out, so the tool's error message is not taken for its
    // bytes.
    if (run_tool("mtype " + mtools_image(image, disk) + " " + shell_quoted("::/" + path), &bytes) != 0) continue;
    files.emplace_back(path, bytes);
  }
  return files;
}

// What fsck.fat may say of an image whose writer was killed: lost clusters, the FAT
// copies differing, a chain longer than its file's size; never a cross-link, a file
// shorter than its size, a damaged directory.
std::string beyond_lost_clusters(const std::string& complaints) {
  std::istringstream lines(complaints);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    // A line starting with a slash only names the file; the indented lines after it tell what is
    // wrong and are judged on their own.
    const bool harmless = line.empty() || line.rfind("FATs differ but appear to be intact", 0) == 0 ||
                          line.rfind("  Using first FAT", 0) == 0 || line.rfind("Reclaimed ", 0) == 0 ||
                          line.rfind("Leaving filesystem unchanged", 0) == 0 || line.rfind("/", 0) == 0 ||
                          line.rfind("  Truncating file to ", 0) == 0;
    if (line.rfind("  File size is ", 0) == 0) {
      // Size 100 with a chain "> 2048" reads both numbers and is passed over. Without the ">"
      // sscanf stops after the first number and returns 1, so the line is kept.
      unsigned long size = 0, chain = 0;
      // "... chain length is > N bytes.": the chain runs on past the size
      if (std::sscanf(line.c_str(), "  File size is %lu bytes, cluster chain length is > %lu bytes.", &size, &chain) == 2 &&
          size <= chain)
        continue;
    }
    if (!harmless) out += line + "\n";
  }
  return out;
}

}  // namespace test_support
