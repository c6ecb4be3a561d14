// The native host's request checks and the widget's command line built from a request.
//
// Input: the message, as the browser's JSON. What is accepted must give six arguments that a
// command line carries to the widget whole: the line, split as the widget splits its own,
// gives back the program and exactly those six. Any text also goes into an error answer,
// which must be JSON that carries it.

#include "core/host/host_json.h"
#include "core/host/host_message.h"
#include "core/http/url.h"
#include "core/text/command_line.h"
#include "core/text/error.h"
#include "fuzz_check.h"

namespace {

constexpr const char* kProgram = "C:\\Program Files\\Tov\\Tov.Exe";

// Code page 932's lead bytes: the widget may split its line under a double-byte code page.
bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message = tov::fuzz::Text(data, size);

    const tov::JsonValue answer = tov::ParseJson(tov::HostErrorAnswer(message));
    TOV_FUZZ_CHECK(answer.Type == tov::JsonValue::Kind::Object);
    const tov::JsonValue* error = answer.Find("error");
    TOV_FUZZ_CHECK(error != nullptr && error->Type == tov::JsonValue::Kind::String);
    TOV_FUZZ_CHECK(error->Text.size() == message.size()); // damaged UTF-8 becomes '?'

    tov::HostRequest request;
    try {
        request = tov::ParseHostRequest(message);
    } catch (const tov::Error& e) {
        TOV_FUZZ_CHECK(e.what()[0] != '\0');
        return 0;
    }
    TOV_FUZZ_CHECK(request.ImageUrl.size() <= tov::kMaxHostUrlLength);
    TOV_FUZZ_CHECK(request.PageUrl.size() <= tov::kMaxHostUrlLength);

    const std::vector<std::string> args = tov::TovArguments(request);
    TOV_FUZZ_CHECK(args.size() == 6);
    for (const std::string& arg : args) {
        for (const char c : arg) {
            TOV_FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 &&
                           static_cast<unsigned char>(c) < 0x7F);
        }
    }
    // The widget takes both URLs apart as they stand.
    tov::ParseUrl(args[0]);
    tov::ParseUrl(args[1]);

    const std::string line = tov::TovCommandLine(kProgram, args);
    std::vector<std::string> expected = {kProgram};
    expected.insert(expected.end(), args.begin(), args.end());
    TOV_FUZZ_CHECK(tov::SplitCommandLine(line) == expected);
    TOV_FUZZ_CHECK(tov::SplitCommandLine(line, IsLeadByte) == expected);
    return 0;
}
