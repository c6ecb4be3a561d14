/*
 * Naming and path rules for installing and removing: the chosen folder is checked and normalised,
 * and file names are built and recognised for staged ".new" copies, set-aside ".old" copies, work
 * bitmaps and shortcut identities. The list of installed files is written and read back as one
 * relative path per CRLF line. Every name comparison goes through SamePath, so letter case and the
 * kind of slash do not matter.
 */
#include "core/setup/setup_layout.h"

#include "core/text/ascii.h"
#include "core/text/error.h"
#include "core/host/host_manifest.h"

#include <algorithm>
#include <cstddef>

namespace tov {

namespace {

bool AllDigits(const std::string& text) {
    // Empty text is not all digits, so "" never counts as a number.
    return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           SamePath(text.substr(text.size() - suffix.size()), suffix);
}

// The names whose staged and set-aside copies IsLeftoverName recognises.
const char* const kOurFiles[] = {kWidgetExeName, kLibraryName, kHostExeName,         kSetupExeName,
                                 kPageName,      kAddExeName,  kFirefoxExtensionFile};

// name.old, or name.<n>.old
bool IsSetAsideOf(const std::string& fileName, const std::string& name) {
    const std::string prefix = name + ".";
    // The shortest match is the prefix plus "old": "x." plus "old" gives "x.old", where the
    // prefix's own dot serves as the dot before "old".
    if (fileName.size() < prefix.size() + 3 ||
        !SamePath(fileName.substr(0, prefix.size()), prefix) || !EndsWith(fileName, "old")) {
        return false;
    }
    // What stands between: nothing, or "<n>."
    const std::string middle = fileName.substr(prefix.size(), fileName.size() - prefix.size() - 3);
    return middle.empty() || (middle.size() >= 2 && middle.back() == '.' &&
                              AllDigits(middle.substr(0, middle.size() - 1)));
}

// A path below the folder, each part a name a file can have.
bool IsPlainRelativePath(const std::string& path) {
    if (path.empty() || path.size() > 1024) {
        return false;
    }
    std::size_t start = 0;
    // The loop runs while start <= size, so the part after the last backslash is checked too, and
    // a path ending in a backslash yields an empty last part and fails. For "a\b" the parts are
    // "a" and "b", then start becomes 4 and the loop ends.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.back() == '.' ||
            part.back() == ' ') {
            return false;
        }
        for (const char c : part) {
            const unsigned char u = static_cast<unsigned char>(c);
            // Backslash is only a separator here, so any absolute form fails: "C:\x" on its colon.
            if (u < 32 || std::string("/:*?\"<>|").find(c) != std::string::npos) {
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

} // namespace

std::string InstalledFilesText(const std::vector<std::string>& paths) {
    // An empty list gives empty text; InstalledFilesIn reads this form back.
    std::string text;
    for (const std::string& path : paths) {
        text += path + "\r\n";
    }
    return text;
}

std::vector<std::string> InstalledFilesIn(const std::string& text) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    // Splits on LF and drops one trailing CR, so LF-only text reads too. Lines that are not plain
    // relative paths, blank ones included, are skipped without raising, and a last line without a
    // newline is still read.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (IsPlainRelativePath(line)) {
            paths.push_back(line);
        }
        start = end + 1;
    }
    return paths;
}

std::string InstallFolderText(const std::string& path) {
    std::string folder = path;
    for (char& c : folder) {
        if (c == '/') {
            c = '\\';
        }
    }
    // "C:/Tov/" becomes "C:\Tov"; "C:\" becomes "C:", which the root check below then rejects.
    while (!folder.empty() && folder.back() == '\\') {
        folder.pop_back();
    }
    // A drive form is a letter, a colon, then the end or a backslash, so "C:Tov" is neither form.
    // The UNC form needs a second backslash after the server, so "\\server\share" passes and
    // "\\server" fails.
    const bool drive = folder.size() >= 2 && IsAsciiLetter(folder[0]) && folder[1] == ':' &&
                       (folder.size() == 2 || folder[2] == '\\');
    const bool unc = folder.size() > 2 && folder[0] == '\\' && folder[1] == '\\' &&
                     folder.find('\\', 2) != std::string::npos;
    if (!drive && !unc) {
        throw Error("The folder must be a full path, such as C:\\Tov: '" + path + "'");
    }
    if (drive && folder.size() == 2) {
        throw Error("Choose a folder, not the root of a drive: '" + path + "'");
    }
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(folder[i]);
        // A colon is allowed only as the drive's second character; slashes were already turned
        // into backslashes.
        const bool bad = c < 32 || c == '"' || c == '*' || c == '?' || c == '<' || c == '>' ||
                         c == '|' || (c == ':' && !(drive && i == 1));
        if (bad) {
            throw Error("A folder name cannot hold the character '" + std::string(1, folder[i]) +
                        "': '" + path + "'");
        }
    }
    return folder;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
}

