// kqdownsys-cli itself, run as a program against simulated PLCs on pseudo-terminals (the real
// termios port, the real event loop, threads and signals), in real time: exit codes, stdout and
// stderr, the job records and their schema, the PLCs' flash, several PLCs at once, Ctrl-C, and
// the progress on and off a terminal. Images are small, so each download takes a second or two.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/FileDigest.h"
#include "support/CliProcess.h"
#include "support/CliSupport.h"

namespace {

using Json = nlohmann::json;
using kqtest::CliProcess;
using kqtest::PlcOnPty;

// Each test gets its own temporary folder holding a home folder, a state folder and an empty
// settings file. Every CliProcess started with `setup` receives the environment built here.
class CliProgram : public ::testing::Test {
  protected:
    CliProgram() {
        // Creates the home folder so that HOME points at a folder that exists. The state folder is
        // not made here; the first test expects the program to make its session-log folder under
        // it.
        std::filesystem::create_directories(folder.path() / "home");
        // The program's own folder (the build folder) may hold a settings file of its own.
        folder.write("KQDownSys.ini", "");
        // HOME and XDG_STATE_HOME point inside the temporary folder, so anything the program
        // writes there stays in the test's folder. The first test checks this under
        // state/kqdownsys. PATH is kept to the system folders.
        setup.environment = {"HOME=" + (folder.path() / "home").string(),
                             "XDG_STATE_HOME=" + (folder.path() / "state").string(),
                             "PATH=/usr/bin:/bin"};
    }

    // The program's arguments for a download of `file` with the settings file in the folder.
    std::vector<std::string> Download(const std::string& file,
                                      const std::vector<std::string>& more) const {
        // The settings file comes right after the image, and `more` is appended after it. For
        // example, Download("a.sys", {"--port", "COM1"}) gives: download a.sys --settings
        // <folder>/KQDownSys.ini --port COM1.
        std::vector<std::string> args = {"download", file, "--settings",
                                         (folder.path() / "KQDownSys.ini").string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // nlohmann::json::parse throws on text that is not a single JSON value, so a malformed record
    // fails the test with an exception.
    Json ReadJson(const std::string& name) const { return Json::parse(folder.read(name)); }

    kqtest::TempFolder folder;
    CliProcess::Setup setup;
};

TEST_F(CliProgram, DownloadsToAPlcAndLeavesARecordThatFitsItsSchemaAndTheFlash) {
    PlcOnPty plc;
    ASSERT_TRUE(plc.ok());
    plc.Start();
    // A 0x200-byte range goes to PLC address 0x10000. The progress lines below count 4 blocks, so
    // each block is 0x80 bytes.
    const std::string file = kqtest::Kq35BlockFile(0x200);
    const auto image = folder.write("image.sys", file);

    CliProcess cli(Download(image.string(), {"--port", plc.path(), "--record",
                                             (folder.path() / "job.json").string(), "--record-dir",
                                             (folder.path() / "records").string(), "--log",
                                             (folder.path() / "run.log").string()}),
                   setup);
    // The exit code must be 0; on failure the child's stderr is printed.
    ASSERT_EQ(cli.Wait(), 0) << cli.Err();
    // The PLC is stopped only after the program has exited, so its flash is read once nothing more
    // can arrive.
    plc.Stop();

    // The flash from 0x10000 for 0x200 bytes must equal file bytes 0 to 0x1FF.
    EXPECT_EQ(plc.kq35().Flash(0x10000, 0x200), kqtest::Kq35Flash(file, 0, 0x1FF));
    const std::string out = cli.Out();
    EXPECT_NE(out.find("System file:  " + image.string() + "\n"), std::string::npos) << out;
    // The end address is one past the last byte written: 0x10000 + 0x200 = 0x10200, which is 512
    // bytes.
    EXPECT_NE(out.find("End Address:0x10200\nDownload completed successfully\n512 bytes written"),
              std::string::npos)
        << out;
    // Not a terminal: plain progress lines on stderr.
    const std::string err = cli.Err();
    // With 4 blocks of 0x80 bytes, the second acknowledged block is 2/4 = 50%.
    EXPECT_NE(err.find("Writing  50%  Block 2 of 4"), std::string::npos) << err;
    EXPECT_NE(err.find("Download completed  100%  Block 4 of 4"), std::string::npos) << err;

    const Json record = ReadJson("job.json");
    EXPECT_EQ(record["result"], "finished");
    EXPECT_EQ(record["exitCode"], 0);
    EXPECT_EQ(record["file"]["sha256"], kq::Sha256Hex(file));
    EXPECT_EQ(record["port"]["device"], plc.path());
    EXPECT_EQ(record["transfer"]["bytesWritten"], 0x200);
    // The simulated series-3 PLC reports 3 as its first version, as the job tests' plcV1 also
    // shows.
    EXPECT_EQ(record["plc"]["versionV1"], 3);
    EXPECT_TRUE(kqtest::RecordsFitSchema(
        {folder.path() / "job.json", folder.path() / "records" / "jobs.jsonl"}));
    // Both the per-run record and the record-dir log are checked against the schema. Parsing all
    // of jobs.jsonl as one JSON value works only while it holds this single run's record.
    EXPECT_EQ(Json::parse(folder.read("records/jobs.jsonl"))["file"]["sha256"],
              kq::Sha256Hex(file));
    // The log with times, in the file named and in the session log.
    EXPECT_NE(folder.read("run.log").find(" Download completed successfully\n"), std::string::npos);
    // One run must leave exactly one session log under XDG_STATE_HOME/kqdownsys.
    const auto sessionLogs = folder.path() / "state" / "kqdownsys";
    ASSERT_TRUE(std::filesystem::is_directory(sessionLogs));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sessionLogs),
                            std::filesystem::directory_iterator()),
              1);
}

