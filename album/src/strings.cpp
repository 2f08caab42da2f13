// The album's string table in the nine language variants. The texts of the system's own
// boxes and labels stay as the system shows them; the German, Spanish and Portuguese
// tables carry the same ids.
#include "album/strings.h"

#include "win/module.h"
#include "win/strings.h"

namespace zun::album {
namespace {

using zun::win::StringResource;

// Ids and texts shared by every language: names the programs find each other by and the
// profile's key names, which never change with the language.
#define ALBUM_FIXED_STRINGS                                                                                          \
  {101, " "}, {102, " "}, {103, " "}, {104, " "}, {105, " "}, {106, " "}, {107, " "}, {kIdsBrowserTitle, "Browser"}, \
      {kIdsRegistryKey, "Quillorex"}, {kIdsMutexName, "ZunAlbum"}, {kIdsBytes, "%d Bytes"},                          \
      {kIdsKiloBytes, "%4.2f KB"}, {kIdsMegaBytes, "%4.2f MB"}, {kIdsGigaBytes, "%4.2f GB"},                         \
      {kIdsGetUiObjectFailed, "GetUIObjectOf failed! hr=%lx"}, {kIdsInvokeFailed, "InvokeCommand failed. hr=%lx"}, { \
    kIdsSlideShowStatus, "Slider Show: %d Milliseconds"                                                              \
  }

// The reference for the other tables. Several texts are format strings, and a translation must
// keep their conversions in type and order: the caller passes the same arguments whatever the
// language, so "%s" where "%d" belongs would read a number as a pointer. Spaces count too, such as
// the two at the end of "Total %u items  ". Id 61317, "100%", holds a lone percent sign and must
// be used as plain text, not as a format. A new id needs an entry in all four tables.
constexpr StringResource kEnglish[] = {
    ALBUM_FIXED_STRINGS,
    {kIdsCantSetWallpaper, "Can't set to wallpaper\nPlease select a picture that you want to set!"},
    {kIdsDeletingFile, "Deleting file, please waiting ..."},
    {kIdsDeletingFiles, "Deleting files, please waiting ..."},
    {kIdsBitCountRefused, "Can't process this picture that the bit count is %d !"},
    {kIdsConfirmDelete, "Are you sure to delete these files!"},
    {kIdsOverwrite, "' %s ' already existed!\nOverwrite the file?"},
    {kIdsAccessDenied, "Can't overwrite ' %s '! Access Denied!"},
    {kIdsProcessing, "Processing data, please waiting ..."},
    {61225, "Backward"},
    {61226, "Forward"},
    {61227, "Up"},
    {61228, "Save"},
    {61229, "Copy"},
    {61230, "Cut"},
    {61231, "Paste"},
    {61232, "Delete"},
    {kIdsOptions, "Options"},
    {kIdsProperties, "Properties"},
    {61235, "Wallpaper"},
    {61236, "About"},
    {kIdsTotalItems, "Total %u items  "},
    {kIdsTotalItem, "Total %u item  "},
    {kIdsDirectoryNotFound, "Can't find the specified directory!"},
    {kIdsInstallReader, "Please install Adobe Acrobat 5.0 first!"},
    {kIdsFolderList, "Folder List"},
    {kIdsPictureBrowser, "Picture Browser"},
    {kIdsBrowserToolBar, "Browser ToolBar"},
    {kIdsSaveChanges, "Save Changes?"},
    {kIdsMemoryError, "Memory error!"},
    {kIdsGetDataError, "Get data from file error!"},
    {kIdsSaveFileError, "Save file error!"},
    {kIdsSavePictureTo, "Save picture to '%s' ?"},
    {kIdsViewerToolBar, "Viewer ToolBar"},
    {61310, "Browser"},
    {61311, "Save"},
    {61312, "Previous"},
    {61313, "Next"},
    {61314, "Slide Show"},
    {61315, "Zoom Out"},
    {61316, "Zoom In"},
    {61317, "100%"},
    {61318, "Rotate"},
    {61319, "Mirror"},
    {61320, "Negative"},
    {61321, "Gray"},
    {61322, "Color"},
    {61323, "Brightness"},
    {61324, "Restore"},
    {61325, "Properties"},
    {61326, "Options"},
};

// Letters outside ASCII are written as their UTF-8 bytes, so the text does not depend on the
// encoding of the source file. A hex escape takes in as many hex digits as follow it, which is why
// some literals are split: in "\xC3\xBC" "berschreiben" the letters b and e would otherwise become
// part of the escape and make it too large for a char. No split is needed in "w\xC3\xA4hlen",
// because h is not a hex digit.
constexpr StringResource kGerman[] = {
    ALBUM_FIXED_STRINGS,
    {kIdsCantSetWallpaper, "Hintergrundbild kann nicht gesetzt werden\nBitte w\xC3\xA4hlen Sie ein Bild aus!"},
    {kIdsDeletingFile, "Datei wird gel\xC3\xB6scht, bitte warten ..."},
    {kIdsDeletingFiles, "Dateien werden gel\xC3\xB6scht, bitte warten ..."},
    {kIdsBitCountRefused, "Dieses Bild mit %d Bit Farbtiefe kann nicht bearbeitet werden!"},
    {kIdsConfirmDelete, "Sollen diese Dateien wirklich gel\xC3\xB6scht werden?"},
    {kIdsOverwrite,
     "' %s ' ist bereits vorhanden!\nDatei \xC3\xBC"
     "berschreiben?"},
    {kIdsAccessDenied,
     "' %s ' kann nicht \xC3\xBC"
     "berschrieben werden! Zugriff verweigert!"},
    {kIdsProcessing, "Daten werden verarbeitet, bitte warten ..."},
    {61225,
     "Zur\xC3\xBC"
     "ck"},
    {61226, "Vorw\xC3\xA4rts"},
    {61227, "Auf"},
    {61228, "Speichern"},
    {61229, "Kopieren"},
    {61230, "Ausschneiden"},
    {61231, "Einf\xC3\xBCgen"},
    {61232, "L\xC3\xB6schen"},
    {kIdsOptions, "Optionen"},
    {kIdsProperties, "Eigenschaften"},
    {61235, "Hintergrund"},
    {61236, "Info"},
    {kIdsTotalItems, "Insgesamt %u Elemente  "},
    {kIdsTotalItem, "Insgesamt %u Element  "},
    {kIdsDirectoryNotFound, "Das angegebene Verzeichnis wurde nicht gefunden!"},
    {kIdsInstallReader, "Bitte installieren Sie zuerst Adobe Acrobat 5.0!"},
    {kIdsFolderList, "Ordnerliste"},
    {kIdsPictureBrowser, "Bildvorschau"},
    {kIdsBrowserToolBar, "Browser-Symbolleiste"},
    {kIdsSaveChanges, "\xC3\x84nderungen speichern?"},
    {kIdsMemoryError, "Speicherfehler!"},
    {kIdsGetDataError, "Fehler beim Lesen der Datei!"},
    {kIdsSaveFileError, "Fehler beim Speichern der Datei!"},
    {kIdsSavePictureTo, "Bild unter '%s' speichern?"},
    {kIdsViewerToolBar, "Betrachter-Symbolleiste"},
    {61310, "Browser"},
    {61311, "Speichern"},
    {61312,
     "Zur\xC3\xBC"
     "ck"},
    {61313, "Weiter"},
    {61314, "Diaschau"},
    {61315, "Verkleinern"},
    {61316,
     "Vergr\xC3\xB6\xC3\x9F"
     "ern"},
    {61317, "100%"},
    {61318, "Drehen"},
    {61319, "Spiegeln"},
    {61320, "Negativ"},
    {61321, "Grau"},
    {61322, "Farbe"},
    {61323, "Helligkeit"},
    {61324, "Wiederherstellen"},
    {61325, "Eigenschaften"},
    {61326, "Optionen"},
};

// The opening marks are two-byte sequences: C2 A1 is the inverted exclamation mark and C2 BF the
// inverted question mark. The first byte matters, as C3 A1 is the accented a in "Atr\xC3\xA1s".
// Words starting with A or E, such as "Acceso" and "Error", begin a new literal after the mark,
// since those letters are hex digits; "Seleccione" and "Instale" can follow it directly. Keep this
// in mind when rewording a text that starts with a mark.
constexpr StringResource kSpanish[] = {
    ALBUM_FIXED_STRINGS,
    {kIdsCantSetWallpaper, "No se puede poner como fondo\n\xC2\xA1Seleccione la imagen que desea poner!"},
    {kIdsDeletingFile, "Borrando archivo, espere por favor ..."},
    {kIdsDeletingFiles, "Borrando archivos, espere por favor ..."},
    {kIdsBitCountRefused, "\xC2\xA1No se puede procesar esta imagen de %d bits!"},
    {kIdsConfirmDelete,
     "\xC2\xBF"
     "Seguro que desea borrar estos archivos?"},
    {kIdsOverwrite, "\xC2\xA1' %s ' ya existe!\n\xC2\xBFSobrescribir el archivo?"},
    {kIdsAccessDenied,
     "\xC2\xA1No se puede sobrescribir ' %s '! \xC2\xA1"
     "Acceso denegado!"},
    {kIdsProcessing, "Procesando datos, espere por favor ..."},
    {61225, "Atr\xC3\xA1s"},
    {61226, "Adelante"},
    {61227, "Arriba"},
    {61228, "Guardar"},
    {61229, "Copiar"},
    {61230, "Cortar"},
    {61231, "Pegar"},
    {61232, "Borrar"},
    {kIdsOptions, "Opciones"},
    {kIdsProperties, "Propiedades"},
    {61235, "Fondo"},
    {61236, "Acerca de"},
    {kIdsTotalItems, "Total %u elementos  "},
    {kIdsTotalItem, "Total %u elemento  "},
    {kIdsDirectoryNotFound, "\xC2\xA1No se encuentra el directorio indicado!"},
    {kIdsInstallReader, "\xC2\xA1Instale primero Adobe Acrobat 5.0!"},
    {kIdsFolderList, "Lista de carpetas"},
    {kIdsPictureBrowser, "Vista de imagen"},
    {kIdsBrowserToolBar, "Barra del explorador"},
    {kIdsSaveChanges, "\xC2\xBFGuardar los cambios?"},
    {kIdsMemoryError,
     "\xC2\xA1"
     "Error de memoria!"},
    {kIdsGetDataError,
     "\xC2\xA1"
     "Error al leer el archivo!"},
    {kIdsSaveFileError,
     "\xC2\xA1"
     "Error al guardar el archivo!"},
    {kIdsSavePictureTo, "\xC2\xBFGuardar la imagen en '%s'?"},
    {kIdsViewerToolBar, "Barra del visor"},
    {61310, "Explorador"},
    {61311, "Guardar"},
    {61312, "Anterior"},
    {61313, "Siguiente"},
    {61314, "Diapositivas"},
    {61315, "Alejar"},
    {61316, "Acercar"},
    {61317, "100%"},
    {61318, "Girar"},
    {61319, "Reflejar"},
    {61320, "Negativo"},
    {61321, "Gris"},
    {61322, "Color"},
    {61323, "Brillo"},
    {61324, "Restaurar"},
    {61325, "Propiedades"},
    {61326, "Opciones"},
};

// Split literals here follow the same rule for hex digits: "Avan\xC3\xA7" is closed before "ar",
// and "Op\xC3\xA7\xC3\xB5" before "es". The compiler reads the escapes first and joins the pieces
// afterwards, so the stored text is one string with nothing between the parts. Both Portuguese
// variants are served from this one table, so a change of wording for one of them also shows in
// the other, unless that variant is given a table of its own.
constexpr StringResource kPortuguese[] = {
    ALBUM_FIXED_STRINGS,
    {kIdsCantSetWallpaper,
     "N\xC3\xA3o \xC3\xA9 poss\xC3\xADvel definir o papel de parede\nSelecione a imagem desejada!"},
    {kIdsDeletingFile, "Apagando arquivo, aguarde ..."},
    {kIdsDeletingFiles, "Apagando arquivos, aguarde ..."},
    {kIdsBitCountRefused, "N\xC3\xA3o \xC3\xA9 poss\xC3\xADvel processar esta imagem de %d bits!"},
    {kIdsConfirmDelete, "Deseja mesmo apagar estes arquivos?"},
    {kIdsOverwrite, "' %s ' j\xC3\xA1 existe!\nSubstituir o arquivo?"},
    {kIdsAccessDenied, "N\xC3\xA3o \xC3\xA9 poss\xC3\xADvel substituir ' %s '! Acesso negado!"},
    {kIdsProcessing, "Processando dados, aguarde ..."},
    {61225, "Voltar"},
    {61226,
     "Avan\xC3\xA7"
     "ar"},
    {61227, "Acima"},
    {61228, "Salvar"},
    {61229, "Copiar"},
    {61230, "Recortar"},
    {61231, "Colar"},
    {61232, "Apagar"},
    {kIdsOptions,
     "Op\xC3\xA7\xC3\xB5"
     "es"},
    {kIdsProperties, "Propriedades"},
    {61235, "Papel de parede"},
    {61236, "Sobre"},
    {kIdsTotalItems, "Total %u itens  "},
    {kIdsTotalItem, "Total %u item  "},
    {kIdsDirectoryNotFound, "N\xC3\xA3o foi poss\xC3\xADvel encontrar a pasta indicada!"},
    {kIdsInstallReader, "Instale primeiro o Adobe Acrobat 5.0!"},
    {kIdsFolderList, "Lista de pastas"},
    {kIdsPictureBrowser, "Visualiza\xC3\xA7\xC3\xA3o"},
    {kIdsBrowserToolBar, "Barra do navegador"},
    {kIdsSaveChanges,
     "Salvar as altera\xC3\xA7\xC3\xB5"
     "es?"},
    {kIdsMemoryError, "Erro de mem\xC3\xB3ria!"},
    {kIdsGetDataError, "Erro ao ler o arquivo!"},
    {kIdsSaveFileError, "Erro ao salvar o arquivo!"},
    {kIdsSavePictureTo, "Salvar a imagem em '%s' ?"},
    {kIdsViewerToolBar, "Barra do visualizador"},
    {61310, "Navegador"},
    {61311, "Salvar"},
    {61312, "Anterior"},
    {61313, "Pr\xC3\xB3xima"},
    {61314, "Apresenta\xC3\xA7\xC3\xA3o"},
    {61315, "Reduzir"},
    {61316, "Ampliar"},
    {61317, "100%"},
    {61318, "Girar"},
    {61319, "Espelhar"},
    {61320, "Negativo"},
    {61321, "Cinza"},
    {61322, "Cor"},
    {61323, "Brilho"},
    {61324, "Restaurar"},
    {61325, "Propriedades"},
    {61326,
     "Op\xC3\xA7\xC3\xB5"
     "es"},
};

#undef ALBUM_FIXED_STRINGS

// Registers the tables as a side effect of building this object during static initialisation,
// before main runs. Code in the constructor of a global object elsewhere may run earlier, so it
// can't count on these texts. Nine language variants share four arrays: the German one serves
// three, the Spanish one three and the Portuguese one two. The arrays have static storage, so they
// last as long as the program's code may look at them. To add a variant, add a row here, with a
// new array if its wording differs.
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

// Fetches one text by its id. An id that is not found gives an empty string and no error, so a
// missing entry shows up as an empty label or message box, not as a failure. CSaveAsDlg uses it in
// this way for the messages that ConvertAndSave reports by id. Texts with conversions come back
// with these still in place, so the caller has to format them before showing them.
std::string LoadAlbumString(UINT id) {
  // Room for 1023 bytes and the closing zero; LoadString cuts what is longer. The limit is in
  // bytes, and accented letters take two of them in UTF-8, so a translation can need more room
  // than its number of letters suggests. The texts in the tables above are far shorter than this.
  char buffer[1024];
  // The module must be the one given to the registrar above, since the tables are filed under it;
  // with another module these ids would not be found.
  const int length = LoadString(zun::win::ThisModule(), id, buffer, sizeof buffer);
  // The buffer is not cleared beforehand, so its content means something just for the length that
  // LoadString returned. Building the string from that length reads nothing when the lookup gave
  // 0, and the test also keeps a negative result from turning into a huge size when converted to
  // std::size_t.
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace zun::album
