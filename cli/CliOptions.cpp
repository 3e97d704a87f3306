/*
 * Declares the tool's command line to CLI11 and reads it into a ParsedCommandLine. One top-level
 * app requires exactly one of three subcommands, and each subcommand binds its options straight
 * into the shared CliOptions fields. Which subcommand parsed therefore decides the Command
 * afterwards. Two helpers attach the language and parameter options to each subcommand that takes
 * them. Parse errors are split into printed help or version text and real usage errors, so the
 * caller picks the stream and the exit code.
 */
#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "cli/ExitCodes.h"

namespace kq::cli {

namespace {

// Footer for both the top-level help and download's help; the numbers in it are literal text, not
// read from the exit-code constants.
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0   the download finished (with several ports: every download finished)\n"
    "  2   the command line is wrong\n"
    "  3   refused before anything was sent: the system file, the parameters or the settings\n"
    "      (also a system file that cannot be read during the download: 13)\n"
    "  4   the serial port could not be opened (missing, busy, no permission), or failed during\n"
    "      the download\n"
    "  5   the PLC did not answer (also --connect-timeout running out)\n"
    "  6   the PLC refused or replied wrongly (ID code, hardware version, erase, write)\n"
    "  7   interrupted by Ctrl-C or SIGTERM\n"
    "  +10 the download ended that way after the erase command had gone out: the PLC is left\n"
    "      without a system program and must be downloaded again (13 to 17)\n"
    "With several ports the exit code is the highest of theirs.\n"
    "The first Ctrl-C (or SIGTERM) stops every download as the Stop command does and writes\n"
    "their job records; a second one exits at once with 7 or 17, and the records of the\n"
    "downloads still running are then not written.";

// Added to each subcommand on its own, so --lang and --settings are read after the subcommand's
// name.
void AddLanguageOptions(CLI::App& command, CliOptions& o) {
    command
        .add_option("--lang", o.language,
                    "Language of the messages and the log: en or zh (default: the settings "
                    "file's [Language], else English)")
        ->check(CLI::IsMember({"en", "zh"}).description(""))
        ->type_name("en|zh");
    command
        .add_option("--settings", o.settingsFile,
                    "The settings file to read, which must exist (default: KQDownSys.ini as the "
                    "window finds it); kqdownsys-cli never writes it")
        ->check(CLI::ExistingFile.description(""))
        ->type_name("FILE");
}

void AddParameterOptions(CLI::App& command, CliOptions& o) {
    ParameterOptions& p = o.parameters;
    // One help group, shared by download and info because both call this helper.
    const char* const group =
        "Parameters (only for a file without a parameter block; each "
        "replaces the settings file's value)";
    command.add_option("--series", p.series, "PLC series: 1 (KQ1), 2 (KQ2/KQM) or 3 (KQ3/KQ5)")
        ->check(CLI::Range(1, 3).description(""))
        ->type_name("1|2|3")
        ->group(group);
    command.add_option("--plc-address", p.plcAddress, "PLC address the image is written at")
        ->type_name("HEX")
        ->group(group);
    command.add_option("--low-ver", p.lowVer, "file offset of the lowest hardware version byte")
        ->type_name("HEX")
        ->group(group);
    command.add_option("--high-ver", p.highVer, "file offset of the highest hardware version byte")
        ->type_name("HEX")
        ->group(group);
    command.add_option("--file-start", p.fileStart, "file offset of the first byte sent")
        ->type_name("HEX")
        ->group(group);
    command.add_option("--file-end", p.fileEnd, "file offset of the last byte sent")
        ->type_name("HEX")
        ->group(group);
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    ParsedCommandLine parsed;
    CliOptions& o = parsed.options;

    CLI::App app{
        "Writes a PLC's system program into KQ-family PLCs over serial lines: the "
        "downloads of the KQDownSys window, for scripts, service benches and "
        "production lines.",
        "kqdownsys-cli"};
    // --version is raised by CLI11 as a parse error with the success code and caught below as
    // Printed text.
    app.set_version_flag("--version", std::string("kqdownsys-cli ") + KQ_VERSION);
    // Exactly one subcommand: a command line with none is a usage error.
    app.require_subcommand(1, 1);
    app.footer(kExitCodes);

    CLI::App* download = app.add_subcommand(
        "download",
        "Download FILE into the PLC on each --port, all at once. The parameters come from the "
        "file's parameter block when it carries one, otherwise from the settings file and the "
        "options below; they go through the same checks as in the window, with the same "
        "messages. The log goes to stdout, the progress and the errors to stderr.");
    download->add_option("FILE", o.file, "the system file (*.sys)")->required();
    download
        ->add_option("--port", o.ports,
                     "serial port: a device path (/dev/ttyUSB0, /dev/serial/by-id/...) or COM1 to "
                     "COM8 as mapped in the settings file's [Devices]; repeat it to download to "
                     "several PLCs at once")
        ->required()
        ->allow_extra_args(false)
        ->type_name("PORT");
    AddParameterOptions(*download, o);
    // Flags only set their fields to true; with no flag, the fields keep false.
    download->add_flag("--factory", o.factory,
                       "factory download (series 1/2: the [ID] and [HardwareVerNo] values of the "
                       "settings file instead of the PLC's own)");
    download->add_flag("--fast", o.fast,
                       "fast link: act on every reply the moment it is complete instead of at the "
                       "next 100 ms tick (the same frames and time limits; default: the settings "
                       "file's [Link] Fast)");
    download->add_flag("--verify", o.verify,
                       "series 1/2: read every written page back and compare it before the "
                       "finish (default: the settings file's [Link] Verify)");
    download
        ->add_option("--record", o.recordFile,
                     "write the job record (JSON) to FILE, also when the download fails; with "
                     "several ports each gets its own, named FILE with .<port> before its "
                     "extension")
        ->type_name("FILE");
    download
        ->add_option("--record-dir", o.recordDir,
                     "append each job's record as one line to DIR/jobs.jsonl")
        ->type_name("DIR");
    download->add_option("--log", o.logFile, "also append the log, with times, to FILE")
        ->type_name("FILE");
    download
        ->add_option("--connect-timeout", o.connectTimeoutSeconds,
                     "give up when the PLC's boot loader has not answered after SECONDS "
                     "(exit code 5); default 0: wait until it answers or Ctrl-C")
        ->check(CLI::NonNegativeNumber.description(""))
        ->type_name("SECONDS");
    download->add_flag("--quiet,-q", o.quiet, "show only errors: no log, no progress");
    AddLanguageOptions(*download, o);
    download->footer(kExitCodes);

    CLI::App* info = app.add_subcommand(
        "info",
        "Show what the tool reads from FILE: its length, its parameter block, the range a "
        "download would send, the ID-code check, the version bytes and the parameter checks.");
    info->add_option("FILE", o.file, "the system file (*.sys)")->required();
    AddParameterOptions(*info, o);
    info->add_flag("--json", o.json, "print it as JSON");
    AddLanguageOptions(*info, o);

    CLI::App* ports = app.add_subcommand(
        "ports",
        "List the serial devices present, with maker, model, serial number and stable name, and "
        "the COM port the settings file maps to each.");
    ports->add_flag("--json", o.json, "print it as JSON");
    AddLanguageOptions(*ports, o);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version arrive as ParseError with the success exit code. app.exit renders
        // their text into string streams rather than the real ones, so the caller decides where it
        // goes.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            std::ostringstream out;
            std::ostringstream err;
            app.exit(error, out, err);
            parsed.kind = ParsedCommandLine::Kind::Printed;
            parsed.printed = out.str();
            return parsed;
        }
        // Any other parse error keeps CLI11's message for the caller to place in its usage text;
        // the caller also picks the exit code.
        parsed.kind = ParsedCommandLine::Kind::UsageError;
        parsed.usageError = error.what();
        return parsed;
    }
    // With exactly one subcommand required, a parse that reached here has one parsed, so the last
    // branch means ports.
    o.command =
        download->parsed() ? Command::Download : (info->parsed() ? Command::Info : Command::Ports);
    return parsed;
}

}  // namespace kq::cli