// Each case must fail before any byte reaches a PLC. Usage errors give 2, an unreadable file gives
// 3, and port problems give 4.
TEST_F(CliProgram, EachRefusalBeforeAnythingIsSentHasItsExitCodeAndMessage) {
    const auto image = folder.write("image.sys", kqtest::Kq35BlockFile(0x200));
    PlcOnPty held;
    ASSERT_TRUE(held.ok());
    // Another program holds the port.
    const int holder = ::open(held.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;  // on stderr
    };
    // COM1 names /dev/ttyS0 here: the ports test shows /dev/ttyS0 mapped to COM1 with no settings
    // entry. So "--port COM1 --port /dev/ttyS0" is one port given twice. FileMissing also passes
    // COM1 and still gets 3, because the file is refused on its own.
    const Case cases[] = {
        {"NotAPortName", Download(image, {"--port", "ttyUSB0"}), 2, "ttyUSB0 is not a serial port"},
        {"SamePortTwice", Download(image, {"--port", "COM1", "--port", "/dev/ttyS0"}), 2,
         "The port /dev/ttyS0 is given twice"},
        {"UnknownOption", Download(image, {"--port", "COM1", "--baud", "9600"}), 2,
         "Wrong use of the command"},
        {"FileMissing", Download((folder.path() / "none.sys").string(), {"--port", "COM1"}), 3,
         "Cannot read the chosen file"},
        {"PortMissing", Download(image, {"--port", "/dev/kq-no-such-port"}), 4,
         "cannot find the device /dev/kq-no-such-port"},
        {"PortBusy", Download(image, {"--port", held.path()}), 4,
         "another program is using the device " + held.path()},
    };
    for (const Case& c : cases) {
        // Names the failing case in the gtest output, since all cases share one loop.
        SCOPED_TRACE(c.name);
        CliProcess cli(c.args, setup);
        EXPECT_EQ(cli.Wait(), c.exitCode);
        EXPECT_NE(cli.Err().find(c.message), std::string::npos) << cli.Err();
    }
    ::close(holder);

    // A refused download has its record too.
    CliProcess refused(
        Download((folder.path() / "none.sys").string(),
                 {"--port", "COM1", "--record", (folder.path() / "refused.json").string()}),
        setup);
    // The file is refused with exit 3, yet --record still gets a record whose result is "refused".
    EXPECT_EQ(refused.Wait(), 3);
    EXPECT_EQ(ReadJson("refused.json")["result"], "refused");
    EXPECT_TRUE(kqtest::RecordsFitSchema({folder.path() / "refused.json"}));
}

