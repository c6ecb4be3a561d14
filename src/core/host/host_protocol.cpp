/*
 * Runs the host's read-and-answer loop over native messaging frames: ReadFrame pulls one
 * length-prefixed message through ReadFull, the request goes through the message checks and the
 * launcher, and EncodeFrame wraps each JSON answer. A bad request costs only its own answer, while
 * a framing fault ends the loop, since the stream's position is then lost.
 */
#include "core/host/host_protocol.h"

#include "core/host/host_message.h"
#include "core/text/ascii.h"
#include "core/text/byte_order.h"
#include "core/text/error.h"

#include <cstdint>

namespace tov {

namespace {

// Fills buffer[0, size) or reports how much the input still gave before it ended.
std::size_t ReadFull(ByteSource& in, char* buffer, std::size_t size) {
    std::size_t got = 0;
    // ReadSome may return fewer bytes than asked, so reading goes on until the buffer is full or a
    // read returns 0.
    while (got < size) {
        const std::size_t n = in.ReadSome(buffer + got, size - got);
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

} // namespace

// The widget is started all the same: it shows the picture as soon as the switch is on.
std::string HttpsOffNotice(std::string_view imageUrl, HostSettings& settings) {
    // Only https pictures depend on the switch; an http one, in any case of scheme, gets no
    // notice.
    if (!AsciiStartsWithNoCase(imageUrl, "https:")) {
        return {};
    }
    bool on = false;
    try {
        on = settings.HttpsEnabled();
    } catch (const Error&) {
        on = false; // a switch that cannot be read is not on
    }
    return on ? std::string() : std::string(kHttpsOffNotice);
}

std::optional<std::string> ReadFrame(ByteSource& in, std::size_t maxSize) {
    unsigned char header[4] = {};
    const std::size_t got = ReadFull(in, reinterpret_cast<char*>(header), sizeof header);
    // No byte at all is a clean end between messages; a partial length is a broken frame.
    if (got == 0) {
        return std::nullopt;
    }
    if (got < sizeof header) {
        throw FrameError("The message ends inside its length");
    }
    const std::uint32_t length = ReadLe32(header);
    // The length is checked before the buffer is allocated, so a header announcing 4 GiB costs no
    // memory.
    if (length > maxSize) {
        throw FrameError("The message is too long (" + std::to_string(length) + " bytes, at most " +
                         std::to_string(maxSize) + ")");
    }
    std::string message(length, '\0');
    if (ReadFull(in, message.data(), length) < length) {
        throw FrameError("The message ends early");
    }
    return message;
}

std::string EncodeFrame(std::string_view message) {
    if (message.size() > kMaxAnswerSize) {
        throw Error("The answer is too long");
    }
    unsigned char header[4];
    // kMaxAnswerSize is 1 MiB, so the size always fits the 32-bit prefix.
    WriteLe32(header, static_cast<std::uint32_t>(message.size()));
    std::string frame;
    frame.reserve(sizeof header + message.size());
    frame.append(reinterpret_cast<const char*>(header), sizeof header);
    frame.append(message);
    return frame;
}

int ServeHost(ByteSource& in, ByteSink& out, WidgetLauncher& launcher, HostSettings& settings) {
    for (;;) {
        std::optional<std::string> message;
        try {
            message = ReadFrame(in);
        } catch (const FrameError& e) {
            out.Write(EncodeFrame(HostErrorAnswer(e.what())));
            return 1;
        }
        if (!message) {
            return 0;
        }
        std::string answer;
        try {
            const HostRequest request = ParseHostRequest(*message);
            // The widget starts before the switch is read, so settings never stop it; if Start
            // raises, the answer is an error with no notice.
            launcher.Start(TovArguments(request));
            answer = HostOkAnswer(HttpsOffNotice(request.ImageUrl, settings));
        } catch (const Error& e) {
            answer = HostErrorAnswer(e.what());
        }
        out.Write(EncodeFrame(answer));
    }
}

} // namespace tov
