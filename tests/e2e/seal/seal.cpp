// tov_seal: the widget's own settings store, driven from outside, for the end-to-end
// tests. Runs in the test's Wine prefix and prints JSON on stdout.
//
//   write <name> <value>...    seal each value with the installation's key (made when
//                              missing) and store it, as the settings dialog does
//   read <name>...             the values as the widget reads them: empty text unless
//                              they exist and open; {"values": {name: text}}
//   foreign <name> <value>...  seal under a fresh key that is kept nowhere and store the
//                              hex text: values from another installation
#include "core/settings/crypt.h"
#include "core/settings/settings_store.h"
#include "core/settings/wipe.h"
#include "core/text/hex.h"
#include "win32/os/installation_key.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += "\\u";
            tov::AppendHex(out, byte, 4, tov::HexLetters::Lower);
        }
    }
    return out + "\"";
}

int Run(const std::vector<std::string>& args, std::string& out) {
    using namespace tov::win32;
    RegistrySettings settings;
    const bool pairs = args.size() >= 3 && args.size() % 2 == 1;
    if (pairs && args[0] == "write") {
        for (size_t i = 1; i < args.size(); i += 2) {
            settings.Store().WriteReg(args[i], args[i + 1]);
        }
        out = "{\"written\": " + std::to_string(args.size() / 2) + "}";
        return 0;
    }
    if (args.size() >= 2 && args[0] == "read") {
        out = "{\"values\": {";
        for (size_t i = 1; i < args.size(); ++i) {
            std::string value;
            settings.Store().ReadReg(args[i], value);
            out += (i > 1 ? ", " : "") + Quote(args[i]) + ": " + Quote(value);
        }
        out += "}}";
        return 0;
    }
    if (pairs && args[0] == "foreign") {
        tov::CipherKey key{};
        const tov::WipeOnExit wipe(key);
        SystemRandom(key.data(), key.size());
        for (size_t i = 1; i < args.size(); i += 2) {
            std::string sealed = args[i + 1];
            tov::EncryptValue(sealed, key, settings.Random());
            settings.Store().WriteRegUnCrypt(args[i], tov::StrBinToStrHex(sealed));
        }
        out = "{\"written\": " + std::to_string(args.size() / 2) + "}";
        return 0;
    }
    out = "{\"error\": \"usage: tov_seal write NAME VALUE... | read NAME... | "
          "foreign NAME VALUE...\"}";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    int rc;
    try {
        rc = Run(std::vector<std::string>(argv + 1, argv + argc), out);
    } catch (const std::exception& e) {
        out = "{\"error\": " + Quote(e.what()) + "}";
        rc = 1;
    }
    out += "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    return rc;
}
