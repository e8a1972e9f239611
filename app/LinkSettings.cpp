/*
 * Keeps the seven link values in one mutex-guarded Values record, changed only by setters that
 * store and never touch the port. COMportChange takes one snapshot, then closes and reopens the
 * port with it, filling an unset speed or timeout from fixed fallbacks. ArgumentKind and
 * ProcessArgument map the window's command-line words onto those setters through a fixed option
 * table; address words reopen the port at once. The TLinkAccess overrides read snapshots with
 * fallback numbers and route "@speed" selection and reapplying through the front end's hook.
 */
#include "app/LinkSettings.h"

#include <algorithm>
#include <cstddef>

#include "common/TextToInt.h"
#include "link/Tsigs.h"

const std::array<std::string_view, 9> LinkSettings::kPorts = {"COM1", "COM2", "COM3", "COM4", "COM5",
                                                              "COM6", "COM7", "COM8", "COM9"};
// Index 7, "38400", is the start speed; the speed items of kOptions index this list in the same
// order.
const std::array<std::string_view, 14> LinkSettings::kSpeeds = {"2400",  "4800",   "7200",   "9600",  "14400",
                                                                "19200", "28800",  "38400",  "57600", "76800",
                                                                "96000", "128000", "192000", "384000"};
const std::array<std::string_view, 3> LinkSettings::kParities = {"none", "odd", "even"};

namespace {

// The text of a list item, empty when nothing (or nothing valid) is selected, like a
// drop-down list without a selection.
template <std::size_t N>
std::string ItemText(const std::array<std::string_view, N>& items, int index) {
    // -1 and any index past the end give empty text, which COMportChange hands to TextToIntDef
    // with 38400 as the fallback.
    if (index < 0 || static_cast<std::size_t>(index) >= N) return {};
    return std::string(items[static_cast<std::size_t>(index)]);
}

// Option texts are matched case-insensitively in ASCII only: the arguments are CP1250
// bytes and no option holds a letter outside ASCII.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Only a to z are raised; bytes above ASCII compare as they are.
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return up(x) == up(y); });
}

struct Option {
    std::string_view text;
    enum { Speed, Port, Parity } what;
    // An index into kSpeeds, kPorts or kParities, as `what` picks.
    int item;
};

// Every fixed option text; "D" and "S" take any text and are handled apart.
constexpr Option kOptions[] = {
    {"b2400", Option::Speed, 0},    {"b4800", Option::Speed, 1},
    {"b7200", Option::Speed, 2},    {"b9600", Option::Speed, 3},
    {"b14400", Option::Speed, 4},   {"b19200", Option::Speed, 5},
    {"b28800", Option::Speed, 6},   {"b38400", Option::Speed, 7},
    {"b56700", Option::Speed, 8},  // 57600, spelled so since the first release
    {"b76800", Option::Speed, 9},   {"b96000", Option::Speed, 10},
    {"b128000", Option::Speed, 11}, {"b192000", Option::Speed, 12},
    {"b384000", Option::Speed, 13}, {"COM1", Option::Port, 0},
    {"COM2", Option::Port, 1},      {"COM3", Option::Port, 2},
    {"COM4", Option::Port, 3},      {"COM5", Option::Port, 4},
    {"COM6", Option::Port, 5},      {"COM7", Option::Port, 6},
    {"COM8", Option::Port, 7},      {"COM9", Option::Port, 8},
    {"i4", Option::Port, 0},        {"i3", Option::Port, 1},    // interrupt lines of COM1, COM2
    {"p3f8", Option::Port, 0},      {"p2f8", Option::Port, 1},  // their I/O base addresses
    {"m0", Option::Parity, 0},      {"m1", Option::Parity, 1},
    {"m2", Option::Parity, 2},
};

// The fixed option the argument spells, or null.
const Option* FindOption(const std::string& arg) {
    const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const Option& o) { return EqualsNoCase(arg, o.text); });
    // The texts are distinct even ignoring case, so the first match is the only one.
    return option == std::end(kOptions) ? nullptr : option;
}

}  // namespace

LinkSettings::LinkSettings(Tsiocom& port) : FPort(port) {}

void LinkSettings::OnFrontEnd(const std::function<void()>& call) {
    // Without the hook, the call runs on the caller's thread.
    if (FRunOnFrontEnd)
        FRunOnFrontEnd(call);
    else
        call();
}

LinkSettings::Values LinkSettings::Get() const {
    std::lock_guard lock(FMutex);
    return FValues;
}

void LinkSettings::SetPort(int index) {
    std::lock_guard lock(FMutex);
    FValues.port = index;
    // -1 leaves the name empty, which is the "no selection" state of Values.
    FValues.portName = ItemText(kPorts, index);
}

void LinkSettings::SetPortName(std::string name) {
    const int index = PortIndex(name);
    // "com3" is stored as "COM3" with index 2; any other name keeps its text and index -1.
    if (index >= 0) name = kPorts[std::size_t(index)];
    std::lock_guard lock(FMutex);
    FValues.port = index;
    FValues.portName = std::move(name);
}

int LinkSettings::PortIndex(const std::string& name) {
    for (std::size_t i = 0; i < kPorts.size(); ++i)
        if (EqualsNoCase(name, kPorts[i])) return int(i);
    return -1;
}

