// The command line of both front ends: the pure pass that tells options from the window's
// arguments and refuses what it cannot take, and the applying in command-line order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/LinkSettings.h"
#include "common/Messages.h"
#include "link/Tsigs.h"
#include "tests/app/PtyPorts.h"

namespace {

using zv::app::CommandLine;
using zv::app::OptionId;
using zv::test::PtyPorts;
using Lines = std::vector<std::string>;

constexpr zv::app::OptionEntry kTable[] = {zv::app::kHelpOption,   zv::app::kVersionOption, zv::app::kTimeoutOption,
                                           zv::app::kRtsCtsOption, zv::app::kJsonOption,    zv::app::kPortOption};

// An item as "--name=value" for an option, or the argument as given.
Lines Shown(const CommandLine& line) {
    Lines shown;
    for (const auto& item : line.items)
        shown.push_back(item.option ? std::string(item.option->longName) + "=" + item.text : item.text);
    return shown;
}

TEST(CommandLine, SplitsOptionsFromTheWindowsArguments) {
    struct {
        Lines args;
        Lines items;
    } const cases[] = {
        {{"--timeout", "500", "b9600", "--timeout=700", "I000000"},
         {"--timeout=500", "b9600", "--timeout=700", "I000000"}},
        // The value is the text after the first "=", and the next argument whatever it is.
        {{"--json=a=b.jsonl", "--json", "-x"}, {"--json=a=b.jsonl", "--json=-x"}},
        // A short option is found by its short name; a "." does not make an option a line.
        {{"-V", "-h", "--rtscts", "--json=run.jsonl"}, {"--version=", "--help=", "--rtscts=", "--json=run.jsonl"}},
        // After "--" every argument is one for the window's rules, "--" itself too.
        {{"I000000", "--", "-x", "--help", "--", "--bogus"}, {"I000000", "-x", "--help", "--", "--bogus"}},
        {{"", "SRTC", "x-y"}, {"", "SRTC", "x-y"}},
        {{"--timeout", "0500", "--timeout", "2147483647"}, {"--timeout=0500", "--timeout=2147483647"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(Shown(zv::app::ParseCommandLine(c.args, kTable)), c.items);
    }

    const CommandLine line = zv::app::ParseCommandLine({"--json", "a", "-V", "--help", "--json=b"}, kTable);
    EXPECT_EQ(line.First({OptionId::Help, OptionId::Version})->id, OptionId::Version);
    EXPECT_EQ(line.Value(OptionId::Json), "b");  // a later use overrides an earlier one
    EXPECT_FALSE(line.Has(OptionId::Timeout));
}

TEST(CommandLine, RefusesWhatItCannotTake) {
    struct {
        Lines args;
        std::string message;  // UTF-8
    } const cases[] = {
        {{"--bogus"}, "Neznámý přepínač: --bogus"},
        {{"-"}, "Neznámý přepínač: -"},
        {{"-v"}, "Neznámý přepínač: -v"},  // options are case-sensitive
        {{"--HELP"}, "Neznámý přepínač: --HELP"},
        {{"--log", "x"}, "Neznámý přepínač: --log"},  // not in this table
        {{"-h=1"}, "Neznámý přepínač: -h=1"},
        {{"--help=1"}, "Přepínač --help nepřijímá hodnotu."},
        {{"--json"}, "Přepínač --json potřebuje hodnotu."},
        {{"--json="}, "Přepínač --json potřebuje hodnotu."},
        {{"--json", ""}, "Přepínač --json potřebuje hodnotu."},
        {{"--timeout", "0"}, "Neplatná hodnota přepínače --timeout: 0"},
        {{"--timeout=-5"}, "Neplatná hodnota přepínače --timeout: -5"},
        {{"--timeout", "0x10"}, "Neplatná hodnota přepínače --timeout: 0x10"},
        {{"--timeout", " 5"}, "Neplatná hodnota přepínače --timeout:  5"},
        {{"--timeout", "2147483648"}, "Neplatná hodnota přepínače --timeout: 2147483648"},
        {{"--timeout", "abc"}, "Neplatná hodnota přepínače --timeout: abc"},
        // A port is COM1..COM9 or a device path.
        {{"--port", "ttyUSB0"}, "Neplatná hodnota přepínače --port: ttyUSB0"},
        {{"--port", "COM10"}, "Neplatná hodnota přepínače --port: COM10"},
        {{"--port="}, "Přepínač --port potřebuje hodnotu."},
        // An error anywhere wins over a help asked for before it.
        {{"--help", "I000000", "--bogus"}, "Neznámý přepínač: --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        try {
            zv::app::ParseCommandLine(c.args, kTable);
            ADD_FAILURE() << "accepted";
        } catch (const zv::app::UsageError& e) {
            EXPECT_EQ(std::string(e.what()), zv::msg::Cp(c.message));
        }
    }
}

// The options take effect in command-line order without opening the port; the window's
// arguments keep their rules, an address option reopening at once.
TEST(CommandLine, AppliesInOrderAndOpensOnce) {
    PtyPorts ports;
    Tsiocom port;
    LinkSettings settings(port);
    TPendingLines pending;
    Lines seen, warnings;

    const CommandLine line = zv::app::ParseCommandLine(
        {"--timeout", "700", "d5", "--json=x", "--rtscts", "Dfoo", "COM2", "S", "--", "-x", "SRTC", "Dfoo", "I.0"},
        kTable);
    EXPECT_EQ(zv::app::ScriptLines(line), (Lines{"-x", "I.0"}));
    zv::app::ApplyCommandLine(
        line, settings, pending,
        [&](const zv::app::CommandLineItem& item) {
            seen.push_back(item.text);
            EXPECT_EQ(ports.Opens(), Lines{"COM1"});  // after d5, and nothing since
        },
        [&](const std::string& warning) { warnings.push_back(warning); });

    EXPECT_EQ(seen, Lines{"x"});
    // Dfoo, S and SRTC change an address and reopen, the second Dfoo does not; then the
    // final apply.
    EXPECT_EQ(ports.Opens(), (Lines{"COM1", "COM2", "COM2", "COM2"}));
    EXPECT_EQ(Lines(pending.begin(), pending.end()), (Lines{"-x", "I.0"}));
    const auto v = settings.Get();
    EXPECT_EQ(v.timeout, "700");
    EXPECT_TRUE(v.rts);
    EXPECT_EQ(v.station, "foo");
    EXPECT_EQ(v.source, "RTC");
    // Once per address option that is no number, an empty one and a repeated one too.
    const std::string foo = zv::msg::Cp("Adresa stanice \"foo\" není číslo; použije se 127.");
    EXPECT_EQ(warnings, (Lines{foo, zv::msg::Cp("Zdrojová adresa \"\" není číslo; použije se 100."),
                               zv::msg::Cp("Zdrojová adresa \"RTC\" není číslo; použije se 100."), foo}));
}

// "--port" and the port options set one setting: the last of them wins; a device path
// is opened as it was given and leaves no COMn item selected.
TEST(CommandLine, PortByNameOrOptionTheLastWins) {
    PtyPorts ports;
    const std::string dev = ports.Device(3);
    struct {
        Lines args;
        std::string name;
        int item;
        std::string opened;
    } const cases[] = {
        {{"--port", dev}, dev, -1, "COM3"},
        {{"--port", dev, "com2"}, "COM2", 1, "COM2"},
        {{"i4", "--port=com2"}, "COM2", 1, "COM2"},
        {{"COM1", "--port", dev, "b9600"}, dev, -1, "COM3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Tsiocom port;
        LinkSettings settings(port);
        TPendingLines pending;
        zv::app::ApplyCommandLine(zv::app::ParseCommandLine(c.args, kTable), settings, pending, nullptr, nullptr);
        EXPECT_EQ(settings.Get().portName, c.name);
        EXPECT_EQ(settings.Get().port, c.item);
        EXPECT_EQ(ports.Opens(), Lines{c.opened});
        EXPECT_EQ(port.LinkState().name, c.name);
        EXPECT_TRUE(port.IsOpen());
    }
}

}  // namespace
