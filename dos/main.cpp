// kelvo-dos: a DOS prompt on the Kelvo PC in this terminal.
#include "dos/prompt_command.h"

int main(int argc, char** argv) {
  platform::builtin::DosPromptStart start;
  return platform::pc::run_host_command(kelvo_dos::prompt_command(start), argc, argv);
}
