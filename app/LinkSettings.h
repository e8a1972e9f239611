#pragma once
// The seven link settings shared by the window and the batch front end: their item
// lists and start values, the command-line options, and COMportChange, which applies
// them to the port. No Qt here.
#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/PendingLines.h"
#include "engine/LinkAccess.h"

class Tsiocom;

class LinkSettings final : public TLinkAccess {
public:
    static const std::array<std::string_view, 9> kPorts;     // "COM1".."COM9"
    static const std::array<std::string_view, 14> kSpeeds;   // "2400".."384000"
    static const std::array<std::string_view, 3> kParities;  // "none", "odd", "even"
    static constexpr int kStartPort = 0, kStartSpeed = 7, kStartParity = 0;

    explicit LinkSettings(Tsiocom& port);

    // Snapshot of all seven values, taken under the model's lock.
    struct Values {
        int port = -1;         // item index of "COM1".."COM9"; -1: none, or a device given by name
        std::string portName;  // the port as the user named it: "COM1".."COM9", a device path
                               // (in the file system's encoding), or empty for no selection
        int speed = -1;
        int parity = -1;
        std::string timeout = "290";
        bool rts = false;
        std::string station = "127";
        std::string source = "100";
    };
    Values Get() const;

    // Setters change the value only; the caller decides whether COMportChange runs
    // (a user's change does, a selection by the program does not).
    // By item: "COM1".."COM9", -1 for none. By name: a COMn name (in any case, kept as
    // "COMn" with its item) or a device path beginning with "/".
    void SetPort(int index);
    void SetPortName(std::string name);
    void SetSpeed(int index);
    void SetParity(int index);
    void SetTimeout(std::string text);
    void SetRts(bool on);
    void SetStation(std::string text);
    void SetSource(std::string text);

    // Applies the settings: Close, then Open with port, speed (fallback 38400), parity,
    // timeout (fallback 290) and CTS/RTS. Raises Open's error.
    void COMportChange();
    // When the port's device went away under it: closes the port and applies the settings
    // again (FBeforeOpen may wait for the device there); true when it did. Raises Open's
    // error. A port that is well, or closed for another reason, is left as it is.
    bool ReopenIfGone();

    // FormCreate steps 1 to 3: selects the start items, processes the arguments (every
    // one that is no option goes to `pending`), then applies the settings once. An error
    // from Open ends the processing there and is passed on; what was set and queued stays.
    void ProcessArguments(const std::vector<std::string>& args, TPendingLines& pending);
    // The same steps one by one, for a front end that has options of its own in between.
    void SelectStartItems();
    void ProcessArgument(const std::string& arg, TPendingLines& pending);

    // What ProcessArgument makes of an argument, without doing it: 'D' or 'S' for an
    // address option, 'O' for any other option, 0 for a script line.
    static char ArgumentKind(const std::string& arg);
    // The item of a COMn name in any case ("com3": 2), -1 for any other name.
    static int PortIndex(const std::string& name);

    // The front end's side of "@speed". The window sets both to run on its own thread
    // (blocking) and to show the new selection; without them the calls run directly.
    // FRunOnFrontEnd must return only when the call is done and pass on what it raises
    // (ApplySettings raises Open's error into the worker's job). FSpeedSelected is told
    // of a selection made by "@speed"; showing it is no user's change.
    std::function<void(const std::function<void()>&)> FRunOnFrontEnd;
    std::function<void(int speedIndex)> FSpeedSelected;
    // Runs in COMportChange just before the port is opened, with the device it will open:
    // the batch front end waits there for a device that is not there yet.
    std::function<void(const std::string& device)> FBeforeOpen;

    // TLinkAccess
    std::int32_t StationAddress() const override;
    std::int32_t SourceAddress() const override;
    std::int32_t ReplyTimeout() const override;
    int SpeedIndex() const override;
    void SelectSpeed(int index) override;
    void ApplySettings() override;

private:
    void OnFrontEnd(const std::function<void()>& call);

    Tsiocom& FPort;
    mutable std::mutex FMutex;
    Values FValues;
};
