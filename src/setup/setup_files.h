#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tov::win32 {

// The system's absolute form of a path (relative parts resolved against the current folder).
std::string FullPath(const std::string& path);

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
std::uint64_t FileSize(const std::string& path);

// The folder part of a path, without the trailing backslash.
std::string ParentFolder(const std::string& path);

// The names of the plain files in a folder (no folders); none when it cannot be listed.
std::vector<std::string> FilesIn(const std::string& folder);
// As FilesIn, for a folder whose files must all be seen: raises tov::Error "Cannot list the
// folder <folder>: <system text>" when it is there but cannot be listed. A missing folder has
// no files.
std::vector<std::string> ListFiles(const std::string& folder);

// Deletes a file; one that stays is told in problems ("Cannot remove <path>: <system text>").
void RemoveFile(const std::string& path, std::vector<std::string>& problems);

// Deletes the widgets' work files in folder, "<id>.bmp" and "<id>_.bmp" for the identities
// IsWorkFileName accepts (widgetIds: those the widgets' shortcuts name); each that stays is
// told in problems. Other files stay.
void RemoveWorkFiles(const std::string& folder, const std::vector<std::string>& widgetIds,
                     std::vector<std::string>& problems);

// Creates the folder and its missing parents; true when it did not exist before. Raises
// "Cannot create the folder ...: <system text>".
bool CreateFolderTree(const std::string& folder);

// Puts a set of files into a folder so that, until Commit has finished, the folder keeps
// its previous files: each new file is first written under a staged name; Commit moves each
// old file aside (a running program's file can be renamed, not overwritten) and the staged
// one into its place, and on any failure puts every old file back. Until Finish, the
// destructor undoes a commit, so a failure later in the installation still leaves the
// previous files in place.
class FileReplacement {
public:
    explicit FileReplacement(std::string folder) : folder_(std::move(folder)) {}
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    // Raise "Cannot write <name> into <folder>: <system text>"; what was staged is removed.
    void StageCopy(const std::string& name, const std::string& source);
    void StageText(const std::string& name, const std::string& content);

    // Raises "Cannot replace <path>: <system text>" after putting everything back.
    void Commit();

    // Keeps the new files and removes the old ones and any leftovers of earlier runs.
    // Returns false when some old file stays because a running program still uses it.
    bool Finish();

private:
    struct Entry {
        std::string name;
        std::string setAside; // empty: there was no old file
        bool placed = false;
    };

    std::string Path(const std::string& name) const;
    void DropStaged() noexcept;
    void Undo() noexcept;

    std::string folder_;
    std::vector<Entry> entries_;
    bool finished_ = false;
};

} // namespace tov::win32