void LinkSettings::SetSpeed(int index) {
    std::lock_guard lock(FMutex);
    FValues.speed = index;
}

void LinkSettings::SetParity(int index) {
    std::lock_guard lock(FMutex);
    FValues.parity = index;
}

void LinkSettings::SetTimeout(std::string text) {
    std::lock_guard lock(FMutex);
    FValues.timeout = std::move(text);
}

void LinkSettings::SetRts(bool on) {
    std::lock_guard lock(FMutex);
    FValues.rts = on;
}

void LinkSettings::SetStation(std::string text) {
    std::lock_guard lock(FMutex);
    FValues.station = std::move(text);
}

void LinkSettings::SetSource(std::string text) {
    std::lock_guard lock(FMutex);
    FValues.source = std::move(text);
}

void LinkSettings::COMportChange() {
    FPort.Close();
    // One snapshot, so that a value changed meanwhile cannot mix two states. The model's
    // lock is not held across Open, which waits for a running exchange.
    const Values v = Get();
    const std::int32_t parity = v.parity;
    const std::int32_t timeout = zv::TextToIntDef(v.timeout, 290);
    const bool rts = v.rts;
    // An unset speed (-1) gives empty text and so 38400; a timeout text that is not a number gives
    // 290.
    const std::int32_t speed = zv::TextToIntDef(ItemText(kSpeeds, v.speed), 38400);
    // The hook sees the device that DeviceForPort gives for the name, before Open tries it.
    if (FBeforeOpen) FBeforeOpen(DeviceForPort(v.portName));
    FPort.Open(v.portName, speed, parity, timeout, rts);
}

bool LinkSettings::ReopenIfGone() {
    // An open port goes on only when CloseIfGone closed it; a closed one only when its state
    // records that the device vanished. Anything else returns false and leaves the port untouched.
    if (FPort.IsOpen() ? !FPort.CloseIfGone() : !FPort.LinkState().vanished) return false;
    COMportChange();
    return true;
}

char LinkSettings::ArgumentKind(const std::string& arg) {
    // Any dot makes a script line, and it is checked first, so even "b9600." or "D1.5" is queued.
    if (arg.find('.') != std::string::npos) return 0;
    if (FindOption(arg)) return 'O';
    const char first = arg.empty() ? '\0' : arg.front();
    // Any other word starting with D or S, in either case, is an address word, even "D" alone with
    // empty text.
    if (first == 'D' || first == 'd') return 'D';
    if (first == 'S' || first == 's') return 'S';
    return 0;
}

void LinkSettings::SelectStartItems() {
    SetPort(kStartPort);
    SetSpeed(kStartSpeed);
    SetParity(kStartParity);
}

void LinkSettings::ProcessArgument(const std::string& arg, TPendingLines& pending) {
    const char kind = ArgumentKind(arg);
    if (kind == 'O') {
        // This is never null: ArgumentKind returned 'O' only because this same lookup succeeded.
        const Option& option = *FindOption(arg);
        switch (option.what) {
        case Option::Speed:
            SetSpeed(option.item);
            break;
        case Option::Port:
            SetPort(option.item);
            break;
        case Option::Parity:
            SetParity(option.item);
            break;
        }
        return;
    }
    if (kind == 'D' || kind == 'S') {
        // An address field set from the command line is a change like a user's edit:
        // a new text reopens the port with the settings given so far.
        const bool station = kind == 'D';
        std::string text = arg.substr(1);
        const Values v = Get();
        // An unchanged text does not reopen: "D127" with the station still at "127" does nothing.
        if ((station ? v.station : v.source) == text) return;
        if (station)
            SetStation(std::move(text));
        else
            SetSource(std::move(text));
        // The port opens with what was set so far. In "D5 COM2" this reopen still uses COM1, and
        // only the final COMportChange moves to COM2.
        COMportChange();
        return;
    }
    // Everything else, unknown words included, waits as a script line in arrival order.
    pending.push_back(arg);
}

void LinkSettings::ProcessArguments(const std::vector<std::string>& args, TPendingLines& pending) {
    SelectStartItems();
    for (const std::string& arg : args) ProcessArgument(arg, pending);
    COMportChange();
}

// Each reads a fresh snapshot; a text that TextToIntDef cannot take gives the number passed with
// it.
std::int32_t LinkSettings::StationAddress() const { return zv::TextToIntDef(Get().station, 127); }

std::int32_t LinkSettings::SourceAddress() const { return zv::TextToIntDef(Get().source, 100); }

std::int32_t LinkSettings::ReplyTimeout() const { return zv::TextToIntDef(Get().timeout, 260); }

int LinkSettings::SpeedIndex() const { return Get().speed; }

void LinkSettings::SelectSpeed(int index) {
    // Storing and telling happen together on the front end's thread; the port is not reopened
    // until ApplySettings runs.
    OnFrontEnd([this, index] {
        SetSpeed(index);
        if (FSpeedSelected) FSpeedSelected(index);
    });
}

void LinkSettings::ApplySettings() {
    OnFrontEnd([this] { COMportChange(); });
}
