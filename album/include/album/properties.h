// The Picture Properties page: the facts it shows of the current picture, and the page.
#pragma once

#include <string>

#include "album/folder_items.h"
#include "ui/property_sheet.h"

namespace zun::album {

class CPicPainter;

struct PropertyTexts {
  std::string path;
  std::string format;
  std::string width;
  std::string height;
  std::string colors;
  std::string pages;
  std::string file_size;
  std::string uncompressed_size;
  std::string ratio;
};

// The page's texts for a picture item of the folder.
PropertyTexts PictureProperties(const std::string& folder_path, const FolderItem& item);

class CProperty : public zun::ui::PropertyPage {
 public:
  CProperty(const FolderContents& contents, const CPicPainter& painter);
  const PropertyTexts& Texts() const { return texts_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  const FolderContents& contents_;
  const CPicPainter& painter_;
  PropertyTexts texts_;
};

}  // namespace zun::album
