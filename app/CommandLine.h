#pragma once
// The command line of both front ends. An argument that begins with "-" is an option of
// the front end's own table and never a script line; every other argument keeps the
// window's rules (LinkSettings). The arguments are checked whole first, so that a usage
// error ends the program before anything is opened or sent; then they are applied in
// their order.
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/PendingLines.h"
#include "common/Error.h"

class LinkSettings;

namespace zv::app {

enum class OptionId { Help, Version, Timeout, RtsCts, Json, Log, Trace, Port, ListPorts, WaitPort, Verify };

struct OptionEntry {
    // Port: "COM1".."COM9" in any case, or a device path beginning with "/"; on Windows
    // "COMn" of any number, or a name beginning with "\\.\".
    enum class Value { None, Text, PositiveInteger, Port };

    std::string_view shortName;  // "-h", or empty
    std::string_view longName;   // "--help"
    Value value;
    OptionId id;
};

// The options as both front ends spell them; each front end's table picks its own.
inline constexpr OptionEntry kHelpOption{"-h", "--help", OptionEntry::Value::None, OptionId::Help};
inline constexpr OptionEntry kVersionOption{"-V", "--version", OptionEntry::Value::None, OptionId::Version};
inline constexpr OptionEntry kTimeoutOption{"", "--timeout", OptionEntry::Value::PositiveInteger, OptionId::Timeout};
inline constexpr OptionEntry kRtsCtsOption{"", "--rtscts", OptionEntry::Value::None, OptionId::RtsCts};
inline constexpr OptionEntry kJsonOption{"", "--json", OptionEntry::Value::Text, OptionId::Json};
inline constexpr OptionEntry kLogOption{"", "--log", OptionEntry::Value::Text, OptionId::Log};
inline constexpr OptionEntry kTraceOption{"", "--trace", OptionEntry::Value::Text, OptionId::Trace};
inline constexpr OptionEntry kPortOption{"", "--port", OptionEntry::Value::Port, OptionId::Port};
inline constexpr OptionEntry kListPortsOption{"", "--list-ports", OptionEntry::Value::None, OptionId::ListPorts};
inline constexpr OptionEntry kWaitPortOption{"", "--wait-port", OptionEntry::Value::PositiveInteger,
                                             OptionId::WaitPort};
inline constexpr OptionEntry kVerifyOption{"", "--verify", OptionEntry::Value::None, OptionId::Verify};

// One argument: an option with its value, or (option null) an argument for the window's
// rules, as given.
struct CommandLineItem {
    const OptionEntry* option = nullptr;
    std::string text;
};

struct CommandLine {
    std::vector<CommandLineItem> items;

    // The first of these options, in command-line order; null when none was given.
    const OptionEntry* First(std::initializer_list<OptionId> ids) const;
    // The value of the last use of the option; empty when it was not given.
    std::string Value(OptionId id) const;
    bool Has(OptionId id) const;
};

// A command line the front end cannot take: exit status 2, with the usage.
class UsageError : public zv::Error {
public:
    using zv::Error::Error;
};

// The pure pass: splits the arguments (as given, in the file system's encoding) into
// options of `table` and other arguments. "--name=value" equals "--name value"; after
// "--" every argument is one for the window's rules. Raises UsageError (CP1250 message)
// for an unknown option, a missing, empty or superfluous value, and a value of the
// wrong kind.
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionEntry> table);

// The arguments that will be queued as script lines, in order and in CP1250: what
// ApplyCommandLine queues when every open succeeds.
std::vector<std::string> ScriptLines(const CommandLine& line);

// FormCreate with options: selects the start items, applies every item in command-line
// order and then the settings once. "--timeout", "--rtscts" and "--port" set their value
// without reopening the port (a later port option or "--port" wins over an earlier one),
// other options go to `option`, which must not open it either; the
// window's arguments are converted to CP1250 and keep their rules, an address option
// that changes its field reopening the port at once. An address text that is no number
// is told to `warn` (CP1250). Raises Open's error like ProcessArguments.
void ApplyCommandLine(const CommandLine& line, LinkSettings& settings, TPendingLines& pending,
                      const std::function<void(const CommandLineItem&)>& option,
                      const std::function<void(const std::string&)>& warn);

}  // namespace zv::app
