// Read Box S/N end to end: the command against a real tarn-box-sim through the serial transport.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/box_connection.h"
#include "commands/commands.h"
#include "support/box_harness.h"
#include "support/sim_process.h"

namespace reduzer::test {
namespace {

using Lines = std::vector<std::string>;

Lines OneFailedAttempt(const std::string& error) {
    return {"Open serial port...OK", "Connecting to the TARN Box...ERROR", error};
}

Lines Twice(const Lines& attempt) {
    Lines all = attempt;
    all.insert(all.end(), attempt.begin(), attempt.end());
    return all;
}

Lines GoodRead(const std::string& version, const std::string& serialLine) {
    return {"Open serial port...OK", "Connecting to the TARN Box...OK",
            "Firmware Version: " + version, "", serialLine};
}

struct ReadCase {
    std::string name;
    std::vector<std::string> simOptions;
    std::string portSuffix;  // appended to the device path given as --box-port
    bool ok;
    Lines memo;
    std::optional<Lines> serialList;  // nullopt: the file is not written
    std::string serialText;
};

const std::string kNoResponse = "ERROR: No response from the TARN Box.";
const std::string kWrong = "ERROR: Wrong response from the TARN Box.";
const std::string kFirmware = "ERROR: Firmware Update is required to continue.";

std::vector<ReadCase> ReadCases() {
    return {
        {"GoodRead",
         {},
         "",
         true,
         GoodRead("1.23", "TARN Box S/N: FF.0000:0000-0000:0000"),
         Lines{"FF.0000:0000-0000:0000"},
         "FF.0000:0000-0000:0000"},
        {"UpperCaseFirmwareAndOwnSerial",
         {"--info", "FIRMWARE 2.10", "--serial", "01.0011:2233-4455:6677"},
         "",
         true,
         GoodRead("2.10", "TARN Box S/N: 01.0011:2233-4455:6677"),
         Lines{"01.0011:2233-4455:6677"},
         "01.0011:2233-4455:6677"},
        {"InfoTextWithoutBlankIsTheVersion",
         {"--info", "Firmware"},
         "",
         true,
         GoodRead("Firmware", "TARN Box S/N: FF.0000:0000-0000:0000"),
         Lines{"FF.0000:0000-0000:0000"},
         "FF.0000:0000-0000:0000"},
        {"PortNameCutAtFirstBlank",
         {},
         " (TARN Box)",
         true,
         GoodRead("1.23", "TARN Box S/N: FF.0000:0000-0000:0000"),
         Lines{"FF.0000:0000-0000:0000"},
         "FF.0000:0000-0000:0000"},
        {"Bootcore",
         {"--bootcore"},
         "",
         true,
         GoodRead("1.23", "TARN Box S/N: Not Available in BOOTCORE Mode."),
         Lines{""},
         ""},
        {"Silent",
         {"--fault", "silent"},
         "",
         false,
         Twice(OneFailedAttempt(kNoResponse)),
         std::nullopt,
         ""},
        {"WrongIdentity",
         {"--fault", "wrong-identity"},
         "",
         false,
         Twice(OneFailedAttempt(kWrong)),
         std::nullopt,
         ""},
        {"WrongInfo",
         {"--fault", "wrong-info"},
         "",
         false,
         Twice(OneFailedAttempt(kWrong)),
         std::nullopt,
         ""},
        {"NoFirmware",
         {"--fault", "no-firmware"},
         "",
         false,
         Twice(OneFailedAttempt(kFirmware)),
         std::nullopt,
         ""},
        {"SlowerThan100msBetweenBytes",
         {"--fault", "slow"},
         "",
         false,
         Twice(OneFailedAttempt(kNoResponse)),
         std::nullopt,
         ""},
        {"OversizedLengthWord",
         {"--fault", "oversized-length"},
         "",
         false,
         Twice(OneFailedAttempt(kNoResponse)),
         std::nullopt,
         ""},
        {"ReplyEndsInsideSerial",
         {"--fault", "partial-serial"},
         "",
         false,
         Twice(OneFailedAttempt(kWrong)),
         std::nullopt,
         ""},
    };
}

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadBoxTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadBoxTest, MemoSerialListAndSerialText) {
    const ReadCase& c = GetParam();
    SimProcess sim(c.simOptions);
    BoxHarness h;
    h.settings.boxPort = sim.path() + c.portSuffix;
    h.ui.status = "Ready";

    EXPECT_EQ(ReadBoxSerialNbCommand(h.ctx), c.ok);
    EXPECT_EQ(h.ui.memo, c.memo);
    EXPECT_EQ(h.serialListLines(), c.serialList);
    EXPECT_EQ(h.ctx.boxSerialText, c.serialText);
    EXPECT_EQ(h.ui.status, "Ready");  // the box was there: no waiting
    EXPECT_TRUE(h.ui.statusHistory.empty());
    if (c.ok) {
        EXPECT_FALSE(h.box.uart().serialOpen());  // closed after a good read
    }
    EXPECT_EQ(sim.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sim, ReadBoxTest, ::testing::ValuesIn(ReadCases()),
                         [](const auto& tested) { return tested.param.name; });

// A second read never shows or keeps the first box's serial when the second box has none or
// sends a reply cut inside its serial bytes.
struct SecondReadCase {
    std::string name;
    std::vector<std::string> simOptions;
    Lines memo;
    Lines serialList;
    std::string serialText;
};

void PrintTo(const SecondReadCase& c, std::ostream* os) {
    *os << c.name;
}

class SecondReadTest : public ::testing::TestWithParam<SecondReadCase> {};

TEST_P(SecondReadTest, EarlierSerialNeverShows) {
    const SecondReadCase& c = GetParam();
    BoxHarness h;
    {
        SimProcess first({"--serial", "01.1234:5678-9ABC:DEF0"});
        h.settings.boxPort = first.path();
        ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
    }
    SimProcess second(c.simOptions);
    h.settings.boxPort = second.path();
    ReadBoxSerialNbCommand(h.ctx);
    EXPECT_EQ(h.ui.memo, c.memo);
    EXPECT_EQ(h.serialListLines(), c.serialList);
    EXPECT_EQ(h.ctx.boxSerialText, c.serialText);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SecondReadTest,
    ::testing::Values(
        SecondReadCase{"Bootcore",
                       {"--bootcore"},
                       GoodRead("1.23", "TARN Box S/N: Not Available in BOOTCORE Mode."),
                       {"01.1234:5678-9ABC:DEF0", ""},
                       ""},
        SecondReadCase{"ReplyEndsInsideSerial",
                       {"--fault", "partial-serial", "--serial", "02.AAAA:BBBB-CCCC:DDDD"},
                       Twice(OneFailedAttempt(kWrong)),
                       {"01.1234:5678-9ABC:DEF0"},
                       "01.1234:5678-9ABC:DEF0"}),
    [](const auto& tested) { return tested.param.name; });

TEST(ReadBoxOpenTest, NodeThatIsNoSerialPortCannotBeOpened) {
    BoxHarness h;
    const auto file = h.dir.path() / "not-a-tty";
    std::ofstream(file) << "x";
    h.settings.boxPort = file.string();
    EXPECT_FALSE(ReadBoxSerialNbCommand(h.ctx));
    const Lines attempt{"Open serial port...ERROR",
                        "ERROR: Cannot open serial port " + file.string()};
    EXPECT_EQ(h.ui.memo, Twice(attempt));
}

TEST(ReadBoxOpenTest, MissingBoxLinkIsReportedNotDereferenced) {
    BoxHarness h;
    h.ctx.box = nullptr;
    EXPECT_FALSE(ReadBoxSerialNbCommand(h.ctx));
    const Lines attempt{"Open serial port...ERROR", "ERROR: Couldn't Detect the TARN Box."};
    EXPECT_EQ(h.ui.memo, Twice(attempt));
}

// Stop while no box is present: both attempts end at the detection, and the status panel
// keeps the waiting text (the runner replaces it afterwards).
class StopWhileWaitingTest : public ::testing::TestWithParam<bool> {};

TEST_P(StopWhileWaitingTest, CouldNotDetectTwice) {
    BoxHarness h;
    const bool fixedPort = GetParam();
    h.settings.boxPort = fixedPort ? (h.dir.path() / "no-such-box").string() : std::string();
    h.ui.status = "Ready";
    int passes = 0;
    h.pump.hook = [&](int maxWaitMs) {
        if (maxWaitMs > 0 && ++passes == 3) {
            h.stop = true;
        }
    };
    EXPECT_FALSE(ReadBoxSerialNbCommand(h.ctx));
    const Lines attempt{"Open serial port...ERROR", "ERROR: Couldn't Detect the TARN Box."};
    EXPECT_EQ(h.ui.memo, Twice(attempt));
    EXPECT_EQ(h.ui.status, kWaitingForBoxText);
    EXPECT_EQ(h.ui.statusHistory, (Lines{kWaitingForBoxText, kWaitingForBoxText}));
}

INSTANTIATE_TEST_SUITE_P(Box, StopWhileWaitingTest, ::testing::Bool(), [](const auto& tested) {
    return tested.param ? "FixedPort" : "Discovery";
});

// A box that appears while the command waits is found by the next detection; the status panel
// gets its earlier text back.
TEST(PluggedInWhileWaitingTest, FoundWithinOnePass) {
    SimProcess sim({});
    BoxHarness h;
    const auto link = h.dir.path() / "box";
    h.settings.boxPort = link.string();
    h.ui.status = "Ready";
    int passes = 0;
    long detectionsAtPlugIn = -1;
    h.pump.hook = [&](int maxWaitMs) {
        if (maxWaitMs > 0 && ++passes == 3) {
            std::filesystem::create_symlink(sim.path(), link);
            detectionsAtPlugIn = h.box.detections();
        }
    };
    ASSERT_TRUE(ReadBoxSerialNbCommand(h.ctx));
    ASSERT_GE(detectionsAtPlugIn, 0);
    EXPECT_EQ(h.box.detections() - detectionsAtPlugIn, 1);
    EXPECT_EQ(h.ui.memo, GoodRead("1.23", "TARN Box S/N: FF.0000:0000-0000:0000"));
    EXPECT_EQ(h.ui.statusHistory, (Lines{kWaitingForBoxText, "Ready"}));
    EXPECT_EQ(h.ui.status, "Ready");
}

TEST(BoxSimTest, LinkPointsAtTheDeviceUntilTheSimStops) {
    TempDir dir;
    const auto link = dir.path() / "tarn-box";
    SimProcess sim({"--link", link.string()});
    EXPECT_EQ(std::filesystem::read_symlink(link), sim.path());
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

}  // namespace
}  // namespace reduzer::test
