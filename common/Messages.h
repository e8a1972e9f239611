#pragma once
// The program's own texts, in one place. Written here in UTF-8 and held as the CP1250
// bytes that the engine reports, raises and sends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Cp1250.h"
#include "common/Hex.h"

namespace zv::msg {

inline std::string Cp(std::string_view utf8) { return Utf8ToCp1250(utf8); }

// A script line in a report or an error: whole up to 1000 characters, else its first 1000
// and how long it was, so that one huge line does not become a huge report.
inline constexpr std::size_t kQuotedLine = 1000;
inline std::string QuotedLine(std::string_view line) {
    if (line.size() <= kQuotedLine) return std::string(line);
    return std::string(line.substr(0, kQuotedLine)) + Cp("… (") + std::to_string(line.size()) + Cp(" znaků)");
}

// Synchronisation primitives.
inline const std::string WaitForFailed = "WaitFor TSignal failed.";

// Serial port.
inline std::string PortNelzeVybrat(const std::string& n) { return "Port " + n + Cp(" nelze vybrat."); }
inline std::string NelzeAlokovatBuffery(const std::string& n) { return "Nelze alokovat buffery pro " + n + "."; }
inline std::string NelzeZiskatNastaveni(const std::string& n) { return Cp("Nelze získat nastavení portu ") + n + "."; }
inline const std::string NelzeNastavitParametry = "Nelze nastavit parametry.";
inline std::string NelzeNastavitTimeouty(const std::string& n) { return "Nelze nastavit timeouty pro " + n + "."; }
inline std::string NelzeNastavitMasku(const std::string& n) {
    return Cp("Nelze nastavit masku událostí pro ") + n + ".";
}
inline const std::string GetCommStateFailed = "GetCommState failed.";
inline const std::string SetCommStateFailed = "SetCommState failed.";
inline const std::string NelzeResetovatMasku = Cp("Nelze resetovat masku událostí.");

// Telegram exchange.
inline const std::string InvalidPbtLength = "Invalid PBT length.";
inline const std::string GetCommTimeoutsFailed = "GetCommTimeouts failed.";
inline const std::string SetCommTimeoutsFailed = "SetCommTimeouts failed.";
inline const std::string WriteFileFailed = "WriteFile failed.";
inline const std::string ReadFileFailed = "ReadFile failed.";

// Worker and job control.
inline const std::string NegativniOdpoved = Cp("Negativní odpověď.");
inline const std::string Zpracovano = Cp("Zpracováno ");
inline const std::string Radek = Cp(" řádek.");
inline const std::string Dokonceno = Cp("=== Dokončeno: ");
inline const std::string Preruseno = Cp("=== Přerušeno: ");
inline const std::string KonecUlohy = " ===";

// Script lines.
inline const std::string OdesilaSePrikaz = Cp("Odesílá se příkaz: ");
inline const std::string OpakujeSePrikaz = Cp("Opakuje se příkaz: ");
inline const std::string Odpoved = Cp("Odpověď: ");
inline const std::string Zastaven = "Zastaven.";
inline const std::string BezOdezvy = "Bez odezvy.";
inline const std::string PrazdnaOdpoved = Cp("Prázdná odpověď.");
inline const std::string NespravnaOdezva = Cp("Nesprávná odezva: ");
inline const std::string NespravnaOdpovedReply = Cp("Nesprávná odpověď: ");

// Script files.
inline const std::string SouborPrefix = "Soubor:";
inline const std::string RadekPrefix = Cp(" řádek:");
inline const std::string IndexSeparator = " :";
inline std::string CannotOpenFile(const std::string& name) { return "Cannot open file " + name; }
inline const std::string PrilisMnohoVnorenych = Cp("Příliš mnoho vnořených souborů.");
// Ends a job's error text whose oldest entries were dropped.
inline const std::string VynechanoStarsich = Cp("…");

// S-record download.
inline const std::string VadnyRadek = Cp("Vadný řádek: ");
inline const std::string OdesilaSeSBlok = Cp("Odesílá se s-blok 0x");
inline const std::string OdesilaSeNBlok = Cp("Odesílá se n-blok 0x");
inline const std::string OpakujeSeSBlok = "Opakuje se s-blok 0x";
inline const std::string OpakujeSeNBlok = "Opakuje se n-blok 0x";
inline const std::string NeocekavanyTelegram = Cp("Neočekávaný telegram.");
inline const std::string Odezva = "Odezva: ";
inline const std::string NespravnaOdpoved = Cp("Nesprávná odpověď.");
// A window that is never sent: the one at 0x000000, and those past 0xFFFFFF.
inline std::string BlokSeNeodesila(std::uint32_t base) {
    return "Blok na adrese 0x" + Hex(base, 6) + Cp(" se neodesílá.");
}

// Conversion of a hexadecimal field.
inline std::string NotValidInteger(const std::string& text) { return "'" + text + "' is not a valid integer value"; }

// Memory dump and load.
inline const std::string ChybaSyntaxe = "Chyba syntaxe.";
inline const std::string UnexpectedResponse = "Unexpected response:";
inline const std::string NelzeZapsatDoSouboru = "Nelze zapsat do souboru:";
inline const std::string NelzeOtevritSoubor = Cp("Nelze otevřít soubor:");
inline const std::string NelzeCistZeSouboru = Cp("Nelze číst ze souboru:");
inline const std::string SouborPresahuje = Cp("Soubor přesahuje konec adresního prostoru.");

// Service commands.
inline const std::string ChybnyPrikazSpeed = Cp("Chybný příkaz @speed.");
inline const std::string NevhodnaVychoziRychlost = Cp("Nevhodná výchozí rychlost.");
inline const std::string ChybneUrceniRychlosti = Cp("Chybné určení rychlosti.");
inline const std::string AccessDenied = "Access denied.";
inline const std::string NegativeResponse = "Negative response";
inline const std::string ChybnyPrikazSsn = Cp("Chybný příkaz @SSN.");
inline const std::string NelzeZapsatRekord = "Nelze zapsat do souboru:rexa01.prn";

// Front ends.
inline std::string Caption(std::string_view version) { return "Zavlo384 ver." + std::string(version); }
inline std::string CannotCreateFile(const std::string& name) { return "Cannot create file " + name; }

// Both front ends: why a port could not be opened, found by a look at its device.
inline std::string ZarizeniNeexistuje(const std::string& dev) { return Cp("Zařízení ") + dev + " neexistuje."; }
inline std::string ZarizeniBezPristupu(const std::string& dev, const std::string& group) {
    return Cp("K zařízení ") + dev + Cp(" nemáte přístup; přidejte uživatele do skupiny ") + group +
           " (sudo usermod -aG " + group + Cp(" $USER) a přihlaste se znovu.");
}
inline std::string ZarizeniJenProVlastnika(const std::string& dev, const std::string& owner, const std::string& group) {
    return Cp("K zařízení ") + dev + Cp(" má přístup jen ") + owner + " (skupina " + group +
           Cp("); povolte ho pravidlem udev, např. GROUP=\"dialout\", MODE=\"0660\".");
}
inline std::string ZarizeniNepristupne(const std::string& dev) {
    return Cp("K zařízení ") + dev + Cp(" nemáte přístup.");
}
inline std::string ZarizeniObsazeno(const std::string& dev) {
    return Cp("Zařízení ") + dev + Cp(" používá jiný program.");
}
inline std::string ZarizeniObsazenoProgramem(const std::string& dev, const std::string& programs) {
    return Cp("Zařízení ") + dev + Cp(" používá jiný program: ") + programs + ".";
}
inline std::string ZarizeniNeniPort(const std::string& dev) {
    return Cp("Zařízení ") + dev + Cp(" není sériový port.");
}

// Both front ends: the link's state, and a port whose device came back.
inline std::string PortOtevren(const std::string& port, const std::string& device, int speed) {
    return Cp("Otevřeno: ") + port + (device == port ? "" : " (" + device + ")") + ", " + std::to_string(speed) + " Bd";
}
inline const std::string PortZavren = Cp("Zavřeno");
inline std::string PortNelzeOtevrit(const std::string& port) { return Cp("Zavřeno: ") + port + Cp(" nelze otevřít"); }
inline std::string PortOdpojen(const std::string& port) { return Cp("Zavřeno: ") + port + " odpojeno"; }
inline std::string PortZnovuOtevren(const std::string& port) {
    return "Port " + port + Cp(" je znovu připojen a otevřen.");
}
inline const std::string Odpojeno = " (odpojeno)";

// Command line of both front ends: usage errors, and address options that are no number.
inline std::string NeznamyPrepinac(const std::string& option) { return Cp("Neznámý přepínač: ") + option; }
inline std::string PrepinacPotrebujeHodnotu(const std::string& option) {
    return Cp("Přepínač ") + option + Cp(" potřebuje hodnotu.");
}
inline std::string PrepinacNemaHodnotu(const std::string& option) {
    return Cp("Přepínač ") + option + Cp(" nepřijímá hodnotu.");
}
inline std::string NeplatnaHodnota(const std::string& option, const std::string& value) {
    return Cp("Neplatná hodnota přepínače ") + option + ": " + value;
}
inline std::string AdresaStaniceNeniCislo(const std::string& text, int used) {
    return Cp("Adresa stanice \"") + text + Cp("\" není číslo; použije se ") + std::to_string(used) + ".";
}
inline std::string ZdrojovaAdresaNeniCislo(const std::string& text, int used) {
    return Cp("Zdrojová adresa \"") + text + Cp("\" není číslo; použije se ") + std::to_string(used) + ".";
}

// Batch front end: its record, its log and stdout.
inline std::string NelzeOtevritProZapis(const std::string& name, const std::string& why) {
    return Cp("Soubor ") + name + Cp(" nelze otevřít pro zápis: ") + why;
}
inline std::string NelzeZapisovatNaVystup(const std::string& why) {
    return Cp("Nelze zapisovat na standardní výstup: ") + why;
}
inline std::string NelzeZapisovatDoSouboru(const std::string& name, const std::string& why) {
    return "Nelze zapisovat do souboru " + name + ": " + why;
}
inline const std::string Zbyva = Cp("zbývá ");
// A download's rate, in the batch front end's progress line and the window's status bar.
inline const std::string BajtuZaSekundu = " B/s";

// Read-back of a download.
inline std::string PametNesouhlasi(std::uint32_t address, std::uint8_t sent, std::uint8_t read) {
    return Cp("Paměť nesouhlasí na adrese 0x") + Hex(address, 6) + Cp(": odesláno ") + Hex(sent, 2) +
           Cp(", přečteno ") + Hex(read, 2) + ".";
}
inline std::string Overeno(std::uint64_t verified, std::uint64_t leftOut) {
    std::string text = Cp("Ověřeno bajtů: ") + std::to_string(verified);
    if (leftOut > 0) text += Cp(", neověřeno (neodesílané bloky): ") + std::to_string(leftOut);
    return text + ".";
}
inline const std::string WaitPortNelze = Cp("Přepínač --wait-port zde není k dispozici.");

}  // namespace zv::msg
