/*
 * Creates and removes the test folder with the ANSI Win32 file calls. The constructor clears
 * whatever a run with the same process id left there, then creates the folder afresh, and the
 * destructor removes the whole tree again.
 */
#include "support/temp_folder.h"

#include <windows.h>

#include <stdexcept>

namespace tov::test {

namespace {

// Goes depth first because RemoveDirectoryA removes only an empty folder, so every file and
// subfolder must be gone before the final call.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string path = folder + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                // DeleteFileA refuses read-only files, so their attributes are cleared first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
}

} // namespace

TempFolder::TempFolder(const std::string& name) {
    char temp[MAX_PATH + 1] = {};
    // A result of sizeof temp or more is the size the path would need, so it did not fit; zero
    // means the call failed.
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) {
        throw std::runtime_error("no temporary folder");
    }
    path_ = std::string(temp) + name + "-" + std::to_string(GetCurrentProcessId());
    RemoveTree(path_); // left by a run that did not end
    if (!CreateDirectoryA(path_.c_str(), nullptr)) {
        throw std::runtime_error("cannot make the folder " + path_);
    }
}

TempFolder::~TempFolder() {
    RemoveTree(path_);
}

} // namespace tov::test
