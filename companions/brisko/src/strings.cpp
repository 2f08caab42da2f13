// The tray program's string table in the nine language variants.
#include "brisko/strings.h"

#include "win/module.h"
#include "win/strings.h"

namespace zun::brisko {
namespace {

// Each table pairs the same twelve text ids with one language's wording, so a new id needs an
// entry in all four. Message boxes, the tray tip and the About box take their wording from here
// through Text(). The tests compare several English texts letter for letter, so rewording one of
// those means changing its test too.
constexpr zun::win::StringResource kEnglish[] = {
    {kTextRemoteWillNotWork, "Remote Control will not work!"},
    {kTextError, "Error"},
    {kTextAutoPowerOff, "Auto power off"},
    {kTextAboutTitle, "Quillorex Remote Controller About"},
    {kTextInstallReader, "Please install Adobe Acrobat 5.0 first !"},
    {kTextStopAutoStart,
     "If you unselect this item, the 'BriskoTV DVB-T' will not start after you restart the windows!\n"
     "The 'Scheduler' and the 'Remote Controller' will not work next time!\nAre you sure to do this?"},
    {kTextQuit,
     "If you exit the 'BriskoTV DVB-T', the 'Scheduler' and 'Remote Controller' will not work!\n"
     "Are you sure to eixt the 'BriskoTV DVB-T'?"},
    {kTextNoCard, "No found 'ZunTV DVB-T' card!\nPlease check."},
    {kTextWarning, "Warning"},
    {kTextCountdown, "After %2d seconds, your computer will be shut down!"},
    {kTextTip, "Brisko ZunTV DVB-T"},
    {kTextNoDeviceTool, "Cannot execute devcon.exe"},
};

// Serves three registrations below: Germany, Switzerland and Austria. The quoted program names
// stay untranslated, as does the About title, which TrayMenu() and OnAbout() pass to FindWindow to
// see whether a box is already open.
constexpr zun::win::StringResource kGerman[] = {
    {kTextRemoteWillNotWork, "Die Fernbedienung wird nicht funktionieren!"},
    {kTextError, "Fehler"},
    {kTextAutoPowerOff, "Automatisch ausschalten"},
    {kTextAboutTitle, "Quillorex Remote Controller About"},
    {kTextInstallReader, "Bitte installieren Sie zuerst Adobe Acrobat 5.0 !"},
    {kTextStopAutoStart,
     "Wenn Sie diesen Eintrag abwählen, startet 'BriskoTV DVB-T' nach einem Neustart von Windows nicht mehr!\n"
     "Der 'Scheduler' und der 'Remote Controller' funktionieren dann nicht!\nMöchten Sie das wirklich?"},
    {kTextQuit,
     "Wenn Sie 'BriskoTV DVB-T' beenden, funktionieren der 'Scheduler' und der 'Remote Controller' nicht!\n"
     "Möchten Sie 'BriskoTV DVB-T' wirklich beenden?"},
    {kTextNoCard, "Keine 'ZunTV DVB-T'-Karte gefunden!\nBitte prüfen."},
    {kTextWarning, "Warnung"},
    {kTextCountdown, "In %2d Sekunden wird Ihr Computer heruntergefahren!"},
    {kTextTip, "Brisko ZunTV DVB-T"},
    {kTextNoDeviceTool, "devcon.exe kann nicht ausgeführt werden"},
};

// Shared by the traditional, Mexican and modern Spanish entries. The countdown text must keep its
// single %2d in each language: it formats an int padded to two places, so 9 seconds reads "After
// 9 seconds", with two blanks, in English.
constexpr zun::win::StringResource kSpanish[] = {
    {kTextRemoteWillNotWork, "¡El mando a distancia no funcionará!"},
    {kTextError, "Error"},
    {kTextAutoPowerOff, "Apagado automático"},
    {kTextAboutTitle, "Quillorex Remote Controller About"},
    {kTextInstallReader, "¡Instale primero Adobe Acrobat 5.0 !"},
    {kTextStopAutoStart,
     "Si desmarca esta opción, 'BriskoTV DVB-T' no se iniciará al reiniciar Windows.\n"
     "¡El 'Scheduler' y el 'Remote Controller' no funcionarán la próxima vez!\n¿Está seguro?"},
    {kTextQuit,
     "Si cierra 'BriskoTV DVB-T', el 'Scheduler' y el 'Remote Controller' no funcionarán.\n"
     "¿Está seguro de que desea cerrar 'BriskoTV DVB-T'?"},
    {kTextNoCard, "¡No se encontró la tarjeta 'ZunTV DVB-T'!\nCompruébelo."},
    {kTextWarning, "Advertencia"},
    {kTextCountdown, "¡Dentro de %2d segundos se apagará su equipo!"},
    {kTextTip, "Brisko ZunTV DVB-T"},
    {kTextNoDeviceTool, "No se puede ejecutar devcon.exe"},
};

// Covers Brazil and Portugal with one wording. Like the other tables it is constexpr, so its
// contents are ready before kStrings is built during static initialisation.
constexpr zun::win::StringResource kPortuguese[] = {
    {kTextRemoteWillNotWork, "O controle remoto não funcionará!"},
    {kTextError, "Erro"},
    {kTextAutoPowerOff, "Desligamento automático"},
    {kTextAboutTitle, "Quillorex Remote Controller About"},
    {kTextInstallReader, "Instale primeiro o Adobe Acrobat 5.0 !"},
    {kTextStopAutoStart,
     "Se desmarcar este item, o 'BriskoTV DVB-T' não iniciará depois de reiniciar o Windows!\n"
     "O 'Scheduler' e o 'Remote Controller' não funcionarão da próxima vez!\nTem certeza?"},
    {kTextQuit,
     "Se sair do 'BriskoTV DVB-T', o 'Scheduler' e o 'Remote Controller' não funcionarão!\n"
     "Tem certeza de que deseja sair do 'BriskoTV DVB-T'?"},
    {kTextNoCard, "Placa 'ZunTV DVB-T' não encontrada!\nVerifique."},
    {kTextWarning, "Aviso"},
    {kTextCountdown, "Em %2d segundos o seu computador será desligado!"},
    {kTextTip, "Brisko ZunTV DVB-T"},
    {kTextNoDeviceTool, "Não é possível executar devcon.exe"},
};

// The About dialog's title names the window other programs look for: it is the same in
// every language.
const zun::win::StringTableRegistrar kStrings(zun::win::ThisModule(), {
                                                                          {LANG_ENGLISH_US, kEnglish},
                                                                          {LANG_GERMAN_GERMANY, kGerman},
                                                                          {LANG_GERMAN_SWITZERLAND, kGerman},
                                                                          {LANG_GERMAN_AUSTRIA, kGerman},
                                                                          {LANG_SPANISH_SPAIN_TRADITIONAL, kSpanish},
                                                                          {LANG_SPANISH_MEXICO, kSpanish},
                                                                          {LANG_SPANISH_SPAIN_MODERN, kSpanish},
                                                                          {LANG_PORTUGUESE_BRAZIL, kPortuguese},
                                                                          {LANG_PORTUGUESE_PORTUGAL, kPortuguese},
                                                                      });

}  // namespace

// Looks the id up in this module's string table on each call and returns a string of its own.
// Callers that take c_str() from the temporary may use the pointer only within the same full
// expression.
std::string Text(UINT id) {
  // Zero-filled, so an id for which LoadString writes nothing comes back as an empty string, not
  // as stray stack bytes. There is room for 511 bytes and the terminator; an accented letter can
  // take more than one byte.
  char buffer[512] = {};
  // sizeof is the right count only because a char is one byte; a wide buffer would need its length
  // in characters.
  LoadString(zun::win::ThisModule(), id, buffer, sizeof buffer);
  return buffer;
}

}  // namespace zun::brisko
