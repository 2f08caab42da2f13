// The uninstaller's string table in the nine language variants.
#include <string>

#include "uninstall/uninstaller.h"
#include "win/module.h"
#include "win/strings.h"

namespace zun::uninstall {
namespace {

// The ids are the numbers that uninstaller.cpp passes to Text, so they must stay the same in each
// language. Texts 8 and 9 carry one "%s" that Format fills. Text 8 has no question mark because
// the caller adds it to the path: "C:\ZunTVDVBT\My Pictures?" goes in as the value.
constexpr zun::win::StringResource kEnglish[] = {
    {1, "This will close all running programs of 'ZunTV DVB-T'!\nAre you sure to continue?"},
    {2, "Uninstall"},
    {3, "Closing runing programs..."},
    {4, "This will delete all data files!\nAre you sure to continue?"},
    {5, "Deleting data files..."},
    {7, "Confirm"},
    {8, "Do you want to remove the files under %s"},
    {9, "These programs did not close:\n%s\nPlease close them before you continue."},
};

// The status window reads its texts as UTF-8 through QString::fromStdString, so the accented
// letters here and in the tables below must stay in that encoding.
constexpr zun::win::StringResource kGerman[] = {
    {1, "Alle laufenden Programme von 'ZunTV DVB-T' werden geschlossen!\nMöchten Sie fortfahren?"},
    {2, "Deinstallieren"},
    {3, "Laufende Programme werden geschlossen..."},
    {4, "Alle Datendateien werden gelöscht!\nMöchten Sie fortfahren?"},
    {5, "Datendateien werden gelöscht..."},
    {7, "Bestätigen"},
    {8, "Möchten Sie die Dateien unter %s entfernen"},
    {9, "Diese Programme wurden nicht geschlossen:\n%s\nBitte schließen Sie sie, bevor Sie fortfahren."},
};

constexpr zun::win::StringResource kSpanish[] = {
    {1, "¡Se cerrarán todos los programas de 'ZunTV DVB-T' en ejecución!\n¿Desea continuar?"},
    {2, "Desinstalar"},
    {3, "Cerrando los programas en ejecución..."},
    {4, "¡Se eliminarán todos los archivos de datos!\n¿Desea continuar?"},
    {5, "Eliminando los archivos de datos..."},
    {7, "Confirmar"},
    {8, "¿Desea eliminar los archivos de %s"},
    {9, "Estos programas no se cerraron:\n%s\nCiérrelos antes de continuar."},
};

constexpr zun::win::StringResource kPortuguese[] = {
    {1, "Todos os programas de 'ZunTV DVB-T' em execução serão fechados!\nDeseja continuar?"},
    {2, "Desinstalar"},
    {3, "Fechando os programas em execução..."},
    {4, "Todos os arquivos de dados serão excluídos!\nDeseja continuar?"},
    {5, "Excluindo os arquivos de dados..."},
    {7, "Confirmar"},
    {8, "Deseja remover os arquivos em %s"},
    {9, "Estes programas não foram fechados:\n%s\nFeche-os antes de continuar."},
};

// Built during static initialisation, so the tables are registered under this module without a
// call from main. Nine language variants share four tables: the three German ones all point to
// kGerman, for instance. A new variant needs its own entry here even when it reuses a table.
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

// Looks the id up under the same module that kStrings registered with. The buffer limits a text to
// 511 bytes and its terminator; a longer translation would be cut. A "%s" comes back as it stands,
// for Format to fill.
std::string Text(UINT id) {
  char buffer[512];
  LoadString(zun::win::ThisModule(), id, buffer, sizeof buffer);
  return buffer;
}

}  // namespace zun::uninstall
