// The command-line splitter and the shortcut's argument line built from its items.
//
// Input: a flags byte, then the command line. Flag bit 0 splits as a double-byte code page
// would (lead bytes 0x81-0x9F and 0xE0-0xFC, as in code page 932).

#include "core/text/command_line.h"
#include "core/widget/startup_shortcut.h"
#include "fuzz_check.h"

#include <algorithm>

namespace {

bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// An item whose last character is a lead byte with nothing after it would take the blank
// after it as its trail byte once joined into a line; the splitter only makes such an item
// at the very end of a line, which the shortcut's items never are.
bool EndsInLoneLeadByte(const std::string& item, const tov::LeadBytePredicate& isLeadByte) {
    if (!isLeadByte) {
        return false;
    }
    std::size_t i = 0;
    while (i < item.size()) {
        if (isLeadByte(static_cast<unsigned char>(item[i])) && i + 1 < item.size()) {
            i += 2;
        } else if (isLeadByte(static_cast<unsigned char>(item[i]))) {
            return true;
        } else {
            ++i;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    tov::LeadBytePredicate isLeadByte;
    if (data[0] & 1) {
        isLeadByte = IsLeadByte;
    }
    const std::string line = tov::fuzz::Text(data + 1, size - 1);

    const std::vector<std::string> args = tov::SplitCommandLine(line, isLeadByte);
    std::size_t total = 0;
    for (const std::string& arg : args) {
        TOV_FUZZ_CHECK(!arg.empty());
        TOV_FUZZ_CHECK(arg.find('\0') == std::string::npos);
        if (!isLeadByte) {
            TOV_FUZZ_CHECK(arg.find('"') == std::string::npos);
        }
        total += arg.size();
    }
    TOV_FUZZ_CHECK(total <= line.size());

    // What the shortcut writes from split items splits back to the same items.
    std::vector<std::string> items(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (std::none_of(items.begin(), items.end(), [&](const std::string& item) {
            return EndsInLoneLeadByte(item, isLeadByte);
        })) {
        std::vector<std::string> back =
            tov::SplitCommandLine("Tov.Exe " + tov::ShortcutArguments(items), isLeadByte);
        TOV_FUZZ_CHECK(!back.empty() && back.front() == "Tov.Exe");
        back.erase(back.begin());
        TOV_FUZZ_CHECK(back == items);
    }
    return 0;
}
