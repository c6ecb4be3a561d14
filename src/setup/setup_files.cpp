/*
 * Wraps the Win32 file calls the installer needs: path tests, folder listing and creation, removal
 * that collects problems instead of throwing, and FileReplacement, which swaps a set of files in
 * one folder all or nothing. A FileReplacement is used in order: StageCopy or StageText writes
 * each new file under its staged name, Commit moves each existing file to a set-aside name and the
 * staged file into its place, and Finish deletes leftovers and marks the work done. Any failure in
 * Commit, or destruction before Finish, runs Undo. Errors go out as tov::Error carrying the
 * system's message.
 */
#include "setup/setup_files.h"

#include "core/text/error.h"
#include "core/setup/setup_layout.h"
#include "win32/os/files.h"
#include "win32/os/win_error.h"

#include <windows.h>

namespace tov::win32 {

namespace {

// Rename attempts for an old file whose earlier set-aside copy is still in use.
constexpr unsigned kSetAsideAttempts = 20;

// Must run right after the failing call, before any other Win32 call changes the last error.
std::string LastErrorText() {
    return SystemMessage(GetLastError());
}

// Adds the names of the plain files in folder to names, as far as it can list them; returns
// why it could not list them all, or ERROR_SUCCESS. A missing folder has no files.
DWORD ListInto(const std::string& folder, std::vector<std::string>& names) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(JoinPath(folder, "*").c_str(), &data);
    // A folder that is not there counts as empty; any other reason the listing cannot start is
    // returned.
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES ? ERROR_SUCCESS
                                                                             : error;
    }
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            names.push_back(data.cFileName);
        }
    } while (FindNextFileA(find, &data));
    // Read before FindClose; a normal end is ERROR_NO_MORE_FILES, anything else means the listing
    // stopped early, and the names found so far stay in names.
    const DWORD error = GetLastError();
    FindClose(find);
    return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
}

} // namespace

std::string FullPath(const std::string& path) {
    // The first call returns the size with the terminator; the second returns the length without
    // it, so the resize drops the terminator.
    DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        throw Error("Cannot use the path '" + path + "': " + LastErrorText());
    }
    std::string full(size, '\0');
    size = GetFullPathNameA(path.c_str(), size, full.data(), nullptr);
    full.resize(size);
    return full;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    // 0 both for an empty file and for one whose attributes cannot be read.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string ParentFolder(const std::string& path) {
    // Either slash counts: "C:\\Tov\\x" gives "C:\\Tov", "C:\\Tov" gives "C:", and a name without
    // a slash gives empty text.
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    // Listing errors are ignored here; ListFiles is the variant that throws.
    ListInto(folder, names);
    return names;
}

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> names;
    const DWORD error = ListInto(folder, names);
    if (error != ERROR_SUCCESS) {
        throw Error("Cannot list the folder " + folder + ": " + SystemMessage(error));
    }
    return names;
}

void RemoveFile(const std::string& path, std::vector<std::string>& problems) {
    // A file that is already gone is no problem; only a failed delete that leaves the file in
    // place is recorded.
    if (!DeleteFileA(path.c_str()) && FileExists(path)) {
        problems.push_back("Cannot remove " + path + ": " + LastErrorText());
    }
}

void RemoveWorkFiles(const std::string& folder, const std::vector<std::string>& widgetIds,
                     std::vector<std::string>& problems) {
    for (const std::string& name : FilesIn(folder)) {
        if (IsWorkFileName(name, widgetIds)) {
            RemoveFile(JoinPath(folder, name), problems);
        }
    }
}

// Returns true only when it made the folder itself. For "C:\\A\\B" with neither there, it recurses
// to "C:\\A", stops at "C:", and creates "C:\\A" and then "C:\\A\\B".
bool CreateFolderTree(const std::string& folder) {
    if (FolderExists(folder)) {
        return false;
    }
    const std::string parent = ParentFolder(folder);
    // Stops at a drive ("C:") or a share ("\\server\share"), which cannot be created.
    if (!parent.empty() && parent.back() != ':' && parent.size() > 2 && !FolderExists(parent)) {
        CreateFolderTree(parent);
    }
    // An existing entry is accepted here, but it may be a file, which the next check catches.
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw Error("Cannot create the folder " + folder + ": " + LastErrorText());
    }
    if (!FolderExists(folder)) { // a file of that name
        throw Error("Cannot create the folder " + folder + ": a file has that name");
    }
    return true;
}

