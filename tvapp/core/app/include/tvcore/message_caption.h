// The caption of every message box the TV program shows (the wrong-password box alone has
// a caption of its own).
#pragma once

namespace zun::tvcore {

inline constexpr char kMessageCaption[] = "ZunDTV DVB-T";

}  // namespace zun::tvcore
