#include "core/widget/refresh.h"

#include "core/text/error.h"

namespace tov {

namespace {

// Without https only "HTTP/1.0 302" is followed: an HTTP/1.1 302, a 301, 303 or 307 ends the
// attempts. With it, the redirects servers send today (mostly to the https form) are followed,
// whatever the version.
bool IsFollowedRedirect(const HttpStatus& status, bool httpsEnabled) {
    if (!httpsEnabled) {
        return status.Version == "HTTP/1.0" && status.Code == 302;
    }
    switch (status.Code) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

} // namespace

WorkFiles MakeWorkFiles(const std::string& installDir, const std::string& instanceId) {
    const std::string stem = installDir + "\\" + instanceId;
    return WorkFiles{stem + ".bmp", stem + "_.bmp"};
}

void RunRefresh(HttpGetter& http, MemoryStream& downloadBuffer, const RefreshSource& source,
                const RefreshActions& actions) {
    http.Referer() = source.PageUrl;

    std::string url = source.ImageUrl;
    for (int attempt = 1; attempt <= kMaxRefreshAttempts; ++attempt) {
        downloadBuffer.Empty(kKeptDownloadCapacity);
        try {
            http.Get(url, downloadBuffer);
            break;
        } catch (const HttpStatusError& error) {
            if (!IsFollowedRedirect(error.Status(), http.HttpsEnabled())) {
                break;
            }
        } catch (const Error&) {
            break;
        }
        url = http.Location(); // where the redirect points
    }

    const WorkFiles files = MakeWorkFiles(source.InstallDir, source.InstanceId);
    if (http.ResponseCode() == 200) {
        try {
            actions.WriteFile(files.DownloadFile, downloadBuffer.Data(), downloadBuffer.Size());
        } catch (const Error&) {
        }
    }
    // The body is in its file now; only its memory may stay for the next refresh.
    downloadBuffer.Empty(kKeptDownloadCapacity);
    try {
        // Whatever the status: a DownloadFile left behind by an earlier run is used too.
        // The load must see only what this conversion wrote: an earlier ConvertedFile that
        // cannot be removed (read-only, held open) would otherwise show as new.
        actions.DeleteFile(files.ConvertedFile);
        actions.Convert(files.ConvertedFile, files.DownloadFile);
        actions.LoadPicture(files.ConvertedFile);
    } catch (const Error&) {
    }
    for (const std::string* path : {&files.ConvertedFile, &files.DownloadFile}) {
        try {
            actions.DeleteFile(*path);
        } catch (const Error&) {
        }
    }
    actions.SizeToPicture();
}

} // namespace tov
