// The command line as kqdownsys-cli reads it: its commands and options, --help and --version,
// what a usage error is, and the ports an operator names.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/DownloadCommand.h"
#include "cli/PortNames.h"
#include "config/Settings.h"
#include "support/TestSupport.h"

namespace {

using kq::cli::Command;
using kq::cli::ParsedCommandLine;
using Kind = kq::cli::ParsedCommandLine::Kind;

// Puts the program name in front as argv[0], so each test lists only its arguments. The literals
// live for the whole program, so the pointers handed to ParseCommandLine stay valid, and argc is
// taken from the vector's size.
ParsedCommandLine Parse(std::initializer_list<const char*> arguments) {
    std::vector<const char*> argv = {"kqdownsys-cli"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return kq::cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// A real, empty settings file is written because a --settings path that does not exist is a usage
// error (see the wrong command lines below). Every option of download is given here once, except
// --port, which is given twice.
TEST(CliOptions, ADownloadTakesItsFileRepeatedPortsAndEveryOption) {
    kqtest::TempFolder folder;
    const std::string site = folder.write("site.ini", "").string();
    const ParsedCommandLine p = Parse({"download",
                                       "image.sys",
                                       "--port",
                                       "COM1",
                                       "--port",
                                       "/dev/ttyUSB0",
                                       "--series",
                                       "2",
                                       "--plc-address",
                                       "fe000",
                                       "--low-ver",
                                       "10",
                                       "--high-ver",
                                       "11",
                                       "--file-start",
                                       "0",
                                       "--file-end",
                                       "1FFF",
                                       "--factory",
                                       "--record",
                                       "job.json",
                                       "--record-dir",
                                       "records",
                                       "--log",
                                       "run.log",
                                       "--connect-timeout",
                                       "30",
                                       "--lang",
                                       "zh",
                                       "--settings",
                                       site.c_str(),
                                       "--quiet"});
    // Streams usageError, so a failed parse reports the parser's own reason.
    ASSERT_EQ(p.kind, Kind::Run) << p.usageError;
    const kq::cli::CliOptions& o = p.options;
    EXPECT_EQ(o.command, Command::Download);
    EXPECT_EQ(o.file, "image.sys");
    // Repeated --port values are kept in the order given and as typed: a COM name and a device
    // path side by side, not yet resolved to devices.
    EXPECT_EQ(o.ports, (std::vector<std::string>{"COM1", "/dev/ttyUSB0"}));
    EXPECT_EQ(o.parameters.series, 2);
    // The addresses stay text exactly as typed, lowercase "fe000" included; only the series
    // becomes a number at this stage.
    EXPECT_EQ(o.parameters.plcAddress, "fe000");
    EXPECT_EQ(o.parameters.fileEnd, "1FFF");
    EXPECT_TRUE(o.factory);
    EXPECT_EQ(o.recordFile, "job.json");
    EXPECT_EQ(o.recordDir, "records");
    EXPECT_EQ(o.logFile, "run.log");
    EXPECT_EQ(o.connectTimeoutSeconds, 30);
    EXPECT_EQ(o.language, "zh");
    EXPECT_EQ(o.settingsFile, site);
    EXPECT_TRUE(o.quiet);
}

// --port consumes exactly one value, so "image.sys" after "COM3" is taken as the positional file
// and not as a second port.
TEST(CliOptions, APortTakesOneValueSoTheFileMayFollowIt) {
    const ParsedCommandLine p = Parse({"download", "--port", "COM3", "image.sys"});
    ASSERT_EQ(p.kind, Kind::Run) << p.usageError;
    EXPECT_EQ(p.options.ports, std::vector<std::string>{"COM3"});
    EXPECT_EQ(p.options.file, "image.sys");
}

// info accepts the parameter options and --json, and ports accepts --lang. The wrong command lines
// below show that ports takes no positional argument.
TEST(CliOptions, InfoAndPortsTakeTheirOwnOptions) {
    const ParsedCommandLine info = Parse({"info", "image.sys", "--series", "3", "--json"});
    ASSERT_EQ(info.kind, Kind::Run) << info.usageError;
    EXPECT_EQ(info.options.command, Command::Info);
    EXPECT_TRUE(info.options.json);
    EXPECT_EQ(info.options.parameters.series, 3);
    const ParsedCommandLine ports = Parse({"ports", "--lang", "en"});
    ASSERT_EQ(ports.kind, Kind::Run) << ports.usageError;
    EXPECT_EQ(ports.options.command, Command::Ports);
}

TEST(CliOptions, HelpAndVersionArePrintedAndTheHelpListsTheExitCodes) {
    // --help is not a run: the parse yields Printed with the text to show. The check finds the
    // exit-code section and its "+10" entry in that text.
    const ParsedCommandLine help = Parse({"--help"});
    EXPECT_EQ(help.kind, Kind::Printed);
    EXPECT_NE(help.printed.find("Exit codes:"), std::string::npos);
    EXPECT_NE(help.printed.find("+10"), std::string::npos);
    // Help asked after a command describes that command's options, so --record-dir, which belongs
    // to download, appears.
    const ParsedCommandLine downloadHelp = Parse({"download", "--help"});
    EXPECT_EQ(downloadHelp.kind, Kind::Printed);
    EXPECT_NE(downloadHelp.printed.find("--record-dir"), std::string::npos);
    const ParsedCommandLine version = Parse({"--version"});
    EXPECT_EQ(version.kind, Kind::Printed);
    // The version line is exactly the program name, a space, KQ_VERSION and a newline.
    EXPECT_EQ(version.printed, std::string("kqdownsys-cli ") + KQ_VERSION + "\n");
}

TEST(CliOptions, AWrongCommandLineIsAUsageErrorThatKeepsWhatWasReadBeforeIt) {
    // One fault per line: no arguments, an unknown command, download without a port, download
    // without a file, series 4 (2 and 3 pass elsewhere), an unsupported --lang, a negative
    // timeout, an unknown option, a settings file that does not exist, and an extra argument to
    // ports.
    const std::vector<std::vector<const char*>> wrong = {
        {},
        {"flash", "image.sys"},
        {"download", "image.sys"},
        {"download", "--port", "COM1"},
        {"download", "image.sys", "--port", "COM1", "--series", "4"},
        {"download", "image.sys", "--port", "COM1", "--lang", "de"},
        {"download", "image.sys", "--port", "COM1", "--connect-timeout", "-1"},
        {"download", "image.sys", "--port", "COM1", "--verbose"},
        {"download", "image.sys", "--port", "COM1", "--settings", "/kq/no/such/settings.ini"},
        {"ports", "extra"},
    };
    for (const auto& arguments : wrong) {
        // Builds argv the same way Parse does, because Parse takes an initializer_list and these
        // argument lists are vectors.
        std::vector<const char*> argv = {"kqdownsys-cli"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ParsedCommandLine p =
            kq::cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        // Prints the offending argument list, so a failure shows which line was accepted.
        EXPECT_EQ(p.kind, Kind::UsageError) << ::testing::PrintToString(arguments);
        // Every usage error must carry a message for the operator, never an empty one.
        EXPECT_FALSE(p.usageError.empty());
    }
    // The language of the message is known when it came before the fault.
    EXPECT_EQ(Parse({"download", "image.sys", "--lang", "zh", "--bogus"}).options.language, "zh");
}

// ---- The ports an operator names ----

class CliPorts : public ::testing::Test {
  protected:
    // folder is declared before settings, so it is built first and its path exists when settings
    // is constructed. The file maps COM2 to /dev/ttyUSB7 and COM5 to a path inside the temporary
    // folder, so the symlink test can make that device real.
    CliPorts() : settings(folder.path()) {
        folder.write("KQDownSys.ini", "[Devices]\r\nCOM2=/dev/ttyUSB7\r\nCOM5=" +
                                          (folder.path() / "adapter").string() + "\r\n");
    }
    kqtest::TempFolder folder;
    kq::Settings settings;
};

// An unmapped COMn becomes /dev/ttyS(n-1), so COM1 is /dev/ttyS0 and COM8 is /dev/ttyS7; COM9 and
// a bare "COM" are refused, and the match ignores case. A path is taken as given, and its comPort
// is the COM name it stands for: ttyUSB7 is mapped as COM2, and ttyS3 is COM4 by the default.
// Other paths get 1, and their label is the path after /dev/ or the last by-id component.
TEST_F(CliPorts, ComPortsAreMappedAsInTheWindowAndPathsFindTheirComPort) {
    struct Case {
        const char* name;
        const char* device;  // nullptr: not a port
        int comPort;
        const char* label;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0", 1, "COM1"},
        {"com2", "/dev/ttyUSB7", 2, "COM2"},
        {"COM8", "/dev/ttyS7", 8, "COM8"},
        {"COM9", nullptr, 0, ""},
        {"COM", nullptr, 0, ""},
        {"ttyUSB0", nullptr, 0, ""},
        {"", nullptr, 0, ""},
        {"/dev/ttyUSB7", "/dev/ttyUSB7", 2, "ttyUSB7"},
        {"/dev/ttyS3", "/dev/ttyS3", 4, "ttyS3"},
        {"/dev/ttyACM0", "/dev/ttyACM0", 1, "ttyACM0"},
        {"/dev/pts/4", "/dev/pts/4", 1, "pts/4"},
        {"/dev/serial/by-id/usb-FTDI_A1-if00-port0", "/dev/serial/by-id/usb-FTDI_A1-if00-port0", 1,
         "usb-FTDI_A1-if00-port0"},
    };
    for (const Case& c : cases) {
        // Tags each failure with the case's name, since all cases share one test.
        SCOPED_TRACE(c.name);
        const auto port = kq::cli::ResolvePort(c.name, settings);
        // An ASSERT here, so a name that should not resolve is never dereferenced below.
        ASSERT_EQ(port.has_value(), c.device != nullptr);
        if (port) {
            EXPECT_EQ(port->devicePath, c.device);
            EXPECT_EQ(port->comPort, c.comPort);
            EXPECT_EQ(port->label, c.label);
        }
    }
}

// RepeatedPort gives the index of the entry that repeats an earlier device, or nullopt. Example:
// {COM1, COM2, /dev/ttyS0} gives 2, because /dev/ttyS0 is COM1's device.
TEST_F(CliPorts, TwoNamesOfOneDeviceAreTheSamePort) {
    const auto adapter = folder.path() / "adapter";
    // The adapter file is created so that by-id-link points at something that exists. The link and
    // COM5 then count as one device, which makes the second entry, index 1, the repeat.
    folder.write("adapter", "");
    std::filesystem::create_symlink(adapter, folder.path() / "by-id-link");
    // Dereferences without a check: every name used in this test is expected to resolve.
    const auto resolve = [this](const std::string& name) {
        return *kq::cli::ResolvePort(name, settings);
    };
    EXPECT_EQ(kq::cli::RepeatedPort({resolve("COM1"), resolve("/dev/ttyUSB7")}), std::nullopt);
    EXPECT_EQ(kq::cli::RepeatedPort({resolve("COM1"), resolve("COM2"), resolve("/dev/ttyS0")}), 2u);
    EXPECT_EQ(
        kq::cli::RepeatedPort({resolve((folder.path() / "by-id-link").string()), resolve("COM5")}),
        1u);
    // The link to the device COM5 is mapped to finds COM5.
    EXPECT_EQ(resolve((folder.path() / "by-id-link").string()).comPort, 5);
}

TEST_F(CliPorts, SeveralPortsGiveEachRecordTheirNameBeforeTheExtension) {
    // The last three values are the device path, the COM number and the label, as checked in the
    // table above.
    const kq::cli::PortChoice com3{"COM3", "/dev/ttyS2", 3, "COM3"};
    const kq::cli::PortChoice pts{"/dev/pts/4", "/dev/pts/4", 1, "pts/4"};
    // With false, only one port is in use and the record path is returned unchanged. With true,
    // the label goes before the extension, a "/" in it becomes "-" (pts/4 gives pts-4), and a name
    // without an extension gets the label appended.
    EXPECT_EQ(kq::cli::RecordPathFor("out/job.json", com3, false), "out/job.json");
    EXPECT_EQ(kq::cli::RecordPathFor("out/job.json", com3, true), "out/job.COM3.json");
    EXPECT_EQ(kq::cli::RecordPathFor("out/job.json", pts, true), "out/job.pts-4.json");
    EXPECT_EQ(kq::cli::RecordPathFor("job", pts, true), "job.pts-4");
}

}  // namespace
