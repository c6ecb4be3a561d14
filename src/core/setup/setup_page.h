#pragma once

#include <string>

namespace tov {

// The third argument the browser's entry hands over: carried along by the widget, never
// read. It holds no blank, since the startup shortcut's line would split it.
inline constexpr const char* kAddToDesktopText = "IE";

// A JavaScript string literal, in double quotes, of UTF-16 text, in plain ASCII: quotes
// and backslashes escaped, everything outside printable ASCII (and "<", so that no
// "</script>" can appear) as \uXXXX.
std::string JavaScriptString(const std::u16string& text);

// The page that Internet Explorer's "Add to desktop" entry opens (hidden) when the user
// picks it on an image. Its script takes the image's address, the page's address and the
// screen position of the click from external.menuArguments and starts the widget through
// the shell with six arguments, the third kAddToDesktopText and the sixth "Add".
//
// Each argument goes in double quotes, and whatever would still split it or end its
// quotes (blanks, control characters, the double quote) is percent-encoded, as is every
// character outside ASCII (as UTF-8, since the widget reads its line in the ANSI code page);
// everything else stays as the browser gave it. So every address arrives as one argument,
// the startup shortcut's line keeps it whole, and HTTP reads it as the same address.
//
// widgetExe and folder are the installed Tov.Exe and its folder (the working folder).
std::string AddToDesktopPage(const std::u16string& widgetExe, const std::u16string& folder);

} // namespace tov