// The four PLCs run in one invocation, so the program must keep the others going when one fails.
TEST_F(CliProgram, FourPlcsAtOnceWhereOneFailsTheOthersFinishAndTheWorstCodeIsReturned) {
    std::vector<std::unique_ptr<PlcOnPty>> plcs;
    for (int i = 0; i < 4; ++i) {
        plcs.push_back(std::make_unique<PlcOnPty>());
        ASSERT_TRUE(plcs.back()->ok());
    }
    // The third PLC refuses its second block, after the erase.
    plcs[2]->kq35().faults.writeAnswers[2] = 0x18;
    std::vector<std::string> more = {"--record", (folder.path() / "job.json").string()};
    for (auto& plc : plcs) {
        plc->Start();
        more.insert(more.end(), {"--port", plc->path()});
    }
    const std::string file = kqtest::Kq35BlockFile(0x300);
    const auto image = folder.write("image.sys", file);

    CliProcess cli(Download(image.string(), more), setup);
    // Three ports finish with 0 and the faulted one ends with 16 (a refusal after the erase). The
    // higher code is returned.
    EXPECT_EQ(cli.Wait(), 16) << cli.Err();
    for (auto& plc : plcs) {
        plc->Stop();
    }

    const std::string out = cli.Out();
    for (std::size_t i = 0; i < plcs.size(); ++i) {
        // A pseudo-terminal path such as "/dev/pts/3" loses its first 5 characters ("/dev/") to
        // give the label "pts/3". Its record file is then "job.pts-3.json", with '/' replaced by
        // '-'.
        const std::string label = plcs[i]->path().substr(5);  // pts/N
        std::string fileLabel = label;
        std::replace(fileLabel.begin(), fileLabel.end(), '/', '-');
        SCOPED_TRACE(label);
        const Json record = ReadJson("job." + fileLabel + ".json");
        EXPECT_TRUE(kqtest::RecordsFitSchema({folder.path() / ("job." + fileLabel + ".json")}));
        if (i == 2) {
            EXPECT_EQ(record["result"], "plc-refused");
            EXPECT_EQ(record["exitCode"], 16);
            // The refusal came after the erase, so the record must say the PLC was left erased.
            EXPECT_EQ(record["plcErased"], true);
            // Each message on stderr carries its port label in brackets, so the messages of
            // several ports can be told apart.
            EXPECT_NE(cli.Err().find("[" + label +
                                     "] The PLC refused or replied wrongly: "
                                     "Writing Address :0x10080"),
                      std::string::npos)
                << cli.Err();
            continue;
        }
        EXPECT_EQ(record["result"], "finished");
        // The other three PLCs hold the whole 0x300-byte image, despite the failing neighbour.
        EXPECT_EQ(plcs[i]->kq35().Flash(0x10000, 0x300), kqtest::Kq35Flash(file, 0, 0x2FF));
        EXPECT_NE(out.find("[" + label + "] Download completed successfully\n"), std::string::npos);
    }
}

TEST_F(CliProgram, CtrlCAfterTheEraseStopsTheDownloadAndTheRecordSaysThePlcIsErased) {
    PlcOnPty plc;
    ASSERT_TRUE(plc.ok());
    plc.Start();
    // A 0x1000-byte image makes the writing long enough that SIGINT arrives while blocks are still
    // being sent.
    const auto image = folder.write("image.sys", kqtest::Kq35BlockFile(0x1000));
    CliProcess cli(Download(image.string(), {"--port", plc.path(), "--record",
                                             (folder.path() / "job.json").string()}),
                   setup);
    // The signal is sent only once stdout shows the erase, so the interruption falls after it.
    ASSERT_TRUE(cli.WaitForOutput("PLC system program erased")) << cli.Out() << cli.Err();
    cli.Signal(SIGINT);
    // 17 is the interrupted code 7 plus the after-erase offset, matching the
    // InterruptedAfterTheErase ending in the job tests.
    EXPECT_EQ(cli.Wait(), 17);
    plc.Stop();
    EXPECT_NE(cli.Err().find("Interrupted: stopping the downloads"), std::string::npos);
    EXPECT_NE(
        cli.Out().find("Download stopped by the user\nThe PLC's system program has been erased"),
        std::string::npos)
        << cli.Out();
    const Json record = ReadJson("job.json");
    EXPECT_EQ(record["result"], "interrupted");
    EXPECT_EQ(record["plcErased"], true);
    EXPECT_EQ(record["exitCode"], 17);
    // The port was closed: the PLC hears nothing more, and another program may open it.
    const int again = ::open(plc.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(again, 0);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
}

TEST_F(CliProgram, ASecondCtrlCExitsAtOnceDuringTheErasePauseWithoutARecord) {
    PlcOnPty plc(1);
    ASSERT_TRUE(plc.ok());
    // Sets the default boot config's ID code and hardware version 5.3, as the series-1 job tests
    // do before a download that runs to its erase.
    plc.kq12().idCode = kq::DefaultBootConfig().defaultIdCode;
    plc.kq12().SetHardwareVersion(5, 3);
    plc.Start();
    const auto image = folder.write("image.sys", kqtest::Kq12BlockFile(1).file);
    CliProcess cli(Download(image.string(), {"--port", plc.path(), "--record",
                                             (folder.path() / "job.json").string()}),
                   setup);
    // The engine sleeps 3 s after this line; the first interrupt waits for the pause to end.
    ASSERT_TRUE(cli.WaitForOutput("Erasing the PLC system program...")) << cli.Out() << cli.Err();
    // The first SIGINT only asks the downloads to stop. The engine is asleep, so the program is
    // still running when the second one comes.
    cli.Signal(SIGINT);
    // Two signals sent together may arrive as one.
    ASSERT_TRUE(cli.WaitForError("Interrupted: stopping the downloads")) << cli.Err();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 17);
    plc.Stop();
    EXPECT_NE(cli.Err().find("Interrupted again: exiting at once"), std::string::npos) << cli.Err();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "job.json"));
}

