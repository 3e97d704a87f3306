// kqdownsys-cli: writes a PLC's system program into KQ-family PLCs over serial lines, from the
// command line; see kqdownsys-cli --help.
#include "cli/CliProgram.h"

int main(int argc, char** argv) {
    return kq::cli::RunCli(argc, argv);
}
