// The wizard's state number and the window's progress bar, as the programming sequence sees
// them: it writes its progress steps here, below the wizard that owns and paints them.
#pragma once

#include <cstdint>
#include <functional>

inline constexpr std::int32_t GUI_SAY_DOWNLOAD = -7;
inline constexpr std::int32_t GUI_SAY_PLUG = -2;
inline constexpr std::int32_t GUI_SAY_FAIL = -1;
inline constexpr std::int32_t GUI_SAY_COMPLETE = 20;
// 0 to this value are the progress steps of a programming run.
inline constexpr std::int32_t kLastProgressStep = 19;

// The wizard state; start-up sets GUI_SAY_DOWNLOAD, which it also holds before that.
extern std::int32_t STATUS_OF_PNG;

// Sets the position of the window's progress bar; a no-op until the window binds its bar.
void SetProgressBarPos(int position);
void SetProgressBarHook(std::function<void(int)> hook);
