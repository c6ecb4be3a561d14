/*
 * Opens a shell link file through COM and reads back each stored field so tests can compare it
 * with what a link writer was given. ReadLink holds a COM apartment through ComInit for its whole
 * run. Failures to create, query or load are recorded as non-fatal test failures.
 */
#pragma once

#include "win32/os/handles.h"
#include "win32/os/text.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

namespace tov::win32 {

// What a shell link holds, read back through IShellLinkA.
struct LinkFields {
    std::string path, arguments, workingDir, description, iconPath;
    int iconIndex = -1;
    int showCmd = -1;
};

inline LinkFields ReadLink(const std::string& file) {
    ComInit com;
    ComPtr<IShellLinkA> link;
    EXPECT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkA, link.PutVoid())));
    ComPtr<IPersistFile> persist;
    EXPECT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, persist.PutVoid())));
    EXPECT_TRUE(SUCCEEDED(persist->Load(AnsiToWide(file).c_str(), STGM_READ)));
    // One buffer serves every getter. Its first byte is reset between reads, so a getter that
    // writes nothing leaves an empty field rather than the previous one.
    char buf[1024] = {};
    LinkFields f;
    // SLGP_RAWPATH returns the path as stored, with environment strings left unexpanded.
    link->GetPath(buf, sizeof buf, nullptr, SLGP_RAWPATH);
    f.path = buf;
    buf[0] = 0;
    link->GetArguments(buf, sizeof buf);
    f.arguments = buf;
    buf[0] = 0;
    link->GetWorkingDirectory(buf, sizeof buf);
    f.workingDir = buf;
    buf[0] = 0;
    link->GetDescription(buf, sizeof buf);
    f.description = buf;
    buf[0] = 0;
    link->GetIconLocation(buf, sizeof buf, &f.iconIndex);
    f.iconPath = buf;
    link->GetShowCmd(&f.showCmd);
    return f;
}

} // namespace tov::win32
