// kelv: the Kelvo launcher, run on the Linux PC in this terminal.
#include "kelv/host_command.h"

int main(int argc, char** argv) { return platform::pc::run_host_command(kelv::host_command(), argc, argv); }
