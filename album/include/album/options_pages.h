// The Options sheet's pages: Viewer (107), Browser (102) and File Association (232), each
// editing the main frame's option record; the sheet writes the record on OK.
#pragma once

#include <functional>
#include <string>

#include "album/profile.h"
#include "ui/property_sheet.h"

namespace zun::album {

class COptionsShow : public zun::ui::PropertyPage {
 public:
  explicit COptionsShow(AlbumOptions& options);
  void OnOK() override;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void EnableLoopList(bool enable);
  void EnablePositions(bool enable);
  AlbumOptions& options_;
};

class COptionsBrowser : public zun::ui::PropertyPage {
 public:
  // `last_folder` and `my_pictures` are the main frame's.
  COptionsBrowser(AlbumOptions& options, std::string last_folder, std::string my_pictures);
  void OnOK() override;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  AlbumOptions& options_;
  std::string last_folder_;
  std::string my_pictures_;
};

class CFileAssocPage : public zun::ui::PropertyPage {
 public:
  // `program_path` is the album's program file.
  CFileAssocPage(AlbumOptions& options, std::string program_path);
  void OnOK() override;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  AlbumOptions& options_;
  std::string program_path_;
};

// Runs the Options sheet over `owner` with the Browser and Viewer pages, and the File
// Association page when `with_associations`; on OK the record is written to the profile.
// True after OK.
bool RunOptionsSheet(HWND owner, AlbumOptions& options, const std::string& last_folder, bool with_associations);

}  // namespace zun::album