bool SamePath(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // '/' and '\' count as the same character, and every character is compared after
        // AsciiToLower. Lengths must match first, so "a\\b" and "a\b" differ.
        char x = a[i] == '/' ? '\\' : AsciiToLower(a[i]);
        char y = b[i] == '/' ? '\\' : AsciiToLower(b[i]);
        if (x != y) {
            return false;
        }
    }
    return true;
}

bool IsWidgetImage(const std::string& imagePath, const std::string& folder) {
    // The folder part is compared whole, so a folder ending in a backslash never matches;
    // InstallFolderText gives folders without one.
    const std::size_t slash = imagePath.find_last_of("\\/");
    if (slash == std::string::npos || !SamePath(imagePath.substr(0, slash), folder)) {
        return false;
    }
    const std::string name = imagePath.substr(slash + 1);
    return SamePath(name, kWidgetExeName) || IsSetAsideOf(name, kWidgetExeName);
}

std::string StagedName(const std::string& name) {
    return name + ".new";
}

std::string SetAsideName(const std::string& name, unsigned attempt) {
    // Attempt 0 gives "name.old" and attempt 2 gives "name.2.old"; IsSetAsideOf recognises both.
    return attempt == 0 ? name + ".old" : name + "." + std::to_string(attempt) + ".old";
}

bool IsLeftoverName(const std::string& fileName) {
    for (const char* name : kOurFiles) {
        if (SamePath(fileName, StagedName(name)) || IsSetAsideOf(fileName, name)) {
            return true;
        }
    }
    return false;
}

bool IsWorkFileName(const std::string& fileName, const std::vector<std::string>& widgetIds) {
    if (!EndsWith(fileName, ".bmp")) {
        return false;
    }
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    auto isIdentity = [&widgetIds](const std::string& id) {
        // An empty identity counts, so ".bmp" and "_.bmp" match, and an all-digit stem matches
        // whatever widgetIds holds.
        return id.empty() || AllDigits(id) ||
               std::any_of(widgetIds.begin(), widgetIds.end(),
                           [&id](const std::string& known) { return SamePath(id, known); });
    };
    // "<id>.bmp", or "<id>_.bmp" (an identity may itself end in "_").
    return isIdentity(stem) ||
           (!stem.empty() && stem.back() == '_' && isIdentity(stem.substr(0, stem.size() - 1)));
}

std::optional<std::string> LinkIdentity(const std::string& linkFileName) {
    // The text ShortcutLinkName gives for an empty identity is taken as the prefix; the identity
    // is whatever stands between it and ".lnk", and may be empty.
    const std::string prefix = ShortcutLinkName("");
    if (linkFileName.size() < prefix.size() + 4 ||
        !SamePath(linkFileName.substr(0, prefix.size()), prefix) ||
        !EndsWith(linkFileName, ".lnk")) {
        return std::nullopt;
    }
    return linkFileName.substr(prefix.size(), linkFileName.size() - prefix.size() - 4);
}

std::string UninstallCommand(const std::string& folder, bool quiet) {
    // The path is quoted so that a folder with spaces stays one argument.
    std::string command = "\"";
    command += JoinPath(folder, kSetupExeName);
    command += "\" /uninstall";
    if (quiet) {
        command += " /S";
    }
    return command;
}

std::uint32_t EstimatedSizeKb(std::uint64_t bytes) {
    // Rounds up to whole kilobytes: 0 gives 0, 1 and 1024 give 1, 1025 gives 2. Values beyond 32
    // bits are clamped to the largest.
    const std::uint64_t kb = (bytes + 1023) / 1024;
    return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}

std::string HowToAddPictures(const std::string& extensionFolder) {
    return std::string("To add a picture to your desktop:\n"
                       "- From any browser: open \"") +
           kAddShortcutName +
           "\" from the Start menu, drag the picture onto its window, or copy the picture (or "
           "its address) and press Ctrl+V there.\n"
           "- In Edge, Chrome or Firefox with Tov's extension loaded (from " +
           extensionFolder +
           "): right-click the picture and choose \"Add to desktop\".\n"
           "- In Internet Explorer, where there is one: right-click the picture and choose "
           "\"Add to desktop\".";
}

} // namespace tov
