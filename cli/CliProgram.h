#pragma once
// kqdownsys-cli: the downloads of the KQDownSys window on the command line.

namespace kq::cli {

// Runs the program with its command line; returns the exit code.
int RunCli(int argc, const char* const* argv);

}  // namespace kq::cli
