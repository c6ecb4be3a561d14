/*
 * Finds the user's Startup folder and creates, checks and deletes .lnk shortcuts in it, each file
 * named by LinkFile from a folder and a link name. Creation goes through the shell's COM link
 * object inside a ComInit scope, and most of its failures are ignored.
 */
#include "win32/os/shell_link.h"

#include "core/text/error.h"
#include "win32/os/handles.h"
#include "win32/os/text.h"
#include "win32/os/win_error.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace tov::win32 {

namespace {

std::string LinkFile(const std::string& folder, const std::string& linkName) {
    return folder + "\\" + linkName + ".lnk";
}

} // namespace

std::string StartupFolder() {
    LPITEMIDLIST list = nullptr;
    // The result is not checked: on failure, list stays null and the function returns empty text.
    SHGetSpecialFolderLocation(nullptr, CSIDL_STARTUP, &list);
    char path[MAX_PATH + 1] = {};
    if (list) {
        if (!SHGetPathFromIDListA(list, path)) {
            path[0] = '\0';
        }
        // The item list is freed whether or not the path lookup succeeded.
        CoTaskMemFree(list);
    }
    return std::string(path);
}

void CreateStartupShortcut(const std::string& folder, const std::string& target,
                           const std::string& arguments, const std::string& workingFolder,
                           const std::string& iconFile, const std::string& linkName) {
    ComInit com;
    ComPtr<IUnknown> object;
    CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                     IID_IUnknown, object.PutVoid());
    if (!object) {
        return;
    }
    ComPtr<IShellLinkA> link;
    ComPtr<IPersistFile> file;
    if (FAILED(object->QueryInterface(IID_IShellLinkA, link.PutVoid())) || !link ||
        FAILED(object->QueryInterface(IID_IPersistFile, file.PutVoid())) || !file) {
        throw Error("Interface not supported");
    }
    // None of the setters' results are checked.
    link->SetPath(target.c_str());
    link->SetArguments(arguments.c_str());
    link->SetShowCmd(SW_SHOWNORMAL);
    link->SetWorkingDirectory(workingFolder.c_str());
    link->SetIconLocation(iconFile.c_str(), 0);
    link->SetDescription(linkName.c_str());
    // IPersistFile::Save takes a wide path, so the ANSI path is converted first.
    const std::wstring path = AnsiToWide(LinkFile(folder, linkName));
    file->Save(path.c_str(), FALSE);
}

bool StartupShortcutExists(const std::string& folder, const std::string& linkName) {
    // Any existing entry of that name counts, a folder included.
    return GetFileAttributesA(LinkFile(folder, linkName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void DeleteStartupShortcut(const std::string& folder, const std::string& linkName) {
    DeleteFileA(LinkFile(folder, linkName).c_str());
}

} // namespace tov::win32
