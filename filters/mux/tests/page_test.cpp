// The multiplexer's property page: the presenter against a scripted IZunMux, and the page
// object with the real filter, its window getting the filter's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/interfaces.h"
#include "mux/mux_page.h"
#include "mux_prop_page.h"
#include "ui/message_loop.h"
#include "ui/messages.h"
#include "ui/window.h"
#include "zun/testing/test_paths.h"

namespace zun::mux {
namespace {

using zun::com::ComPtr;

// Answers like the filter and notes each call.
class ScriptedMux final : public IZunMux {
 public:
  // The object lives on the test's stack, so the reference counts are constant and Release never
  // deletes it.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  int IsStopped() override { return stopped; }
  void SetNotifyWindow(HWND) override {}
  int SetOutputEnabled(int enabled) override {
    calls.push_back("SetOutputEnabled " + std::to_string(enabled));
    // The call is noted even when it is refused. While running, the answer is 0 and the output
    // stays as it was; SetMode behaves the same way.
    if (!stopped) return 0;
    output = enabled;
    return 1;
  }
  int GetOutputEnabled() override { return output; }
  int SetMode(int value) override {
    calls.push_back("SetMode " + std::to_string(value));
    if (!stopped) return 0;
    mode = value;
    return 1;
  }
  int GetMode() override { return mode; }
  int BufferSizeKB(int kilobytes) override {
    // -1 only asks for the size and is not noted, so `calls.back()` still names the last change
    // after the page has read the value.
    if (kilobytes != -1) {
      calls.push_back("BufferSizeKB " + std::to_string(kilobytes));
      buffer = kilobytes;
    }
    return buffer;
  }
  int ToggleOutput() override {
    calls.push_back("ToggleOutput");
    output = !output;
    return 0;
  }
  int StartOutput() override {
    calls.push_back("StartOutput");
    output = 1;
    return 0;
  }
  void StopOutput() override {
    calls.push_back("StopOutput");
    output = 0;
  }

