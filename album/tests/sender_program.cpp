// A second program for the album's tests: hands a still picture to the running album as
// the TV program does (WM_COPYDATA to the window titled with the browser title).
// Arguments: the picture's path, and the settings-file choice (2 unless given).
#include <cstdlib>
#include <cstring>
#include <string>

#include "title/title.h"
#include "ui/window.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char title[260] = {};
  GetAlbumBrowserTitle(title, sizeof title);
  const HWND album = FindWindow(nullptr, title);
  if (album == nullptr) return 3;
  std::string path = argv[1];
  COPYDATASTRUCT data{};
  data.dwData = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2;
  data.cbData = static_cast<DWORD>(path.size() + 1);
  data.lpData = path.data();
  // The album answers after it has loaded the folder, which takes a while on a busy machine.
  DWORD_PTR answer = 0;
  constexpr UINT kWaitMs = 60000;
  if (SendMessageTimeout(album, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kWaitMs, &answer) == 0) {
    return 5;
  }
  return answer != 0 ? 0 : 4;
}
