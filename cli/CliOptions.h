#pragma once
// The command line of kqdownsys-cli, read with CLI11: the commands download, info and ports,
// their options, --help and --version.

#include <optional>
#include <string>
#include <vector>

#include "cli/JobPreparation.h"

namespace kq::cli {

enum class Command { Download, Info, Ports };

struct CliOptions {
    Command command = Command::Ports;
    std::string file;
    std::vector<std::string> ports;
    ParameterOptions parameters;
    bool factory = false;
    // The fast link and the read-back for this download; unset, the settings file's [Link] says.
    bool fast = false;
    bool verify = false;
    std::optional<std::string> recordFile;
    std::optional<std::string> recordDir;
    std::optional<std::string> logFile;
    // 0: wait for the boot loader as long as it takes.
    int connectTimeoutSeconds = 0;
    std::optional<std::string> language;  // "en" or "zh"
    std::optional<std::string> settingsFile;
    bool quiet = false;
    bool json = false;
};

struct ParsedCommandLine {
    enum class Kind {
        Run,         // options holds the command to run
        Printed,     // --help or --version: `printed` goes to stdout, and the program ends with 0
        UsageError,  // the command line is wrong: `usageError` says how; exit code 2
    };
    Kind kind = Kind::Run;
    // What was read; after a usage error, as much as was read before it (the language, say).
    CliOptions options;
    std::string printed;
    std::string usageError;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace kq::cli
