#include "core/widget/refresh.h"

#include "core/text/error.h"

#include <functional>
#include <vector>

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

namespace {

// Request lines for one attempt of a refresh; null for none at all.
using LinesFor = std::function<std::vector<HeaderLine>(const std::string& url)>;

// The attempts of one refresh: the first request and the redirects followed. Returns the
// address the last attempt asked.
std::string RunAttempts(HttpGetter& http, MemoryStream& downloadBuffer, const RefreshSource& source,
                        const LinesFor& linesFor) {
    http.Referer() = source.PageUrl;

    std::string url = source.ImageUrl;
    for (int attempt = 1; attempt <= kMaxRefreshAttempts; ++attempt) {
        downloadBuffer.Empty(kKeptDownloadCapacity);
        try {
            if (linesFor) {
                http.GetWith(url, downloadBuffer, linesFor(url));
            } else {
                http.Get(url, downloadBuffer);
            }
            break;
        } catch (const HttpStatusError& error) {
            if (!IsFollowedRedirect(error.Status(), http.HttpsEnabled())) {
                break;
            }
        } catch (const Error&) {
            break;
        }
        if (attempt < kMaxRefreshAttempts) {
            url = http.Location(); // where the redirect points
        }
    }
    return url;
}

struct Shown {
    bool stored = false; // the body went to its work file
    bool loaded = false; // a picture converted and loaded
};

// Steps after the attempts: write a 200's body, convert and load, clean up, fit the window.
Shown ShowTheAnswer(HttpGetter& http, MemoryStream& downloadBuffer, const RefreshSource& source,
                    const RefreshActions& actions) {
    Shown shown;
    const WorkFiles files = MakeWorkFiles(source.InstallDir, source.InstanceId);
    if (http.ResponseCode() == 200) {
        try {
            actions.WriteFile(files.DownloadFile, downloadBuffer.Data(), downloadBuffer.Size());
            shown.stored = true;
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
        shown.loaded = true;
    } catch (const Error&) {
    }
    for (const std::string* path : {&files.ConvertedFile, &files.DownloadFile}) {
        try {
            actions.DeleteFile(*path);
        } catch (const Error&) {
        }
    }
    actions.SizeToPicture();
    return shown;
}

RefreshFailure FailureOfTheGet(GetEnd end) {
    switch (end) {
    case GetEnd::TimedOut:
        return RefreshFailure::NoAnswer;
    case GetEnd::NameNotFound:
        return RefreshFailure::NameNotFound;
    case GetEnd::NotConnected:
        return RefreshFailure::NotConnected;
    case GetEnd::NotAllowed:
        return RefreshFailure::HttpsOff;
    case GetEnd::Answered:
    case GetEnd::Broken:
        break;
    }
    return RefreshFailure::ConnectionBroken;
}

} // namespace

void RunRefresh(HttpGetter& http, MemoryStream& downloadBuffer, const RefreshSource& source,
                const RefreshActions& actions) {
    RunAttempts(http, downloadBuffer, source, nullptr);
    ShowTheAnswer(http, downloadBuffer, source, actions);
}

RefreshOutcome RunFreshRefresh(HttpGetter& http, MemoryStream& downloadBuffer,
                               const RefreshSource& source, const RefreshActions& actions,
                               RefreshTrigger trigger, Validators& validators) {
    auto revalidates = [&](const std::string& url) {
        return trigger == RefreshTrigger::Timed && !validators.Empty() && url == validators.Url;
    };
    const LinesFor linesFor = [&](const std::string& url) {
        std::vector<HeaderLine> lines;
        auto add = [&lines](const char* name, const std::string& value) {
            if (!value.empty()) {
                lines.push_back({name, value});
            }
        };
        if (trigger == RefreshTrigger::Asked) {
            add("Cache-Control", "no-cache");
            add("Pragma", "no-cache"); // what an HTTP/1.0 cache reads
            return lines;
        }
        if (revalidates(url)) {
            add("If-None-Match", validators.ETag);
            add("If-Modified-Since", validators.LastModified);
        }
        add("Cache-Control", "max-age=0");
        return lines;
    };
    const std::string url = RunAttempts(http, downloadBuffer, source, linesFor);

    const AnswerReport& report = http.LastAnswer();
    RefreshOutcome outcome;
    outcome.Status = http.ResponseCode();
    outcome.WaitedSeconds = report.Seconds;
    outcome.RetryAfter = report.RetryAfter.value_or("");
    outcome.Date = report.Date.value_or("");

    if (outcome.Status == 304 && revalidates(url)) {
        downloadBuffer.Empty(kKeptDownloadCapacity);
        if (report.ETag) {
            validators.ETag = *report.ETag;
        }
        if (report.LastModified) {
            validators.LastModified = *report.LastModified;
        }
        outcome.End = RefreshEnd::NotModified;
        return outcome;
    }

    const Shown shown = ShowTheAnswer(http, downloadBuffer, source, actions);
    if (outcome.Status == 200) {
        const bool updated = shown.stored && shown.loaded;
        // A body that did not make a picture must not be confirmed by a later 304.
        validators =
            updated ? Validators{url, report.ETag.value_or(""), report.LastModified.value_or("")}
                    : Validators{};
        outcome.End = updated ? RefreshEnd::Updated : RefreshEnd::Failed;
        outcome.Failure = !shown.stored   ? RefreshFailure::NotStored
                          : !shown.loaded ? RefreshFailure::NotAPicture
                                          : RefreshFailure::None;
    } else {
        outcome.Failure =
            outcome.Status != 0 ? RefreshFailure::Status : FailureOfTheGet(report.End);
    }
    return outcome;
}

} // namespace tov
