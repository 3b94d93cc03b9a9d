// liblhasa's own reader extracting archives into a folder, one after the other: the
// peer of LHA.EXE.
//   bench_lha_peer ARCHIVE... FOLDER
#include <lhasa.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<FILE*> archives;
  for (int i = 1; i < argc - 1; ++i)  // opened before the change of folder: the names may be relative
    if (FILE* f = std::fopen(argv[i], "rb")) archives.push_back(f);
    else return 1;
  if (chdir(argv[argc - 1]) != 0) return 1;
  int status = 0;
  for (FILE* archive : archives) {
    LHAInputStream* stream = lha_input_stream_from_FILE(archive);
    LHAReader* reader = stream ? lha_reader_new(stream) : nullptr;
    if (!reader) return 1;
    while (lha_reader_next_file(reader))
      if (!lha_reader_extract(reader, nullptr, nullptr, nullptr)) status = 1;
    lha_reader_free(reader);
    lha_input_stream_free(stream);
    std::fclose(archive);
  }
  return status;
}
