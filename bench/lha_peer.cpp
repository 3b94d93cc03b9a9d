// liblhasa's own reader extracting an archive into a folder: the peer of LHA.EXE.
//   bench_lha_peer ARCHIVE FOLDER
#include <lhasa.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* archive = std::fopen(argv[1], "rb");
  if (!archive || chdir(argv[2]) != 0) return 1;
  LHAInputStream* stream = lha_input_stream_from_FILE(archive);
  LHAReader* reader = stream ? lha_reader_new(stream) : nullptr;
  if (!reader) return 1;
  int status = 0;
  while (lha_reader_next_file(reader))
    if (!lha_reader_extract(reader, nullptr, nullptr, nullptr)) status = 1;
  lha_reader_free(reader);
  lha_input_stream_free(stream);
  std::fclose(archive);
  return status;
}
