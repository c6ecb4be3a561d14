#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

// What the browser extension asks for: one new widget.
struct HostRequest {
    std::string ImageUrl; // UTF-8, as the browser gave it
    std::string PageUrl;
    std::int32_t Left = 0; // screen position of the context menu
    std::int32_t Top = 0;
};

// Longest URL taken, in bytes: what the browsers of the widget's own era handled.
inline constexpr std::size_t kMaxHostUrlLength = 2048;

// The widget's third argument, carried and never read: widgets added through the browser
// extension's host, and those dropped or pasted onto the Add window.
inline constexpr const char* kBrowserPassThroughArg = "web";
inline constexpr const char* kDropPassThroughArg = "drop";
inline constexpr const char* kPastePassThroughArg = "paste";

// A URL as a request's are checked (see ParseHostRequest): name begins the message of the
// tov::Error raised for one that fails.
void CheckHostUrl(std::string_view url, const std::string& name);

// Reads and checks a request: a JSON object with the strings "imageUrl" and "pageUrl"
// (absolute http or https URLs, at most kMaxHostUrlLength bytes, no blanks or control
// characters) and the integers "left" and "top" (32-bit). Other members are ignored.
// Fails with a tov::Error whose message the answer carries.
HostRequest ParseHostRequest(std::string_view message);

// A URL as it goes on the widget's command line: plain ASCII, with the UTF-8 bytes of
// anything else and the double quote (which the command line would drop)
// percent-encoded, as the browser itself would request it.
std::string UrlForCommandLine(std::string_view utf8Url);

// The widget's six arguments for a checked request.
std::vector<std::string> TovArguments(const HostRequest& request,
                                      std::string_view passThrough = kBrowserPassThroughArg);

// The whole command line for CreateProcess: the program's path and each argument in
// double quotes, so that each splits back whole however it reads. Items must be
// non-empty (an empty "" would vanish) and hold no quote, NUL or line break.
std::string TovCommandLine(const std::string& program, const std::vector<std::string>& args);

// The installation folder must be an absolute path (drive or UNC) without quotes or control
// characters, so that the program's path is never searched for. Raises tov::Error.
void CheckInstallDir(const std::string& dir);

// What the user reads when a widget for an https picture starts while https is off.
inline constexpr const char* kHttpsOffNotice =
    "The picture will show once https is on in Tov. To turn it on, run TovSetup.exe /set https 1 "
    "(in Tov's folder); the widget then shows it from its next start, or once its Settings "
    "dialog is closed.";

// The answers: {"ok":true}, {"ok":true,"notice":"..."} when notice is not empty, and
// {"ok":false,"error":"..."}.
std::string HostOkAnswer(std::string_view notice = {});
std::string HostErrorAnswer(std::string_view message);

} // namespace tov