TEST_F(CliProgram, OnATerminalTheProgressLineIsRedrawnInPlace) {
    PlcOnPty plc;
    ASSERT_TRUE(plc.ok());
    plc.Start();
    const auto image = folder.write("image.sys", kqtest::Kq35BlockFile(0x200));
    CliProcess::Setup terminal = setup;
    // Runs the program with a 100-column terminal. Progress must then be a bar redrawn in place
    // rather than plain lines.
    terminal.terminalColumns = 100;
    CliProcess cli(Download(image.string(), {"--port", plc.path()}), terminal);
    EXPECT_EQ(cli.Wait(), 0);
    plc.Stop();
    const std::string err = cli.Err();
    // "\r\x1b[J" is a carriage return followed by the ANSI erase-to-end-of-screen sequence, used
    // to redraw the progress line.
    EXPECT_NE(err.find("\r\x1b[J"), std::string::npos);
    // The bar has 12 cells, so 50% fills 6 of them.
    EXPECT_NE(err.find("Writing [######------] 50%  Block 2 of 4"), std::string::npos) << err;
    // "Elapsed 0:0" matches any elapsed time under ten seconds, whatever the exact seconds are.
    EXPECT_NE(err.find("Download completed [############] 100%  Block 4 of 4  Elapsed 0:0"),
              std::string::npos)
        << err;
    // No plain lines on a terminal, and the log still on stdout.
    EXPECT_EQ(err.find("Writing  50%"), std::string::npos);
    EXPECT_NE(cli.Out().find("Download completed successfully"), std::string::npos);
}

TEST_F(CliProgram, InfoPortsHelpAndVersionAnswerAndNoQtIsLoaded) {
    const auto image = folder.write("image.sys", kqtest::Kq35BlockFile(0x200));
    CliProcess info({"info", image.string(), "--lang", "zh"}, setup);
    EXPECT_EQ(info.Wait(), 0);
    EXPECT_NE(info.Out().find("下载范围："), std::string::npos) << info.Out();
    // This is the same range the English info prints for a 0x200 image: file 0h to 1FFh, 512
    // bytes, at PLC 10000h to 101FFh.
    EXPECT_NE(info.Out().find("文件0h至1FFh（512字节），写入PLC地址10000h至101FFh\n"),
              std::string::npos)
        << info.Out();

    CliProcess ports({"ports", "--json"}, setup);
    EXPECT_EQ(ports.Wait(), 0);
    // Only the shape is checked: a JSON array, which may be empty on a machine with no serial
    // devices.
    EXPECT_TRUE(Json::parse(ports.Out()).is_array()) << ports.Out();

    CliProcess help({"download", "--help"}, setup);
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(help.Out().find("Exit codes:"), std::string::npos);
    CliProcess version({"--version"}, setup);
    EXPECT_EQ(version.Wait(), 0);
    // KQ_VERSION is a string-literal macro given at build time; the output must be exactly the
    // name, the version and a newline.
    EXPECT_EQ(version.Out(), std::string("kqdownsys-cli ") + KQ_VERSION + "\n");

    // The program needs no Qt library: a line PC has none.
    std::unique_ptr<FILE, int (*)(FILE*)> ldd(::popen("ldd " KQ_CLI_PATH, "r"), ::pclose);
    ASSERT_TRUE(ldd);
    std::string libraries;
    char chunk[512];
    // fgets reads at most 511 characters at a time. A longer line arrives in pieces, but they are
    // joined again in `libraries`.
    while (std::fgets(chunk, sizeof chunk, ldd.get()) != nullptr) {
        libraries += chunk;
    }
    EXPECT_NE(libraries.find("libudev"), std::string::npos) << libraries;
    // The search for "Qt" is case-sensitive, matching how Qt library names are written.
    EXPECT_EQ(libraries.find("Qt"), std::string::npos) << libraries;
}

}  // namespace
