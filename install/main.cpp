// kelvo-install: the Kelvo installer, run on the Linux PC in this terminal.
#include "install/host_command.h"

int main(int argc, char** argv) { return platform::pc::run_host_command(install::host_command(), argc, argv); }
