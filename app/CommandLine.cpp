/*
 * Splits the raw arguments into option items, checked against a front end's table, and plain items
 * for the window's rules, keeping their order in one CommandLine. ParseCommandLine does all the
 * checking and throws UsageError before anything acts. CommandLine's lookups and ScriptLines then
 * only read that list. ApplyCommandLine walks the same list again: it sets link values, hands
 * other options to a callback and feeds plain items through LinkSettings, then opens the port once
 * at the end.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/LinkSettings.h"
#include "common/Cp1250.h"
#include "common/Messages.h"
#include "common/TextToInt.h"
#include "link/Tsigs.h"

namespace zv::app {

namespace {

// Decimal digits only, above 0 and within 32 bits: the text-to-integer rule would also
// take a sign, hexadecimal and blanks, none of which is meant on a command line.
bool IsPositiveInteger(std::string_view text) {
    // More than ten digits cannot fit in 32 bits, and refusing them here keeps std::stoull from
    // overflowing; "2147483648" still passes this test and is refused by the range check below.
    if (text.empty() || text.size() > 10) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const unsigned long long value = std::stoull(std::string(text));
    // Zero is refused; leading zeros are not, so "007" gives 7.
    return value > 0 && value <= static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max());
}

#if defined(_WIN32)
// COMn of any number (COM12 too), and a device name of the system (\\.\COM12).
bool IsPortName(const std::string& text) { return DeviceForPort(text).starts_with("\\\\.\\"); }
#else
// Any path from the root, or COM1 to COM9 in any letter case, such as "com3".
bool IsPortName(const std::string& text) { return text.starts_with("/") || LinkSettings::PortIndex(text) >= 0; }
#endif

const OptionEntry* FindOption(std::string_view name, std::span<const OptionEntry> table) {
    for (const OptionEntry& entry : table)
        if (name == entry.longName || (!entry.shortName.empty() && name == entry.shortName)) return &entry;
    return nullptr;
}

}  // namespace

const OptionEntry* CommandLine::First(std::initializer_list<OptionId> ids) const {
    for (const CommandLineItem& item : items)
        if (item.option && std::find(ids.begin(), ids.end(), item.option->id) != ids.end()) return item.option;
    return nullptr;
}

std::string CommandLine::Value(OptionId id) const {
    std::string value;
    for (const CommandLineItem& item : items)
        if (item.option && item.option->id == id) value = item.text;
    return value;
}

bool CommandLine::Has(OptionId id) const { return First({id}) != nullptr; }

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionEntry> table) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg.front() != '-') {
            line.items.push_back({nullptr, arg});
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        // Only a long option takes "=value"; the name is everything before the first "=".
        const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        // For "--timeout=500" the name is "--timeout"; for "-h=x" it is the whole text, which then
        // fails as an unknown option.
        const std::string name = arg.substr(0, equals);
        const OptionEntry* entry = FindOption(name, table);
        const std::string shown = Utf8ToCp1250(name);
        if (!entry) throw UsageError(msg::NeznamyPrepinac(Utf8ToCp1250(arg)));

        std::string value;
        if (entry->value == OptionEntry::Value::None) {
            if (equals != std::string::npos) throw UsageError(msg::PrepinacNemaHodnotu(shown));
        } else {
            // A value in the next argument is taken even when it starts with "-": with "--log" in
            // the table, "--log --verify" gives a log named "--verify".
            if (equals != std::string::npos)
                value = arg.substr(equals + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                throw UsageError(msg::PrepinacPotrebujeHodnotu(shown));
            // "--timeout=" reaches this point with an empty value and is refused like a missing
            // one.
            if (value.empty()) throw UsageError(msg::PrepinacPotrebujeHodnotu(shown));
            if ((entry->value == OptionEntry::Value::PositiveInteger && !IsPositiveInteger(value)) ||
                (entry->value == OptionEntry::Value::Port && !IsPortName(value)))
                throw UsageError(msg::NeplatnaHodnota(shown, Utf8ToCp1250(value)));
        }
        line.items.push_back({entry, std::move(value)});
    }
    return line;
}

std::vector<std::string> ScriptLines(const CommandLine& line) {
    std::vector<std::string> lines;
    for (const CommandLineItem& item : line.items) {
        if (item.option) continue;
        std::string arg = Utf8ToCp1250(item.text);
        // This is the same conversion and kind test that ApplyCommandLine hands to
        // ProcessArgument, which queues exactly the kind-0 arguments.
        if (LinkSettings::ArgumentKind(arg) == 0) lines.push_back(std::move(arg));
    }
    return lines;
}

void ApplyCommandLine(const CommandLine& line, LinkSettings& settings, TPendingLines& pending,
                      const std::function<void(const CommandLineItem&)>& option,
                      const std::function<void(const std::string&)>& warn) {
    settings.SelectStartItems();
    for (const CommandLineItem& item : line.items) {
        if (item.option) {
            if (item.option->id == OptionId::Timeout)
                settings.SetTimeout(item.text);
            else if (item.option->id == OptionId::RtsCts)
                settings.SetRts(true);
            else if (item.option->id == OptionId::Port)
                settings.SetPortName(item.text);
            else if (option)
                option(item);
            continue;
        }
        const std::string arg = Utf8ToCp1250(item.text);
        // The rule stays (the exchange falls back to its default), but a forgotten "@"
        // before "SRTC" or "SSN..." should not pass unseen.
        const char kind = LinkSettings::ArgumentKind(arg);
        // The warning comes before ProcessArgument, so it appears even when the reopen that
        // follows raises; 127 and 100 are the fallbacks that StationAddress and SourceAddress use.
        if ((kind == 'D' || kind == 'S') && warn && !TextToInt(std::string_view(arg).substr(1)))
            warn(kind == 'D' ? msg::AdresaStaniceNeniCislo(arg.substr(1), 127)
                             : msg::ZdrojovaAdresaNeniCislo(arg.substr(1), 100));
        settings.ProcessArgument(arg, pending);
    }
    settings.COMportChange();
}

}  // namespace zv::app
