#include "cli/CliProgram.h"

#include <signal.h>
#include <iostream>

#include "cli/CliEnvironment.h"
#include "cli/CliOptions.h"
#include "cli/DownloadCommand.h"
#include "cli/ExitCodes.h"
#include "cli/InfoCommand.h"
#include "cli/PortsCommand.h"
#include "engine/ProgressText.h"
#include "platform/UdevSerialDevices.h"

namespace kq::cli {

namespace {

// As the window says it when its language file is missing.
constexpr const char* kLanguageFileMissing = "Can not find KQDownSysCof.ini";

}  // namespace

int RunCli(int argc, const char* const* argv) {
    // A reader of stdout that goes away (a closed pipe) must not kill a download half-way: the
    // PLC would be left erased. Writes to it simply fail.
    ::signal(SIGPIPE, SIG_IGN);

    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (parsed.kind == ParsedCommandLine::Kind::Printed) {
        std::cout << parsed.printed;
        return kExitFinished;
    }
    const CliOptions& o = parsed.options;
    std::optional<std::filesystem::path> settingsOption;
    if (o.settingsFile) {
        settingsOption = *o.settingsFile;
    }
    const std::filesystem::path programFolder = ProgramFolderOfThisProcess();
    const CliEnvironment env = MakeCliEnvironment(
        programFolder, FileLocationsOfThisProcess(programFolder, settingsOption), o.language);
    if (!env.languageFileFound) {
        std::cerr << kLanguageFileMissing << '\n';
    }
    if (parsed.kind == ParsedCommandLine::Kind::UsageError) {
        std::cerr << FillPlaceholders(env.texts.Cli("UsageError"), {{"detail", parsed.usageError}})
                  << '\n';
        return kExitUsage;
    }
    switch (o.command) {
        case Command::Download:
            return RunDownloadCommand(o, env);
        case Command::Info:
            return RunInfoCommand(o.file, o.parameters, *env.settings, env.texts, o.json, std::cout,
                                  std::cerr);
        case Command::Ports: {
            UdevSerialDevices devices;
            return RunPortsCommand(devices, *env.settings, env.texts, o.json, std::cout);
        }
    }
    return kExitUsage;
}

}  // namespace kq::cli
