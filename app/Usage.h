#pragma once
// The parts of the usage text that both front ends print alike; each puts its own lines
// around them.
#include <string_view>

namespace zv::app::usage {

// The heading of the switches and the four that both front ends take alike.
inline constexpr std::string_view kCommonSwitches =
    "Přepínače (začínají \"-\" a nikdy se neposílají řídicí jednotce):\n"
    "  -h, --help      tento text\n"
    "  -V, --version   název a verze programu\n"
    "  --timeout MS    čas na odpověď v milisekundách, výchozí 290\n"
    "  --rtscts        řízení toku CTS/RTS\n";

// The end of the switches: "--" and the "=" form.
inline constexpr std::string_view kEndOfSwitches =
    "  --              každý další argument je řádek skriptu, i když začíná \"-\"\n"
    "--přepínač=hodnota platí jako --přepínač hodnota.\n";

// The window's link options.
inline constexpr std::string_view kLinkOptions =
    "Volby (velikost písmen nehraje roli; pozdější přepíše dřívější):\n"
    "  b2400 b4800 b7200 b9600 b14400 b19200 b28800 b38400 b56700 (= 57600)\n"
    "  b76800 b96000 b128000 b192000 b384000\n"
    "                rychlost linky, výchozí b38400\n"
    "  COM1 .. COM9  port, výchozí COM1; i4 a p3f8 = COM1, i3 a p2f8 = COM2\n"
    "  m0 m1 m2      parita none, odd, even; výchozí m0\n"
    "  D<text>       adresa stanice, výchozí 127 ($7F nebo 0x7F šestnáctkově)\n"
    "  S<text>       vlastní (zdrojová) adresa, výchozí 100\n";

}  // namespace zv::app::usage
