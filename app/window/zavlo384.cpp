// The window program: the application, the main window, its creation handler and the
// event loop. Errors on the way are shown and the program goes on or ends with 0.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ErrorText.h"
#include "app/Usage.h"
#include "app/Version.h"
#include "app/window/Main.h"
#include "common/Cp1250.h"
#include "common/Messages.h"

namespace {

constexpr zv::app::OptionEntry kOptions[] = {
    zv::app::kHelpOption,   zv::app::kVersionOption, zv::app::kTimeoutOption,
    zv::app::kRtsCtsOption, zv::app::kPortOption,
};

std::string Usage() {
    using namespace zv::app::usage;
    std::string text =
        "Použití: zavlo384 [přepínače] [volby] [řádky skriptu...]\n"
        "\n"
        "Okno servisního a nahrávacího nástroje. Volby přednastaví komunikaci, řádky\n"
        "skriptu se spustí jeden po druhém, jakmile je okno otevřené.\n"
        "\n";
    text += kCommonSwitches;
    text += "  --port PORT     port: COM1 až COM9 nebo cesta k zařízení, např. /dev/ttyUSB0\n";
    text += kEndOfSwitches;
    text += "\n";
    text += kLinkOptions;
    text +=
        "\n"
        "Každý jiný argument, a každý, který obsahuje tečku, je řádek skriptu, např.\n"
        "I000000 nebo #init.cmd.\n"
        "\n"
        "Port COMn otevírá zařízení z proměnné ZAVLO384_COMn, jinak /dev/ttyS<n-1>.\n"
        "Seznam portů v okně ukazuje za COM1 až COM9 nalezená zařízení.\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Everything is checked, and help and version answered, before anything graphical
    // exists: neither needs a display.
    zv::app::CommandLine commandLine;
    try {
        commandLine = zv::app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), kOptions);
    } catch (const zv::app::UsageError& e) {
        std::fputs((zv::Cp1250ToUtf8(zv::app::ErrorText(e.what())) + "\n").c_str(), stderr);
        std::fputs(Usage().c_str(), stderr);
        return 2;
    }
    if (const zv::app::OptionEntry* first = commandLine.First({zv::app::OptionId::Help, zv::app::OptionId::Version})) {
        std::fputs(first->id == zv::app::OptionId::Help ? Usage().c_str() : "zavlo384 " ZAVLO384_VERSION "\n", stdout);
        if (std::fflush(stdout) == 0) return 0;
        const std::string why = zv::msg::NelzeZapisovatNaVystup(zv::LocaleToCp1250(std::strerror(errno)));
        std::fputs((zv::Cp1250ToUtf8(zv::app::ErrorText(why)) + "\n").c_str(), stderr);
        return 1;
    }

    // Qt sees the program's name only: its own options begin with "-" and are refused
    // above, and a script line after "--" is not Qt's to take.
    int qtArgc = 1;
    zv::gui::TApplication application(qtArgc, argv);
    zv::gui::Guarded([&] {
        TForm1 Form1;
        Form1.FormCreateWithOptions(commandLine);
        Form1.show();
        application.exec();
    });
    return 0;
}
