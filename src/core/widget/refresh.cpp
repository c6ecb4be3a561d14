#include "core/widget/refresh.h"

#include "core/text/error.h"

namespace tov {

namespace {

constexpr char kFollowedRedirect[] = "HTTP/1.0 302";
constexpr std::size_t kFollowedRedirectLength = sizeof(kFollowedRedirect) - 1;

} // namespace

WorkFiles MakeWorkFiles(const std::string& installDir, const std::string& instanceId) {
    const std::string stem = installDir + "\\" + instanceId;
    return WorkFiles{stem + ".bmp", stem + "_.bmp"};
}

void RunRefresh(HttpGetter& http, MemoryStream& downloadBuffer, const RefreshSource& source,
                const RefreshActions& actions) {
    http.Location() = source.ImageUrl;
    http.Referer() = source.PageUrl;

    for (int attempt = 1; attempt <= kMaxRefreshAttempts; ++attempt) {
        downloadBuffer.Clear();
        std::string failure;
        try {
            // Each attempt asks for what the last answer's Location says (at first ImageUrl).
            const std::string url = http.Location();
            http.Get(url, downloadBuffer);
        } catch (const Error& error) {
            failure = error.what();
        }
        // Only this exact status line prefix is followed; an HTTP/1.1 302 is not.
        if (failure.compare(0, kFollowedRedirectLength, kFollowedRedirect) != 0) {
            break;
        }
    }

    const WorkFiles files = MakeWorkFiles(source.InstallDir, source.InstanceId);
    if (http.ResponseCode() == 200) {
        try {
            actions.WriteFile(files.DownloadFile, downloadBuffer.Data(), downloadBuffer.Size());
        } catch (const Error&) {
        }
    }
    try {
        // Whatever the status: a DownloadFile left behind by an earlier run is used too.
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