  // The defaults describe a stopped filter with its output off, in mode 0 (both streams), with a
  // 1024 KB buffer.
  int stopped = 1;
  int output = 0;
  int mode = 0;
  int buffer = 1024;
  std::vector<std::string> calls;
};

TEST(MuxPageTest, InitialisationFollowsTheFilter) {
  struct Case {
    int stopped, output, mode;
  };
  // In order: stopped with the output off, stopped with the output on and audio only, and running
  // with the output on and video only.
  for (const Case c : {Case{1, 0, 0}, Case{1, 1, 2}, Case{0, 1, 1}}) {
    ScriptedMux mux;
    mux.stopped = c.stopped;
    mux.output = c.output;
    mux.mode = c.mode;
    MuxPagePresenter page;
    page.Initialise(&mux);
    EXPECT_EQ(page.Control(kIdBuffer).text, "1024");
    EXPECT_EQ(page.Control(kIdRun).enabled, c.output == 0);
    EXPECT_EQ(page.Control(kIdPause).enabled, c.output != 0);
    EXPECT_EQ(page.Control(kIdStop).enabled, c.output != 0);
    EXPECT_EQ(page.Control(kIdStopMux).enabled, c.stopped != 0) << "disabled while the filter runs";
    // The "StopMux" box shows the opposite of the output flag, so it is checked when the output is
    // off.
    EXPECT_EQ(page.Control(kIdStopMux).checked, c.output == 0);
    for (int id : {kIdModeBoth, kIdModeVideo, kIdModeAudio}) {
      EXPECT_EQ(page.Control(id).enabled, c.stopped != 0);
      // Takes the mode as the id's distance from kIdModeBoth, so the three ids must be consecutive
      // in the order both, video, audio. For mode 2 only the audio radio, at distance 2, is
      // checked.
      EXPECT_EQ(page.Control(id).checked, id - kIdModeBoth == c.mode);
    }
  }
}

// One presenter and one mux go through all the steps, so each step starts from the state the one
// before it left.
TEST(MuxPageTest, CommandsCallTheFilterAndSetTheButtons) {
  ScriptedMux mux;
  MuxPagePresenter page;
  page.Initialise(&mux);
  page.Command(&mux, kIdStopMux);  // unchecks: output on
  EXPECT_EQ(mux.calls.back(), "SetOutputEnabled 1");
  EXPECT_FALSE(page.Control(kIdRun).enabled);
  EXPECT_TRUE(page.Control(kIdStop).enabled);
  page.Command(&mux, kIdModeAudio);
  EXPECT_EQ(mux.calls.back(), "SetMode 2");
  EXPECT_TRUE(page.Control(kIdModeAudio).checked);
  EXPECT_FALSE(page.Control(kIdModeBoth).checked);
  page.Command(&mux, kIdStop);
  EXPECT_EQ(mux.calls.back(), "StopOutput");
  EXPECT_FALSE(page.Control(kIdStop).enabled);
  EXPECT_FALSE(page.Control(kIdPause).enabled);
  EXPECT_TRUE(page.Control(kIdRun).enabled);
  EXPECT_TRUE(page.Control(kIdStopMux).checked);
  page.Command(&mux, kIdRun);
  EXPECT_EQ(mux.calls.back(), "StartOutput");
  EXPECT_FALSE(page.Control(kIdStopMux).checked);
  page.Command(&mux, kIdPause);
  EXPECT_EQ(mux.calls.back(), "ToggleOutput");
  // The output was on after "Run", so the toggle turned it off and "Run" is available again.
  EXPECT_TRUE(page.Control(kIdRun).enabled);
  // Only the leading digits count: reading stops at the first letter, which gives 64 and ignores
  // the later 99.
  page.Control(kIdBuffer).text = "64extra99";
  page.Apply(&mux);
  EXPECT_EQ(mux.calls.back(), "BufferSizeKB 64");
  // The filter's stop acts like the "Stop" button.
  page.Message(&mux, WM_COMMAND, kMuxStopCommandId, 0);
  // The last noted call was the buffer size, so this entry can only come from the message. It is
  // made although the toggle has already turned the output off.
  EXPECT_EQ(mux.calls.back(), "StopOutput");
}

TEST(MuxPageTest, LevelDisplays) {
  ScriptedMux mux;
  MuxPagePresenter page;
  struct Case {
    UINT message;
    std::uint64_t held, size;
    int held_id, size_id, fullness_id;
    const char* held_text;
    const char* size_text;
    const char* fullness;
  };
  // Values are cut, not rounded: 5000 of 4,194,304 is 0.119 percent and shows "0.11", and 5000
  // bytes are 4.88 KB and show "4 KB". Exactly 1024 bytes still show as a plain number. Held audio
  // drops the fraction of a megabyte (1.9 gives "1 MB") while held video keeps one digit, and the
  // video size stays in bytes.
  const std::vector<Case> cases = {
      {WM_ZUN_MUX_AUDIO_LEVEL, 524'288, 1'048'576, kIdAudioHeld, kIdAudioSize, kIdAudioFullness, "512 KB", "1.0 MB",
       "50.00"},
      {WM_ZUN_MUX_AUDIO_LEVEL, 1000, 614'400, kIdAudioHeld, kIdAudioSize, kIdAudioFullness, "1000", "600 KB", "0.16"},
      {WM_ZUN_MUX_AUDIO_LEVEL, 2'000'000, 3'500'000, kIdAudioHeld, kIdAudioSize, kIdAudioFullness, "1 MB", "3.3 MB",
       "57.14"},
      {WM_ZUN_MUX_VIDEO_LEVEL, 1024, 4'194'304, kIdVideoHeld, kIdVideoSize, kIdVideoFullness, "1024", "4194304",
       "0.02"},
      {WM_ZUN_MUX_VIDEO_LEVEL, 3'000'000, 4'194'304, kIdVideoHeld, kIdVideoSize, kIdVideoFullness, "2.8 MB", "4194304",
       "71.52"},
      {WM_ZUN_MUX_VIDEO_LEVEL, 5000, 4'194'304, kIdVideoHeld, kIdVideoSize, kIdVideoFullness, "4 KB", "4194304",
       "0.11"},
  };
  for (const Case& c : cases) {
    // The held bytes travel in the first message parameter and the buffer size in the second. One
    // page serves all cases, so each message must overwrite the texts left by the last.
    page.Message(&mux, c.message, c.held, static_cast<LPARAM>(c.size));
    EXPECT_EQ(page.Control(c.held_id).text, c.held_text);
    EXPECT_EQ(page.Control(c.size_id).text, c.size_text);
    EXPECT_EQ(page.Control(c.fullness_id).text, c.fullness);
  }
  // The first parameter names the blocked stream: 2 is audio, 1 is video.
  page.Message(&mux, WM_ZUN_MUX_BLOCKED, 2, 0);
  EXPECT_EQ(page.Control(kIdAudioStatus).text, "Block !");
  page.Message(&mux, WM_ZUN_MUX_BLOCKED, 1, 0);
  EXPECT_EQ(page.Control(kIdVideoStatus).text, "Block !");
  page.Message(&mux, WM_ZUN_MUX_AUDIO_LEVEL, 0, 1000);
  EXPECT_EQ(page.Control(kIdAudioStatus).text, "") << "a level clears the status";
}

TEST(MuxPageTest, PageWindowGetsTheFiltersStop) {
  ASSERT_EQ(zun::com::RegisterServer(zun::testing::ProgramPath("qelmux.ax").c_str()), S_OK);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(CLSID_ZunMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()), S_OK);
  ComPtr<IPropertyPage> page;
  ASSERT_EQ(
      CoCreateInstance(CLSID_ZunMuxPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.PutVoid()),
      S_OK);
  IUnknown* objects[] = {filter.Get()};
  // The page needs its filter before Activate, so the objects are set first.
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  ASSERT_EQ(page->Activate(), S_OK);
  ComPtr<IMuxPageView> view;
  ASSERT_EQ(page->QueryInterface(IID_IMuxPageView, view.PutVoid()), S_OK);
  ComPtr<IZunMux> mux;
  ASSERT_EQ(filter->QueryInterface(IID_IZunMux, mux.PutVoid()), S_OK);
  // The filter has not been run, so it accepts the change and the output goes on; the stop below
  // then has something to turn off.
  view->Command(kIdStopMux);
  EXPECT_EQ(mux->GetOutputEnabled(), 1);
  // Stopping the filter posts WM_COMMAND 1018 to the page, which stops the output.
  ASSERT_EQ(filter->Stop(), S_OK);
  // Posted messages wait in the queue, so the page acts on them only once they are pumped.
  zun::ui::PumpMessages();
  EXPECT_EQ(mux->GetOutputEnabled(), 0);
  EXPECT_TRUE(view->Presenter()->Control(kIdStopMux).checked);
  PostMessage(view->Window(), WM_ZUN_MUX_VIDEO_LEVEL, 2048, 4096);
  zun::ui::PumpMessages();
  EXPECT_EQ(view->Presenter()->Control(kIdVideoFullness).text, "50.00");
  // Taken down in the reverse order: the page is deactivated first, then an empty object list
  // makes it let go of the filter.
  ASSERT_EQ(page->Deactivate(), S_OK);
  ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
}

}  // namespace
}  // namespace zun::mux
