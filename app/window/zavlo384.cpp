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
#include "app/Version.h"
#include "app/window/Main.h"
#include "common/Cp1250.h"
#include "common/Messages.h"

namespace {

constexpr zv::app::OptionEntry kOptions[] = {
    zv::app::kHelpOption,   zv::app::kVersionOption, zv::app::kTimeoutOption,
    zv::app::kRtsCtsOption, zv::app::kPortOption,
};

const char kUsage[] =
    "Použití: zavlo384 [přepínače] [volby] [řádky skriptu...]\n"
    "\n"
    "Okno servisního a nahrávacího nástroje. Volby přednastaví komunikaci, řádky\n"
    "skriptu se spustí jeden po druhém, jakmile je okno otevřené.\n"
    "\n"
    "Přepínače (začínají \"-\" a nikdy se neposílají řídicí jednotce):\n"
    "  -h, --help      tento text\n"
    "  -V, --version   název a verze programu\n"
    "  --timeout MS    čas na odpověď v milisekundách, výchozí 290\n"
    "  --rtscts        řízení toku CTS/RTS\n"
    "  --port PORT     port: COM1 až COM9 nebo cesta k zařízení, např. /dev/ttyUSB0\n"
    "  --              každý další argument je řádek skriptu, i když začíná \"-\"\n"
    "--přepínač=hodnota platí jako --přepínač hodnota.\n"
    "\n"
    "Volby (velikost písmen nehraje roli; pozdější přepíše dřívější):\n"
    "  b2400 b4800 b7200 b9600 b14400 b19200 b28800 b38400 b56700 (= 57600)\n"
    "  b76800 b96000 b128000 b192000 b384000\n"
    "                rychlost linky, výchozí b38400\n"
    "  COM1 .. COM9  port, výchozí COM1; i4 a p3f8 = COM1, i3 a p2f8 = COM2\n"
    "  m0 m1 m2      parita none, odd, even; výchozí m0\n"
    "  D<text>       adresa stanice, výchozí 127 ($7F nebo 0x7F šestnáctkově)\n"
    "  S<text>       vlastní (zdrojová) adresa, výchozí 100\n"
    "\n"
    "Každý jiný argument, a každý, který obsahuje tečku, je řádek skriptu, např.\n"
    "I000000 nebo #init.cmd.\n"
    "\n"
    "Port COMn otevírá zařízení z proměnné ZAVLO384_COMn, jinak /dev/ttyS<n-1>.\n"
    "Seznam portů v okně ukazuje za COM1 až COM9 nalezená zařízení.\n";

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
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (const zv::app::OptionEntry* first = commandLine.First({zv::app::OptionId::Help, zv::app::OptionId::Version})) {
        std::fputs(first->id == zv::app::OptionId::Help ? kUsage : "zavlo384 " ZAVLO384_VERSION "\n", stdout);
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
