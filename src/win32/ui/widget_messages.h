#pragma once

#include <windows.h>

// The widget window's own messages, timers and menu commands: one list for the widget, the
// programs that drive it from outside (the benchmark's probe) and the tests.
namespace tov::win32::widget_messages {

inline constexpr UINT_PTR kRefreshTimerId = 1;
inline constexpr UINT_PTR kFrameTimerId = 2;
// Posted by the first paint of a loaded picture whose frames are to be read.
inline constexpr UINT kReadFramesMessage = WM_APP + 1;

// The "pause" switch's: an address of the computer changed (posted from a system thread); the
// catch-up's one-shot timer in the first minute after a resume; its registrations' start once
// the first picture is painted.
inline constexpr UINT kNetworkChangedMessage = WM_APP + 29;
inline constexpr UINT_PTR kCatchUpTimerId = 29;
inline constexpr UINT_PTR kPauseStartTimerId = 31;
// The "fullscreen" switch's: the shell's notifications to the widget as an application bar; the
// process of the window the widget went behind ended (posted from a system thread); its hooks'
// start once the first picture is painted.
inline constexpr UINT kAppBarMessage = WM_APP + 30;
inline constexpr UINT kFrontEndedMessage = WM_APP + 31;
inline constexpr UINT_PTR kFullscreenStartTimerId = 30;

// The options' click-through: Ctrl went down (wParam 1) or up (0), posted by its hook.
inline constexpr UINT kClickThroughCtrlMessage = WM_APP + 36;

// The menu's items, sent as WM_COMMAND.
enum Command : UINT { kRefreshCommand = 101, kOpenHomePageCommand, kSettingsCommand, kExitCommand };

} // namespace tov::win32::widget_messages
