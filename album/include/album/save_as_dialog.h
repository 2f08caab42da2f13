// The Save As dialog (dialog 161) over the save model.
#pragma once

#include "album/folder_items.h"
#include "album/pic_painter.h"
#include "album/save_as.h"
#include "ui/dialog.h"

namespace zun::album {

class CSaveAsDlg : public zun::ui::Dialog {
 public:
  // `in_memory` is the picture to save (the viewer's working picture or the stamped copy),
  // null to save the current file's own picture.
  CSaveAsDlg(const FolderContents& contents, LONG width, LONG height, const Picture* in_memory, CPicPainter& painter);
  SaveAsModel& Model() { return model_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Show();
  bool OnSave();
  void Browse();

  const FolderContents& contents_;
  const Picture* in_memory_;
  CPicPainter& painter_;
  SaveAsModel model_;
  bool updating_ = false;
};

// Runs the dialog modally; true when it ended with OK (the picture was written).
bool RunSaveAsDialog(HWND owner, const FolderContents& contents, LONG width, LONG height, const Picture* in_memory,
                     CPicPainter& painter);

}  // namespace zun::album
