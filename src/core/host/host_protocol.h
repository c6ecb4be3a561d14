#pragma once

#include "core/text/error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

// Native messaging: each message is a 4-byte little-endian length and that many bytes of
// UTF-8 JSON. A request is a few hundred bytes; the browser takes answers up to 1 MiB.
inline constexpr std::size_t kMaxRequestSize = 64 * 1024;
inline constexpr std::size_t kMaxAnswerSize = 1024 * 1024;

// Standard input, or a test's script of reads.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads at least one byte unless the input has ended (then 0); may return fewer than asked.
    virtual std::size_t ReadSome(char* buffer, std::size_t size) = 0;
};

// Standard output. Writes everything or raises tov::Error.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(std::string_view bytes) = 0;
};

// Starts a widget with its six arguments, or raises tov::Error.
class WidgetLauncher {
public:
    virtual ~WidgetLauncher() = default;
    virtual void Start(const std::vector<std::string>& args) = 0;
};

// What the host reads of the widgets' settings.
class HostSettings {
public:
    virtual ~HostSettings() = default;
    // Whether widgets fetch pictures on https addresses (the sealed "https" is "1").
    virtual bool HttpsEnabled() = 0;
};

// kHttpsOffNotice for a picture on an https address while the switch is off (or cannot be
// read); otherwise empty. The widget is started all the same.
std::string HttpsOffNotice(std::string_view imageUrl, HostSettings& settings);

// A framing fault: the stream cannot be read on after it.
class FrameError : public Error {
public:
    using Error::Error;
};

// Reads one whole message however the reads split it. nullopt when the input ends before
// a message begins; FrameError when it ends inside one, or when the length is over maxSize
// (the body is then left unread).
std::optional<std::string> ReadFrame(ByteSource& in, std::size_t maxSize = kMaxRequestSize);

// The length prefix and the message; raises tov::Error over kMaxAnswerSize.
std::string EncodeFrame(std::string_view message);

// Answers every message until the input ends: a checked request starts a widget and gets
// {"ok":true}, with a "notice" for the user when the picture is on an https address and
// https is off; anything else starts nothing and gets {"ok":false,"error":...}. After a
// framing fault it answers once more and stops. Returns the process exit code.
int ServeHost(ByteSource& in, ByteSink& out, WidgetLauncher& launcher, HostSettings& settings);

} // namespace tov