FileReplacement::~FileReplacement() {
    // Dropped before Finish, for instance by an exception between Commit and Finish, the
    // replacement puts the old files back.
    if (!finished_) {
        Undo();
    }
}

std::string FileReplacement::Path(const std::string& name) const {
    return JoinPath(folder_, name);
}

void FileReplacement::StageCopy(const std::string& name, const std::string& source) {
    // The staged file sits in the target's own folder, so Commit only renames within it. On
    // failure every file staged so far is dropped and the whole replacement is abandoned.
    const std::string staged = Path(StagedName(name));
    DeleteFileA(staged.c_str()); // a leftover of a run that did not finish
    if (!CopyFileA(source.c_str(), staged.c_str(), FALSE)) {
        const std::string why = LastErrorText();
        DeleteFileA(staged.c_str());
        DropStaged();
        throw Error("Cannot write " + name + " into " + folder_ + ": " + why);
    }
    entries_.push_back(Entry{name, std::string(), false});
}

void FileReplacement::StageText(const std::string& name, const std::string& content) {
    const std::string staged = Path(StagedName(name));
    DeleteFileA(staged.c_str());
    try {
        WriteWholeFile(staged, content.data(), content.size());
    } catch (const Error& e) {
        DeleteFileA(staged.c_str());
        DropStaged();
        throw Error("Cannot write " + name + " into " + folder_ + ": " + e.what());
    }
    entries_.push_back(Entry{name, std::string(), false});
}

// Existing targets are moved aside rather than deleted, so a file that a running widget still uses
// can be replaced.
void FileReplacement::Commit() {
    for (Entry& entry : entries_) {
        const std::string target = Path(entry.name);
        if (FileExists(target)) {
            bool moved = false;
            std::string why;
            // Tries set-aside names for attempt 0, 1, and so on, up to 20;
            // MOVEFILE_REPLACE_EXISTING overwrites an older set-aside copy when it is free, and
            // another name is tried only when that copy still exists after the failed move.
            for (unsigned attempt = 0; attempt < kSetAsideAttempts && !moved; ++attempt) {
                const std::string aside = SetAsideName(entry.name, attempt);
                moved = MoveFileExA(target.c_str(), Path(aside).c_str(), MOVEFILE_REPLACE_EXISTING);
                if (moved) {
                    entry.setAside = aside;
                } else {
                    why = LastErrorText();
                    // Only a set-aside copy that is still in use is worth another name.
                    if (!FileExists(Path(aside))) {
                        break;
                    }
                }
            }
            if (!moved) {
                // Restores every entry handled so far, this one included, before the error goes
                // out.
                Undo();
                throw Error("Cannot replace " + target + ": " + why);
            }
        }
        // No replace flag: the target was just moved aside, so its name is free.
        if (!MoveFileExA(Path(StagedName(entry.name)).c_str(), target.c_str(), 0)) {
            const std::string why = LastErrorText();
            Undo();
            throw Error("Cannot replace " + target + ": " + why);
        }
        entry.placed = true;
    }
}

bool FileReplacement::Finish() {
    // Set first, so the destructor never undoes a committed replacement even when leftovers cannot
    // be deleted.
    finished_ = true;
    bool allGone = true;
    for (const std::string& name : FilesIn(folder_)) {
        // Leftovers include set-aside copies from earlier runs; one that stays makes the result
        // false.
        if (IsLeftoverName(name) && !DeleteFileA(Path(name).c_str())) {
            allGone = false; // a widget still runs from its old copy
        }
    }
    return allGone;
}

void FileReplacement::DropStaged() noexcept {
    for (const Entry& entry : entries_) {
        DeleteFileA(Path(StagedName(entry.name)).c_str());
    }
    // Clearing the entries makes a later Undo or destructor do nothing more.
    entries_.clear();
}

void FileReplacement::Undo() noexcept {
    // Goes in reverse, deletes placed files and moves set-aside copies back; failures are ignored,
    // and the cleared fields make a second call harmless.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        const std::string target = Path(it->name);
        if (it->placed) {
            DeleteFileA(target.c_str());
        }
        if (!it->setAside.empty()) {
            MoveFileExA(Path(it->setAside).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        it->placed = false;
        it->setAside.clear();
    }
    DropStaged();
}

} // namespace tov::win32
