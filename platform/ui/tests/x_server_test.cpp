// The X server probe asked before the toolkit connects: a server that takes connections and
// never answers is told at the deadline, wherever it listens, as are a display without a
// server and a name that names no display; a running server answers whichever way its
// display is named.
#include "ui/x_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ui/testing/mute_x_server.h"
#include "ui/testing/virtual_x.h"

namespace {

using namespace std::chrono_literals;
using zun::ui::XServerProblem;
using zun::ui::testing::MuteXServer;

TEST(XServerProbe, SaysWhyADisplayCannotBeUsed) {
  const MuteXServer abstract(MuteXServer::Socket::kAbstract);
  const MuteXServer file(MuteXServer::Socket::kFile);
  ASSERT_TRUE(abstract.Listening());
  ASSERT_TRUE(file.Listening());
  const auto mute = [](const std::string& display) {
    return "the X server on DISPLAY " + display + " accepts connections but does not answer within 300 ms";
  };
  const std::string numbered = file.Display() + ".0";
  const std::string on_unix = "unix" + file.Display();
  struct Case {
    std::string display;
    std::string says;
  };
  const Case cases[] = {
      {abstract.Display(), mute(abstract.Display())},
      {file.Display(), mute(file.Display())},
      {numbered, mute(numbered)},
      {on_unix, mute(on_unix)},
      {":4711", "no X server answers on DISPLAY :4711"},
      {"unix/:4711", "no X server answers on DISPLAY unix/:4711"},
      {"zun", "DISPLAY \"zun\" names no X display"},
      {":", "DISPLAY \":\" names no X display"},
      {":x", "DISPLAY \":x\" names no X display"},
      {":0.x", "DISPLAY \":0.x\" names no X display"},
      {"host::0", "DISPLAY \"host::0\" names no X display"},
      {":99999", "DISPLAY \":99999\" names no X display"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XServerProblem(c.display, 300ms).value_or("it answers"), c.says) << c.display;
  }
}

TEST(XServerProbe, ARunningServerAnswersHoweverItsDisplayIsNamed) {
  const zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  for (const std::string& display : {x.Display(), x.Display() + ".0", "unix" + x.Display(), "unix/" + x.Display()}) {
    EXPECT_EQ(XServerProblem(display, 10s).value_or("it answers"), "it answers") << display;
  }
}

}  // namespace
