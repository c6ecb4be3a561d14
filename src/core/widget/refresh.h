#pragma once

#include "core/http/getter.h"
#include "core/http/memory_stream.h"

#include <cstddef>
#include <functional>
#include <string>

namespace tov {

// Attempts of one refresh: the first request and up to ten redirects.
constexpr int kMaxRefreshAttempts = 11;

// The download buffer keeps up to this much memory from one refresh to the next, so that a
// picture of the usual size writes no fresh pages; a larger body's memory is given back.
constexpr std::size_t kKeptDownloadCapacity = std::size_t{16} << 20;

// The widget's texts that one refresh reads.
struct RefreshSource {
    std::string ImageUrl;
    std::string PageUrl;
    std::string InstallDir; // without a trailing backslash
    std::string InstanceId;
};

struct WorkFiles {
    std::string DownloadFile;  // the answer's body, as it came
    std::string ConvertedFile; // the bitmap made from it
};

WorkFiles MakeWorkFiles(const std::string& installDir, const std::string& instanceId);

// What a refresh does outside itself. Each may fail with a tov::Error, which the refresh
// catches step by step; any other exception leaves the refresh.
struct RefreshActions {
    // Creates or replaces the file with exactly these bytes.
    std::function<void(const std::string& path, const char* data, std::size_t size)> WriteFile;
    // The conversion library: a bitmap file at convertedPath made from downloadPath. Raises
    // when the library reports a failure.
    std::function<void(const std::string& convertedPath, const std::string& downloadPath)> Convert;
    // Loads the bitmap file as the new picture; on failure the old picture stays.
    std::function<void(const std::string& path)> LoadPicture;
    // Deletes the file; a missing file is no error, one that stays raises.
    std::function<void(const std::string& path)> DeleteFile;
    // Sizes the picture control and then the window to the picture.
    std::function<void()> SizeToPicture;
};

// One refresh of the picture (what the refresh timer does at every tick). The buffer is empty
// before every attempt and after the refresh, holding at most kKeptDownloadCapacity.
void RunRefresh(HttpGetter& http, MemoryStream& downloadBuffer, const RefreshSource& source,
                const RefreshActions& actions);

} // namespace tov
