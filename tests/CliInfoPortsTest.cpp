// kqdownsys-cli info and ports, in process: what they read and how they say it, as text in the
// operator's language and as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli/InfoCommand.h"
#include "cli/PortsCommand.h"
#include "platform/FileDigest.h"
#include "platform/SerialDevices.h"
#include "support/CliSupport.h"

namespace {

using Json = nlohmann::json;

// Runs the info command in process against a file in a temporary folder. Settings are read from
// that folder, and the shipped English texts are used.
class CliInfo : public ::testing::Test {
  protected:
    CliInfo() : settings(folder.path()) {}

    // The file is rewritten as image.sys and both streams are emptied before each run. A test can
    // therefore call Info several times and check only the latest output.
    int Info(const std::string& bytes, bool json, const kq::cli::ParameterOptions& options = {}) {
        path = folder.write("image.sys", bytes).string();
        out.str("");
        err.str("");
        return kq::cli::RunInfoCommand(path, options, settings, texts, json, out, err);
    }

    kqtest::TempFolder folder;
    kq::Settings settings;
    kq::MessageTexts texts = kqtest::ShippedTexts();
    std::string path;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CliInfo, TellsTheBlockTheRangeTheIdCodeAndTheVersionBytes) {
    const std::string file = kqtest::Kq35BlockFile(0x300);
    ASSERT_EQ(Info(file, false), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("File:             " + path + "\n"), std::string::npos) << text;
    // 813 bytes is 0x32D: the 768 bytes sent (0h to 2FFh) plus 45 bytes that are not sent.
    EXPECT_NE(text.find("Length:           813 bytes (32Dh)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SHA-256:          " + kq::Sha256Hex(file)), std::string::npos) << text;
    EXPECT_NE(text.find("Parameter block:  KQ3/KQ5, PLC address 10000h, lowest version at 10h, "
                        "highest version at 11h, file 0h to 2FFh\n"),
              std::string::npos)
        << text;
    // The PLC end is the address plus the last file offset: 10000h + 2FFh = 102FFh.
    EXPECT_NE(text.find("Range sent:       file 0h to 2FFh (768 bytes), to PLC address 10000h to "
                        "102FFh\n"),
              std::string::npos)
        << text;
    // A series-3 image has no ID code to compare, so info says so instead of checking it.
    EXPECT_NE(text.find("ID code:          not checked for this series\n"), std::string::npos);
    // The version lines read the image bytes at the offsets the parameter block names, 10h and
    // 11h.
    EXPECT_NE(text.find("Lowest version:   2 (at 10h)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Highest version:  5 (at 11h)\n"), std::string::npos) << text;

    // The same file in JSON, where plcEnd is the number 0x102FF rather than text.
    ASSERT_EQ(Info(file, true), 0);
    const Json json = Json::parse(out.str());
    EXPECT_EQ(json["file"]["size"], 813);
    EXPECT_EQ(json["parameterBlock"], "parameters");
    EXPECT_EQ(json["parameters"]["accepted"], true);
    EXPECT_EQ(json["range"]["plcEnd"], 0x102FF);
    EXPECT_EQ(json["idCode"], "not-needed");
    EXPECT_EQ(json["versionBytes"]["high"], 5);
}

TEST_F(CliInfo, ChecksASeries12ImagesIdCodeAsTheDownloadWould) {
    kqtest::Kq12Image image = kqtest::Kq12BlockFile(1);
    ASSERT_EQ(Info(image.file, true), 0);
    // An untouched series-1 image carries the boot config's ID code.
    EXPECT_EQ(Json::parse(out.str())["idCode"], "carried");
    // One ID-code byte changed in the vector block (stored with its pair's bytes exchanged).
    image.file[0xFF00 + (0xE3 ^ 1)] ^= 0x01;
    ASSERT_EQ(Info(image.file, false), 0);
    EXPECT_NE(out.str().find("ID code:          the image does not carry the ID code"),
              std::string::npos)
        << out.str();
}

TEST_F(CliInfo, ParametersThatFailTheChecksAreToldAndNothingIsComputedFromThem) {
    kq::cli::ParameterOptions options;
    options.series = 3;
    // The series is given on the command options but no address, and the plain image has no
    // parameter block. The check fails with the AddressCannotNull text, and the info still exits
    // 0.
    ASSERT_EQ(Info(kqtest::Kq35Image(0x300), false, options), 0);
    EXPECT_NE(out.str().find("Parameter block:  none"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Parameters:       " + texts.Dialog("AddressCannotNull")),
              std::string::npos)
        << out.str();
    // No range is worked out from parameters that failed their checks.
    EXPECT_EQ(out.str().find("Range sent:"), std::string::npos);

    // A file that cannot be read gives exit 3, with the FileNotReadable text and a newline on the
    // error stream.
    EXPECT_EQ(kq::cli::RunInfoCommand((folder.path() / "none.sys").string(), {}, settings, texts,
                                      false, out, err),
              3);
    EXPECT_EQ(err.str(), texts.Main("FileNotReadable") + "\n");
}

TEST(CliPortsCommand, ListsEachDeviceWithWhatItSaysAndTheComPortMappedToIt) {
    kqtest::TempFolder folder;
    // A [Devices] entry with CRLF line ends maps COM3 to the FTDI adapter's stable by-id path.
    folder.write("KQDownSys.ini",
                 "[Devices]\r\nCOM3=/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0\r\n");
    const kq::Settings settings(folder.path());
    kq::SerialDevice ftdi;
    ftdi.path = "/dev/ttyUSB0";
    ftdi.byIdPath = "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0";
    ftdi.kind = kq::SerialDeviceKind::Usb;
    ftdi.vendor = "FTDI";
    ftdi.model = "FT232R USB UART";
    ftdi.serial = "A1B2C3";
    ftdi.driver = "ftdi_sio";
    kq::SerialDevice uart;
    uart.path = "/dev/ttyS0";
    uart.driver = "serial";
    // A fixed list stands in for a scan of the machine's serial devices.
    kq::FixedSerialDevices devices({ftdi, uart});

    std::ostringstream text;
    ASSERT_EQ(kq::cli::RunPortsCommand(devices, settings, kqtest::ShippedTexts(), false, text), 0);
    // Fields left unset print as "unknown". COM3 is found through the by-id path in the settings,
    // while /dev/ttyS0 shows COM1 with no settings entry.
    EXPECT_EQ(text.str(),
              "/dev/ttyUSB0\n"
              "  Stable name:           /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0\n"
              "  Maker:                 FTDI\n"
              "  Model:                 FT232R USB UART\n"
              "  Serial number:         A1B2C3\n"
              "  Driver:                ftdi_sio\n"
              "  Port in the settings:  COM3\n"
              "/dev/ttyS0\n"
              "  Stable name:           unknown\n"
              "  Maker:                 unknown\n"
              "  Model:                 unknown\n"
              "  Serial number:         unknown\n"
              "  Driver:                serial\n"
              "  Port in the settings:  COM1\n");

    std::ostringstream json;
    // In JSON an unset field is null rather than "unknown", and the COM ports are a list.
    ASSERT_EQ(kq::cli::RunPortsCommand(devices, settings, kqtest::ShippedTexts(), true, json), 0);
    const Json list = Json::parse(json.str());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["serialNumber"], "A1B2C3");
    EXPECT_EQ(list[0]["kind"], "usb");
    EXPECT_EQ(list[0]["comPorts"], Json::array({"COM3"}));
    EXPECT_TRUE(list[1]["vendor"].is_null());

    kq::FixedSerialDevices none;
    std::ostringstream empty;
    // An empty list prints one line in the language of the texts file passed in; the return code
    // is not checked here.
    kq::cli::RunPortsCommand(none, settings, kqtest::ShippedTexts(kq::kChineseLanguageFile), false,
                             empty);
    EXPECT_EQ(empty.str(), "未找到串口设备。\n");
}

}  // namespace
