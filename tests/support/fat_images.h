#pragma once
// FAT images made and read by the field's own tools (mtools, dosfstools), so that the
// PC's reader is checked against them and never against itself.
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Runs a command through the shell; its exit status (output kept in *output when given).
int run_tool(const std::string& command, std::string* output = nullptr);
std::string shell_quoted(const std::filesystem::path& p);

// A formatted diskette image of the given KB (160 to 2880) with a label, holding the
// files and folders of folder (when given) at its root.
void make_diskette_image(const std::filesystem::path& image, int kb, const std::string& label,
                         const std::filesystem::path& folder = {});
// Where a hard-disk image holds its volume: all of it, the first primary partition (at
// 1 MB, behind a master boot record), or the first logical drive of an extended
// partition (at 2 MB, the partition table made by sfdisk).
enum class Disk { bare, primary, logical };
// A hard-disk image of the given MB (FAT16, or FAT12 or FAT32 when asked): a bare volume,
// or with a master boot record whose first partition (at 1 MB) holds the volume.
void make_hard_disk_image(const std::filesystem::path& image, int mb, bool with_mbr, int fat_bits = 16);
void make_hard_disk_image(const std::filesystem::path& image, int mb, Disk disk, int fat_bits);
// The image as mtools names it on its command line ("-i IMG", or "-i IMG@@OFFSET" for the
// volume behind a master boot record).
std::string mtools_image(const std::filesystem::path& image, bool with_mbr = false);
std::string mtools_image(const std::filesystem::path& image, Disk disk);
// fsck.fat -n on the image's volume (copied out of the partition when it has an MBR):
// empty when clean, else what it said.
std::string fsck_complaints(const std::filesystem::path& image, bool with_mbr = false);
std::string fsck_complaints(const std::filesystem::path& image, Disk disk);
// Every file of the volume with its bytes as mtools reads them, by path ("KELV/GANTREX.EXE").
std::vector<std::pair<std::string, std::string>> mtools_files(const std::filesystem::path& image, bool with_mbr = false);
std::vector<std::pair<std::string, std::string>> mtools_files(const std::filesystem::path& image, Disk disk);

// Of what fsck.fat said (fsck_complaints) of an image whose writer was killed, what is
// more than lost clusters, FAT copies apart, a chain longer than its file: empty when
// nothing else.
std::string beyond_lost_clusters(const std::string& complaints);

}  // namespace test_support
