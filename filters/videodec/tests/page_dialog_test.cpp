// The video decoder's page shown as dialog 101 in a property sheet on the real filter:
// driven through its controls, the worker's reports shown on the dialog's thread, kept
// as a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <thread>

#include "decoder_page_dialog.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"
#include "ui/user.h"
#include "video_decoder_filter.h"

namespace zun::videodec {
namespace {

class DecoderPageDialogTest : public zun::ui::testing::QtApp {};

TEST_F(DecoderPageDialogTest, TheControlsReachTheDecoderAndReportsAreShown) {
  HRESULT result = S_OK;
  auto* decoder = static_cast<CMpegVideoDecoderFilter*>(CMpegVideoDecoderFilter::CreateInstance(nullptr, &result));
  zun::com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(decoder));
  auto* page = static_cast<CMpegVideoDecoderPage*>(CMpegVideoDecoderPage::CreateInstance(nullptr, &result));
  zun::com::ComPtr<IPropertyPage> page_object(page);
  {
    DecoderPageDialog dialog(page, filter.Get());
    ASSERT_TRUE(dialog.Connected());
    EXPECT_EQ(dialog.Template().caption, "Video Decoder");
    zun::ui::PropertySheet sheet("MPEG Video Decoder Properties");
    sheet.AddPage(dialog);
    ASSERT_TRUE(sheet.CreateModeless(nullptr));
    const HWND hwnd = dialog.Handle();
    const auto text = [&](int id) { return zun::ui::DlgItemString(hwnd, id); };

    EXPECT_EQ(text(kCapturePathEdit), "C:\\ZunCap.bmp");
    EXPECT_EQ(text(kCaptureStatus), "Capture Status:  N/A");
    EXPECT_EQ(text(kAspectEdit), "4:3");
    EXPECT_EQ(SendDlgItemMessage(hwnd, kDeinterlaceCombo, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(text(kDeinterlaceCombo), "Video");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, kZoomNormalButton)));

    // The user picks "Film": the decoder's de-interlace mode follows.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(zun::ui::WidgetOf(GetDlgItem(hwnd, kDeinterlaceCombo)), &down);
    EXPECT_EQ(text(kDeinterlaceCombo), "Film");
    int mode = 0;
    decoder->GetDeinterlaceMode(&mode);
    EXPECT_EQ(mode, 2);

    // Capture with nothing streaming fails and says so.
    SendMessage(GetDlgItem(hwnd, kCaptureButton), BM_CLICK, 0, 0);
    EXPECT_EQ(text(kCaptureStatus), "Capture Status:  Failed!");

    // The worker's reports arrive on another thread and are shown once the dialog's
    // queue is served.
    std::thread worker([&] {
      page->Presenter()->ReportSize(720, 576);
      page->Presenter()->ReportAspect(16, 9);
    });
    worker.join();
    zun::ui::PumpMessages();
    EXPECT_EQ(text(kVideoSizeEdit), "720:576");
    EXPECT_EQ(text(kAspectEdit), "16:9");
    zun::ui::testing::KeepPicture(zun::ui::GrabWindow(sheet.Handle()), "offscreen_video_decoder_page.png", "videodec");
    sheet.PressButton(IDOK);
    EXPECT_FALSE(IsWindow(sheet.Handle()));
  }
  EXPECT_EQ(page->Presenter(), nullptr) << "the page let its view go with the dialog";
}

}  // namespace
}  // namespace zun::videodec
