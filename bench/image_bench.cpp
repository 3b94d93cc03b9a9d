#include "bench/image_bench.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/fat_images.h"
#include "tests/support/scripted_console.h"

namespace bench {
namespace fs = std::filesystem;

namespace {

// The bytes this process has read so far (read, pread and the like).
long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// The README's unattended installation: Yes to every question, the next diskette at
// each prompt, the README viewed and left, the Quick Tour taken.
constexpr const char* install_keys = R"(wait "Welcome to Kelvo."
Enter
wait "Kelvo System Disk"
Ctrl-F4
Enter
wait "Support Programs-1 Disk"
Ctrl-F4
Enter
wait "Support Programs-2"
Ctrl-F4
Enter
wait "Transfer it?"
Enter
wait "Transfer Test Data?"
Enter
wait "to your ""autoexec.bat"" file."
Enter
wait "me to, I will make these changes"
Enter
wait "Kelvo needs to know what directories you have on"
Down
Down
Enter
F10
wait "Load your programs?"
Enter
wait "Run Database Manager?"
Enter
wait "View README file now?"
Enter
wait "Thank you for installing Kelvo"
Esc
wait "Take the Quick Tour now?"
Enter
)";

// Where the diskettes and C: are, one side of a comparison.
struct Machine {
  bool diskette_images = false;
  bool c_image = false;
  std::string name() const {
    return std::string(diskette_images ? "diskette images" : "diskette folders") + ", C: " +
           (c_image ? "a FAT16 image" : "a folder");
  }
};

fs::path profile_of(const fs::path& root, const Machine& m) {
  std::string text = "diskette-drives 2\n";
  for (const char* disk : {"install", "system", "support1", "support2"})
    text += std::string("diskette A: disks/") + disk + (m.diskette_images ? ".img" : "") + "\n";
  text += std::string("drive C: ") + (m.c_image ? "c.img" : "c") + "\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart A:\\\n";
  const fs::path file = root / (std::string(m.diskette_images ? "images" : "folders") + (m.c_image ? "-c-image" : "") +
                                ".profile");
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

// C: as every installation finds it: IO.SYS alone, in a folder or on a fresh image
// (a copy of the one made once, so no side pays for mkfs).
void fresh_c(const fs::path& root, const Machine& m) {
  if (m.c_image) {
    fs::copy_file(root / "c-template.img", root / "c.img", fs::copy_options::overwrite_existing);
    return;
  }
  const fs::path c = root / "c";
  fs::remove_all(c);
  fs::create_directories(c);
  std::ofstream(c / "IO.SYS");
}

bool installed(const fs::path& root, const Machine& m) {
  if (!m.c_image) return fs::exists(root / "c" / "KELV" / "GANTREX.EXE");
  return test_support::run_tool("mdir -b " + test_support::mtools_image(root / "c.img") + " ::KELV/GANTREX.EXE") == 0;
}

// The real installer, a whole process with no terminal, typing the README's script:
// from its start to its end, everything the user waits for (the profile and its
// images checked, the drives mounted, the installation, the offers, the ending).
double install_process(const fs::path& root, const Machine& m) {
  fresh_c(root, m);
  settle();
  const double s = run_peer({KELVO_INSTALL, "--profile", profile_of(root, m).string(), "--keys",
                             (root / "install.keys").string()});
  if (!installed(root, m)) {
    std::fprintf(stderr, "the installation with %s did not complete\n", m.name().c_str());
    std::exit(1);
  }
  return s;
}

// The installer's run alone, in this process (time_whole_installation), C: a folder.
double install_in_process(const fs::path& root, bool images) {
  fresh_c(root, Machine{images, false});
  const double s = time_whole_installation(root, images ? ".img" : "");
  if (s < 0) {
    std::fprintf(stderr, "the installation from the %s did not complete\n", images ? "images" : "folders");
    std::exit(1);
  }
  return s;
}

// The files the installation left on C:, by path below its root ("KELV/GANTREX.EXE").
std::vector<std::pair<std::string, std::string>> files_of_c(const fs::path& root, const Machine& m) {
  if (m.c_image) return test_support::mtools_files(root / "c.img");
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::recursive_directory_iterator(root / "c"))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      files.emplace_back(fs::relative(e.path(), root / "c").generic_string(),
                         std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
  std::sort(files.begin(), files.end());
  return files;
}

void print_row(const std::string& what, const Pair& p) {
  std::printf("  %-62s %7.1f %7.1f   %s\n", what.c_str(), 1000 * p.ours, 1000 * p.peer, p.ratio_text().c_str());
}

}  // namespace

int bench_images(int rounds) {
  const fs::path root = temp_root();
  fs::copy(fs::path(KELVO_DISKETTES_DIR), root / "disks", fs::copy_options::recursive);
  std::ofstream(root / "install.keys", std::ios::binary) << install_keys;
  test_support::make_hard_disk_image(root / "c-template.img", 16, false);
  {
    std::ofstream(root / "IO.SYS");
    if (test_support::run_tool("mcopy " + test_support::mtools_image(root / "c-template.img") + " " +
                               test_support::shell_quoted(root / "IO.SYS") + " ::") != 0) {
      std::fprintf(stderr, "mcopy could not put IO.SYS on the C: image\n");
      return 1;
    }
  }
  const Machine folders{false, false}, images{true, false}, c_image{false, true};
  const auto t = rotate_sides(rounds, {[&] { return install_process(root, images); },
                                       [&] { return install_process(root, folders); },
                                       [&] { return install_process(root, c_image); }});
  const Pair in_process =
      alternate(rounds, [&] { return install_in_process(root, true); }, [&] { return install_in_process(root, false); });
  std::printf("a whole installation from the four sample diskettes (the README's key script), %d rounds with the\n"
              "order turned each round; medians in ms, the ratio the median of the rounds' own (lowest-highest):\n"
              "%64s %7s %7s   ratio\n",
              rounds, "", "ours", "peer");
  // Both sides did the same installation: onto the image came the same files, byte for
  // byte, as into the folder (the folder as the last run left it).
  auto on_image = files_of_c(root, c_image), in_folder = files_of_c(root, folders);
  std::sort(on_image.begin(), on_image.end());
  if (on_image != in_folder || in_folder.size() < 40) {
    std::fprintf(stderr, "the installation onto the C: image left %zu files, into the folder %zu, not the same\n",
                 on_image.size(), in_folder.size());
    return 1;
  }
  print_row("installer processes: diskette images vs folders", paired(t[0], t[1]));
  print_row("installer processes: onto a C: image vs a C: folder", paired(t[2], t[1]));
  print_row("the installer's run alone, in process: images vs folders", in_process);
  std::printf("  peak %ld KB\n", peak_kb());
  // Every file of the System Disk image read through DOS, against the image's size.
  const fs::path image = root / "disks" / "system.img";
  {
    const std::string profile = "diskette A: disks/system.img\ndrive C: c\nstart A:\\\n";
    platform::pc::Pc pc(platform::pc::parse_profile(profile, root), std::make_unique<platform::console::ScriptedConsole>());
    platform::Dos& dos = pc.dos();
    const long long before = bytes_read();
    long long payload = 0;
    platform::FindState st;
    std::vector<uint8_t> buf(32 * 1024);
    for (auto e = dos.find_first("A:\\*.*", 0, st);; e = dos.find_next(st)) {
      const int h = dos.open("A:\\" + e.name, {});
      for (std::size_t n; (n = dos.read(h, buf)) > 0;) payload += static_cast<long long>(n);
      dos.close(h);
      if (!st.more()) break;
    }
    for (int again = 0; again < 3; ++again) {  // read again: the blocks are cached
      const int h = dos.open("A:\\GANTREX.LZH", {});
      while (dos.read(h, buf) > 0) {
      }
      dos.close(h);
    }
    const long long image_reads = bytes_read() - before;
    std::printf("reading every file of system.img (%lld bytes) and GANTREX.LZH 3 times more: %lld bytes read from the "
                "host, the image is %lld bytes (ratio %.2f)\n",
                payload, image_reads, static_cast<long long>(fs::file_size(image)),
                static_cast<double>(image_reads) / static_cast<double>(fs::file_size(image)));
  }
  fs::remove_all(root);
  return 0;
}

}  // namespace bench
