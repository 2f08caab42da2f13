// The window titles, one string table in every language variant of the suite.
#include "title/title.h"

#include "win/module.h"
#include "win/strings.h"

namespace {

// These ids tie the exports to the rows of kTitles. The windows number DVB-S before DVB-T, but the
// remote and setup titles do the reverse, so an id cannot be computed from the kind.
enum TitleId : UINT {
  kDvbsWindow = 1,
  kDvbtWindow = 2,
  kAlbumBrowser = 3,
  kAlbumViewer = 4,
  kScheduler = 5,
  kRemoteDvbt = 6,
  kRemoteDvbs = 7,
  kEpg = 8,
  kSetupDvbt = 9,
  kSetupDvbs = 10,
};

// Titles are how windows are found across programs, so every variant holds the same text.
constexpr zun::win::StringResource kTitles[] = {
    {kDvbsWindow, "ZunTV DVB-S"},
    {kDvbtWindow, "ZunTV DVB-T"},
    {kAlbumBrowser, "Browser - Zun Album"},
    {kAlbumViewer, "Viewer - Zun Album"},
    {kScheduler, "Scheduler"},
    {kRemoteDvbt, "Quillorex Remote Control ZunTV DVB-T"},
    {kRemoteDvbs, "Quillorex Remote Control ZunTV DVB-S"},
    {kEpg, "EPG Info"},
    {kSetupDvbt, "ZunTV DVB-T Setup"},
    {kSetupDvbs, "ZunTV DVB-S Setup"},
};

// The library's module handle, taken when it is loaded.
const HMODULE kModule = zun::win::ThisModule();

// Must stay below kModule: globals of one source file are initialised from top to bottom, and this
// one uses the handle. All nine variants point at the same rows, so a changed title changes in
// every language.
const zun::win::StringTableRegistrar kStrings(kModule, {
                                                           {LANG_ENGLISH_US, kTitles},
                                                           {LANG_GERMAN_GERMANY, kTitles},
                                                           {LANG_GERMAN_SWITZERLAND, kTitles},
                                                           {LANG_GERMAN_AUSTRIA, kTitles},
                                                           {LANG_SPANISH_SPAIN_TRADITIONAL, kTitles},
                                                           {LANG_SPANISH_MEXICO, kTitles},
                                                           {LANG_SPANISH_SPAIN_MODERN, kTitles},
                                                           {LANG_PORTUGUESE_BRAZIL, kTitles},
                                                           {LANG_PORTUGUESE_PORTUGAL, kTitles},
                                                       });

int Load(UINT id, char* buffer, int size) {
  // Checked before the string loader is called, so -1 means refused and stays distinct from 0,
  // which means no characters copied.
  if (kModule == nullptr || buffer == nullptr) return -1;
  return LoadString(kModule, id, buffer, size);
}

// The satellite id comes before the terrestrial one. Both are plain UINTs, so the compiler accepts
// them swapped. Kind 1 with GetDVBTitle picks kDvbtWindow, giving "ZunTV DVB-T" and 11.
int LoadByKind(int kind, UINT satellite, UINT terrestrial, char* buffer, int size) {
  if (kind != TITLE_KIND_SATELLITE && kind != TITLE_KIND_TERRESTRIAL) return -1;
  return Load(kind == TITLE_KIND_TERRESTRIAL ? terrestrial : satellite, buffer, size);
}

}  // namespace

extern "C" {

int GetDVBTitle(int kind, char* buffer, int size) {
  return LoadByKind(kind, kDvbsWindow, kDvbtWindow, buffer, size);
}
int GetRemoteTitle(int kind, char* buffer, int size) {
  // Satellite first, although its id 7 is the higher of the two.
  return LoadByKind(kind, kRemoteDvbs, kRemoteDvbt, buffer, size);
}
int GetAlbumBrowserTitle(char* buffer, int size) {
  return Load(kAlbumBrowser, buffer, size);
}
int GetAlbumViewerTitle(char* buffer, int size) {
  return Load(kAlbumViewer, buffer, size);
}
int GetSchedulerTitle(char* buffer, int size) {
  return Load(kScheduler, buffer, size);
}
int GetEPGTitle(char* buffer, int size) {
  return Load(kEpg, buffer, size);
}
int GetAutoRunTitle(int kind, char* buffer, int size) {
  // Satellite is id 10 here and terrestrial id 9.
  return LoadByKind(kind, kSetupDvbs, kSetupDvbt, buffer, size);
}

}  // extern "C"
