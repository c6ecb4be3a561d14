// The native host's frame reader and its loop over requests.
//
// Input: a flags byte, then what the browser writes to standard input. Bits 0-3 of the flags
// limit each read to that many bytes plus one; bit 4 makes the launcher fail; bit 5 turns
// https on. Every frame read gets exactly one well-formed answer, a framing fault one more
// and the end; a widget starts only for an answer of {"ok":true}, with six arguments.

#include "core/host/host_json.h"
#include "core/host/host_message.h"
#include "core/host/host_protocol.h"
#include "core/text/byte_order.h"
#include "core/text/error.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstring>

namespace {

class ScriptSource final : public tov::ByteSource {
public:
    ScriptSource(std::string_view script, std::size_t limit) : script_(script), limit_(limit) {}
    std::size_t ReadSome(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, limit_, script_.size()});
        std::memcpy(buffer, script_.data(), n);
        script_.remove_prefix(n);
        return n;
    }

private:
    std::string_view script_;
    std::size_t limit_;
};

class RecordingSink final : public tov::ByteSink {
public:
    void Write(std::string_view bytes) override { written.append(bytes); }
    std::string written;
};

class RecordingLauncher final : public tov::WidgetLauncher {
public:
    explicit RecordingLauncher(bool fails) : fails_(fails) {}
    void Start(const std::vector<std::string>& args) override {
        TOV_FUZZ_CHECK(args.size() == 6);
        ++starts;
        if (fails_) {
            throw tov::Error("The widget could not start");
        }
    }
    int starts = 0;

private:
    bool fails_;
};

class FixedSettings final : public tov::HostSettings {
public:
    explicit FixedSettings(bool https) : https_(https) {}
    bool HttpsEnabled() override { return https_; }

private:
    bool https_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t limit = (data[0] & 0x0F) + 1u;
    const bool fails = (data[0] & 0x10) != 0;
    const bool https = (data[0] & 0x20) != 0;

    // How many whole frames the script holds, and whether it ends cleanly between them.
    std::size_t frames = 0;
    bool clean = true;
    for (std::size_t at = 0; at < script.size();) {
        if (script.size() - at < 4) {
            clean = false;
            break;
        }
        const std::uint32_t length =
            tov::ReadLe32(reinterpret_cast<const unsigned char*>(script.data() + at));
        if (length > tov::kMaxRequestSize || script.size() - at - 4 < length) {
            clean = false;
            break;
        }
        ++frames;
        at += 4 + std::size_t{length};
    }

    ScriptSource in(script, limit);
    RecordingSink out;
    RecordingLauncher launcher(fails);
    FixedSettings settings(https);
    const int code = tov::ServeHost(in, out, launcher, settings);
    TOV_FUZZ_CHECK(code == (clean ? 0 : 1));

    std::size_t answers = 0;
    int oks = 0;
    for (std::size_t at = 0; at < out.written.size(); ++answers) {
        TOV_FUZZ_CHECK(out.written.size() - at >= 4);
        const std::uint32_t length =
            tov::ReadLe32(reinterpret_cast<const unsigned char*>(out.written.data() + at));
        TOV_FUZZ_CHECK(out.written.size() - at - 4 >= length);
        const tov::JsonValue answer = tov::ParseJson(out.written.substr(at + 4, length));
        const tov::JsonValue* ok = answer.Find("ok");
        TOV_FUZZ_CHECK(ok != nullptr && ok->Type == tov::JsonValue::Kind::Bool);
        if (ok->Bool) {
            // A notice only while https is off, and then with the text the user needs.
            const tov::JsonValue* notice = answer.Find("notice");
            TOV_FUZZ_CHECK(answer.Members.size() == (notice ? 2u : 1u));
            TOV_FUZZ_CHECK(!notice || (!https && notice->Text == tov::kHttpsOffNotice));
            ++oks;
        } else {
            const tov::JsonValue* error = answer.Find("error");
            TOV_FUZZ_CHECK(error != nullptr && error->Type == tov::JsonValue::Kind::String);
            TOV_FUZZ_CHECK(!error->Text.empty());
        }
        at += 4 + std::size_t{length};
    }
    TOV_FUZZ_CHECK(answers == frames + (clean ? 0 : 1));
    TOV_FUZZ_CHECK(fails ? oks == 0 : launcher.starts == oks);
    return 0;
}
