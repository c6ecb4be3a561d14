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

// Who asked for a refresh: the timer (start-up, the pause's catch-ups and the network's return
// count as timed), or the user (the menu's Refresh, a double click's).
enum class RefreshTrigger { Timed, Asked };

// What the server gave with the shown picture to ask "has it changed?", and the address it
// came from: only that address is asked with them. In memory only.
struct Validators {
    std::string Url;
    std::string ETag;         // as received, strong or weak (W/)
    std::string LastModified; // the date as received
    bool Empty() const { return ETag.empty() && LastModified.empty(); }
    bool operator==(const Validators&) const = default;
};

enum class RefreshEnd { Updated, NotModified, Failed };

// Why a refresh failed, in the terms the user is told.
enum class RefreshFailure {
    None,
    Status,           // the server answered with a status other than 200 (or an unasked 304)
    NoAnswer,         // a time limit passed
    NameNotFound,     // the server's name has no address
    NotConnected,     // the server refused the connection or could not be reached
    ConnectionBroken, // the answer broke off or was not HTTP
    HttpsOff,         // an https address while https is off
    NotAPicture,      // a 200 whose body did not convert or load
    NotStored,        // the body could not be written to its work file
};

struct RefreshOutcome {
    RefreshEnd End = RefreshEnd::Failed;
    RefreshFailure Failure = RefreshFailure::None;
    int Status = 0;         // of the last answer; 0 when none came
    int WaitedSeconds = 0;  // how long the last attempt took (with NoAnswer: the limit)
    std::string RetryAfter; // the last answer's Retry-After, as received; empty without one
    std::string Date;       // the last answer's Date, as received
    bool Succeeded() const { return End != RefreshEnd::Failed; }
    bool operator==(const RefreshOutcome&) const = default;
};

// One refresh that asks for the current picture: timed refreshes revalidate with the shown
// picture's validators and ask caches on the way to check with the server; a refresh the user
// asked for tells every cache to go to the server. A 304 to a revalidation keeps the picture
// as it is: none of the actions run. Validators are taken from each 200 that loaded and from a
// 304 that carries new ones.
RefreshOutcome RunFreshRefresh(HttpGetter& http, MemoryStream& downloadBuffer,
                               const RefreshSource& source, const RefreshActions& actions,
                               RefreshTrigger trigger, Validators& validators);

} // namespace tov
