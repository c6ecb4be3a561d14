#pragma once

#include <windows.h>

// The widget window's own messages, timers and menu commands: one list for the widget, the
// programs that drive it from outside (the benchmark's probe) and the tests.
namespace tov::win32::widget_messages {

inline constexpr UINT_PTR kRefreshTimerId = 1;
inline constexpr UINT_PTR kFrameTimerId = 2;
// Posted by the first paint of a loaded picture whose frames are to be read.
inline constexpr UINT kReadFramesMessage = WM_APP + 1;
// The menu's items, sent as WM_COMMAND.
enum Command : UINT { kRefreshCommand = 101, kOpenHomePageCommand, kSettingsCommand, kExitCommand };

} // namespace tov::win32::widget_messages
