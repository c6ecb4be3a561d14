// The refresh path of the widget, phase by phase, against the decode alone of the same file by
// the same decoder (WIC) in the same process, and against the whole refresh as a Windows
// program would most simply do it.
//
//   tov_bench_refresh URL LOCALFILE WORKDIR RUNS [FIT_WIDTH FIT_HEIGHT]
//
// URL serves the picture (from loopback, http or https: https as with the widget's switch on),
// LOCALFILE holds the same bytes for the decode alone, WORKDIR takes the work files. Each run is
// one RunRefresh over the real HTTP client, the real MclQuickConvert and the real bitmap loader,
// into a window of our own that is sized and painted as the widget's is and keeps its buffer and
// spare bitmap between runs as the widget does; then one decode alone and one simple refresh.
// The first run is the process's first refresh, reported apart; the medians are of the runs
// after it. With FIT_WIDTH x FIT_HEIGHT the refresh fits the picture to that work area as the
// widget does with its fit switch on (a "scale" phase), and each run also times the scaling
// alone: the scaler on the same loaded pixels into a bitmap it has already written. Prints one
// JSON object.
//
//   tov_bench_refresh --not-modified URL WORKDIR RUNS
//
// URL answers 304 to the validators it gave with its picture. Each run times, by turns, a timed
// refresh with the fresh switch on that the server answers 304 (with the widget's bookkeeping
// after it), the same conditional GET by the same client alone, and today's whole refresh of
// the same picture (200, write, convert, load, size, paint). The first run (the 200 that gives
// the validators) is not counted.

// Windows first: its DeleteFile macro must rename RefreshActions::DeleteFile here as it does
// in the widget.
#include <windows.h>
#include <wincodec.h>

#include "bench_util.h"

#include "core/text/error.h"
#include "core/http/http_client.h"
#include "core/http/memory_stream.h"
#include "core/http/url.h"
#include "core/image/zoom.h"
#include "core/widget/freshness.h"
#include "core/widget/refresh.h"
#include "win32/os/bitmap_file.h"
#include "win32/ui/controls.h"
#include "win32/ui/picture_presenter.h"
#include "win32/os/files.h"
#include "win32/os/handles.h"
#include "win32/os/local_time.h"
#include "win32/os/mcl_def.h"
#include "win32/os/scaled_picture.h"
#include "win32/os/text.h"
#include "win32/os/win_error.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tov;
using namespace tov::win32;

using tov::bench::NowMs;

void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        throw Error(std::string(what) + " failed");
    }
}

ComPtr<IWICImagingFactory> MakeWicFactory() {
    ComPtr<IWICImagingFactory> factory;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, factory.PutVoid()),
          "CoCreateInstance(WICImagingFactory)");
    return factory;
}

// What the converter's decoder must do at the least: the first frame's pixels in the frame's
// own format. With COM set up and torn down around it, as the converter does per call.
std::size_t DecodeAlone(const std::string& path, bool toBgra) {
    ComInit com;
    ComPtr<IWICImagingFactory> factory = MakeWicFactory();
    ComPtr<IWICBitmapDecoder> decoder;
    const std::wstring wide = AnsiToWide(path);
    Check(factory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ,
                                             WICDecodeMetadataCacheOnDemand, decoder.Put()),
          "CreateDecoderFromFilename");
    ComPtr<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, frame.Put()), "GetFrame");
    UINT width = 0;
    UINT height = 0;
    Check(frame->GetSize(&width, &height), "GetSize");

    UINT bitsPerPixel = 32;
    ComPtr<IWICFormatConverter> converter;
    IWICBitmapSource* source = frame.Get();
    if (toBgra) {
        Check(factory->CreateFormatConverter(converter.Put()), "CreateFormatConverter");
        Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                    WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom),
              "converter Initialize");
        source = converter.Get();
    } else {
        WICPixelFormatGUID format;
        Check(frame->GetPixelFormat(&format), "GetPixelFormat");
        ComPtr<IWICComponentInfo> info;
        Check(factory->CreateComponentInfo(format, info.Put()), "CreateComponentInfo");
        ComPtr<IWICPixelFormatInfo> formatInfo;
        Check(info->QueryInterface(IID_IWICPixelFormatInfo, formatInfo.PutVoid()),
              "IWICPixelFormatInfo");
        Check(formatInfo->GetBitsPerPixel(&bitsPerPixel), "GetBitsPerPixel");
    }
    const std::size_t stride = (std::size_t{width} * bitsPerPixel + 31) / 32 * 4;
    std::vector<BYTE> pixels(stride * height);
    Check(source->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(pixels.size()),
                             pixels.data()),
          "CopyPixels");
    return std::size_t{width} * height;
}

// The whole refresh as a Windows program would most simply write it: the body fetched into
// memory, WIC decoding it from there straight into a new DIB section, no files.
Picture SimpleRefresh(const std::string& url, bool https) {
    HttpClient client;
    client.HttpsEnabled() = https;
    MemoryStream body;
    client.Get(url, body);
    ComInit com;
    ComPtr<IWICImagingFactory> factory = MakeWicFactory();
    ComPtr<IWICStream> stream;
    Check(factory->CreateStream(stream.Put()), "CreateStream");
    Check(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(body.Data())),
                                       static_cast<DWORD>(body.Size())),
          "InitializeFromMemory");
    ComPtr<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                           decoder.Put()),
          "CreateDecoderFromStream");
    ComPtr<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, frame.Put()), "GetFrame");
    ComPtr<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(converter.Put()), "CreateFormatConverter");
    Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom),
          "converter Initialize");
    UINT width = 0;
    UINT height = 0;
    Check(converter->GetSize(&width, &height), "GetSize");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height); // top-down, as WIC hands out rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) {
        throw Error("CreateDIBSection failed");
    }
    Check(converter->CopyPixels(nullptr, width * 4, width * 4 * height, static_cast<BYTE*>(bits)),
          "CopyPixels");
    GdiFlush();
    return Picture(std::move(bitmap), static_cast<int>(width), static_cast<int>(height));
}

// What this machine charges for the first write to fresh memory of the bitmap's size: on
// machines with costly page faults it is a large part of every phase that makes a new buffer.
double FirstTouchMs(std::size_t size) {
    const double start = NowMs();
    void* memory = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (memory == nullptr) {
        ThrowLastError();
    }
    std::memset(memory, 0x5A, size);
    const double took = NowMs() - start;
    VirtualFree(memory, 0, MEM_RELEASE);
    return took;
}

// The widget window's picture part: a borderless window that shows a PictureBox at its own size.
class PictureWindow {
public:
    PictureWindow() {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &PictureWindow::WndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TovBenchPicture";
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        RegisterClassExA(&wc);
        handle_ = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, "bench",
                                  WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 80, 32,
                                  nullptr, nullptr, wc.hInstance, this);
        if (!handle_) {
            ThrowLastError();
        }
        ShowWindow(handle_, SW_SHOWNOACTIVATE);
        Pump();
    }
    ~PictureWindow() { DestroyWindow(handle_); }
    PictureWindow(const PictureWindow&) = delete;
    PictureWindow& operator=(const PictureWindow&) = delete;

    PictureBox picture;

    // The widget's fit: the loaded picture scaled to the area into the previous scaled copy.
    void FitTo(PixelSize area) {
        const Picture& loaded = picture.GetPicture();
        const PixelSize size{loaded.Width(), loaded.Height()};
        ShowScaled(picture, ScaledSize(size, ShownScale(size, std::nullopt, true, area)));
    }

    void SizeToPicture() {
        picture.Width = picture.Shown().Width();
        picture.Height = picture.Shown().Height();
        SetWindowPos(handle_, nullptr, 0, 0, picture.Width, picture.Height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        InvalidateRect(handle_, nullptr, TRUE);
    }
    // The paint that the message loop would do next.
    void PaintNow() {
        UpdateWindow(handle_);
        GdiFlush();
    }
    // Handles what piled up (the X server's answers among them) outside the timed parts.
    void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
    }

private:
    static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
        if (msg == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
            SetWindowLongPtrA(wnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<PictureWindow*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
        if (msg == WM_PAINT && self) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(wnd, &ps);
            self->picture.Paint(dc);
            EndPaint(wnd, &ps);
            return 0;
        }
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }

    HWND handle_ = nullptr;
};

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

const char* const kPhaseNames[] = {"fetch",       "write",  "convert", "load",       "delete",
                                   "scale",       "size",   "paint",   "total",      "decode",
                                   "decode_bgra", "simple", "touch",   "scale_alone"};

// The 304 refresh against the fetch alone and against today's whole refresh; see the head.
int RunNotModified(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tov_bench_refresh --not-modified URL WORKDIR RUNS\n");
        return 2;
    }
    const std::string url = argv[2];
    const RefreshSource source{url, "http://127.0.0.1/page.html", argv[3], "4243"};
    const int runs = std::max(1, std::atoi(argv[4]));
    constexpr std::uint64_t kPeriodMs = 60000;

    PictureWindow window;
    HttpClient client; // one for all three, on its kept connection as the widget's
    MemoryStream downloadBuffer;
    Picture spare;
    Validators validators;
    TryGate tryGate(kPeriodMs, [](std::uint32_t bound) { return bound / 2; });
    PictureTrust trust;
    std::string hint;
    std::size_t bodyBytes = 0;
    int steps = 0; // the whole refresh's steps run

    RefreshActions actions;
    actions.WriteFile = [&](const std::string& path, const char* data, std::size_t size) {
        ++steps;
        WriteWholeFile(path, data, size);
        bodyBytes = size;
    };
    actions.Convert = [&](const std::string& convertedPath, const std::string& downloadPath) {
        ++steps;
        ConvertPicture(convertedPath, downloadPath);
    };
    actions.LoadPicture = [&](const std::string& path) {
        ++steps;
        LoadBitmapFileInto(window.picture, spare, path);
    };
    actions.DeleteFile = [&](const std::string& path) {
        ++steps;
        DeleteFileA(path.c_str());
    };
    actions.SizeToPicture = [&] {
        ++steps;
        window.SizeToPicture();
    };

    // A timed refresh with the switch on, and what the widget does after it.
    auto freshRefresh = [&] {
        const std::uint64_t startedAt = GetTickCount64();
        const RefreshOutcome outcome = RunFreshRefresh(client, downloadBuffer, source, actions,
                                                       RefreshTrigger::Timed, validators);
        const std::uint64_t now = GetTickCount64();
        tryGate.Tried(outcome, startedAt, now, static_cast<std::int64_t>(std::time(nullptr)));
        trust.Refreshed(outcome, now);
        // The widget sets this text on its hint only when it changed.
        const std::string shown =
            HintWithLine(url, trust.HintLine(now, TickTimeText(trust.ConfirmedAt())));
        if (shown != hint) {
            hint = shown;
        }
        return outcome;
    };

    // The validators and the picture: a 200, as a widget's first refresh.
    if (freshRefresh().End != RefreshEnd::Updated || validators.Empty()) {
        throw Error("the first refresh of " + url + " gave no picture with validators");
    }
    window.PaintNow();
    const int width = window.picture.GetPicture().Width();
    const int height = window.picture.GetPicture().Height();

    // The conditional GET alone, with the lines the refresh sends.
    const std::vector<HeaderLine> lines = {{"If-None-Match", validators.ETag},
                                           {"If-Modified-Since", validators.LastModified},
                                           {"Cache-Control", "max-age=0"}};
    auto fetchAlone = [&] {
        downloadBuffer.Empty(kKeptDownloadCapacity);
        try {
            client.GetWith(url, downloadBuffer, lines);
        } catch (const HttpStatusError&) {
        }
        downloadBuffer.Empty(kKeptDownloadCapacity);
        if (client.ResponseCode() != 304) {
            throw Error("the fetch alone was not answered 304");
        }
    };

    // A 304 costs a round trip: several pairs a run, so that the medians hold under load.
    constexpr int kPairs = 10;
    std::map<std::string, std::vector<double>> samples;
    for (int run = 0; run <= runs; ++run) {
        // The first run's are the warm-up: the connection and the code paths taken first.
        auto record = [&](const char* name, double since) {
            if (run > 0) {
                samples[name].push_back(NowMs() - since);
            }
        };
        window.Pump();
        // The two alternate; which comes first after the whole refresh changes run by run.
        for (int turn = 0; turn < 2 * kPairs; ++turn) {
            const double t = NowMs();
            if ((turn % 2 == 0) == (run % 2 == 0)) {
                steps = 0;
                if (freshRefresh().End != RefreshEnd::NotModified || steps != 0) {
                    throw Error("the refresh was not kept as a 304");
                }
                record("not_modified", t);
            } else {
                fetchAlone();
                record("fetch", t);
            }
        }
        window.Pump();
        const double t = NowMs();
        RunRefresh(client, downloadBuffer, source, actions);
        window.PaintNow();
        record("whole", t);
        if (window.picture.GetPicture().Empty() || client.ResponseCode() != 200) {
            throw Error("the whole refresh loaded no picture from " + url);
        }
    }

    std::printf("{\"width\": %d, \"height\": %d, \"body_bytes\": %zu, \"runs\": %d, "
                "\"pairs\": %d",
                width, height, bodyBytes, runs, kPairs);
    for (const auto& [name, values] : samples) {
        std::printf(", \"%s\": %.3f, \"%s_min\": %.3f", name.c_str(), Median(values), name.c_str(),
                    *std::min_element(values.begin(), values.end()));
    }
    std::printf("}\n");
    return 0;
}

int Run(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--not-modified") == 0) {
        return RunNotModified(argc, argv);
    }
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: tov_bench_refresh URL LOCALFILE WORKDIR RUNS [FIT_W FIT_H]\n");
        return 2;
    }
    const bool fit = argc == 7;
    const PixelSize area = fit ? PixelSize{std::atoi(argv[5]), std::atoi(argv[6])} : PixelSize{};
    Picture scaledAlone; // the scaling alone's target, kept between runs
    const std::string url = argv[1];
    const std::string localFile = argv[2];
    const RefreshSource source{url, "http://127.0.0.1/page.html", argv[3], "4242"};
    const int runs = std::max(1, std::atoi(argv[4]));

    PictureWindow window;
    PictureWindow simpleWindow;
    HttpClient client; // one for the process, kept between refreshes as the widget keeps it
    const bool https = ParseUrl(url).IsHttps();
    client.HttpsEnabled() = https;
    MemoryStream downloadBuffer;
    Picture spare;
    std::map<std::string, double> first;

    std::map<std::string, std::vector<double>> samples;
    int loadedWidth = 0;
    int loadedHeight = 0;
    std::size_t bodyBytes = 0;
    std::size_t decodedPixels = 0;

    for (int run = 0; run <= runs; ++run) {
        const bool counted = run > 0; // the first run loads the DLLs, as a widget's first does
        window.Pump();

        std::map<std::string, double> phase;
        double mark = NowMs();
        const double start = mark;
        bool fetched = false;
        auto endFetch = [&] {
            if (!fetched) {
                const double now = NowMs();
                phase["fetch"] = now - start;
                mark = now;
                fetched = true;
            }
        };
        auto lap = [&](const char* name) {
            const double now = NowMs();
            phase[name] += now - mark;
            mark = now;
        };

        RefreshActions actions;
        actions.WriteFile = [&](const std::string& path, const char* data, std::size_t size) {
            endFetch();
            WriteWholeFile(path, data, size);
            bodyBytes = size;
            lap("write");
        };
        actions.Convert = [&](const std::string& convertedPath, const std::string& downloadPath) {
            endFetch();
            ConvertPicture(convertedPath, downloadPath);
            lap("convert");
        };
        actions.LoadPicture = [&](const std::string& path) {
            LoadBitmapFileInto(window.picture, spare, path);
            lap("load");
        };
        actions.DeleteFile = [&](const std::string& path) {
            endFetch();
            DeleteFileA(path.c_str());
            lap("delete");
        };
        actions.SizeToPicture = [&] {
            if (fit) {
                window.FitTo(area);
                lap("scale");
            }
            window.SizeToPicture();
            lap("size");
        };
        RunRefresh(client, downloadBuffer, source, actions);
        window.PaintNow();
        lap("paint");
        phase["total"] = NowMs() - start;
        if (fit) {
            // The scaler alone on the pixels just loaded, into the bitmap it wrote last run.
            const Picture& loaded = window.picture.GetPicture();
            const Picture& shown = window.picture.Shown();
            double t = NowMs();
            scaledAlone = ScalePicture(loaded, shown.Width(), shown.Height(), scaledAlone);
            phase["scale_alone"] = NowMs() - t;
            phase["shown_width"] = shown.Width();
            phase["shown_height"] = shown.Height();
        }
        loadedWidth = window.picture.GetPicture().Width();
        loadedHeight = window.picture.GetPicture().Height();
        if (window.picture.GetPicture().Empty()) {
            throw Error("the refresh loaded no picture from " + url);
        }
        window.Pump();

        double t = NowMs();
        decodedPixels = DecodeAlone(localFile, false);
        phase["decode"] = NowMs() - t;
        t = NowMs();
        DecodeAlone(localFile, true);
        phase["decode_bgra"] = NowMs() - t;
        simpleWindow.Pump();
        t = NowMs();
        simpleWindow.picture.SetPicture(SimpleRefresh(url, https));
        simpleWindow.SizeToPicture();
        simpleWindow.PaintNow();
        phase["simple"] = NowMs() - t;
        simpleWindow.Pump();
        phase["touch"] = FirstTouchMs(std::size_t{(loadedWidth * 3u + 3) & ~3u} * loadedHeight);

        if (counted) {
            for (const char* name : kPhaseNames) {
                samples[name].push_back(phase[name]);
            }
        } else {
            first = phase;
        }
    }
    if (decodedPixels != static_cast<std::size_t>(loadedWidth) * loadedHeight) {
        throw Error("the decode alone and the refresh disagree on the picture's size");
    }

    std::printf("{\"width\": %d, \"height\": %d, \"body_bytes\": %zu, \"runs\": %d", loadedWidth,
                loadedHeight, bodyBytes, runs);
    for (const char* name : kPhaseNames) {
        std::printf(", \"%s\": %.3f", name, Median(samples[name]));
    }
    std::printf(", \"shown_width\": %.0f, \"shown_height\": %.0f", first["shown_width"],
                first["shown_height"]);
    std::printf(", \"first_total\": %.3f, \"first_simple\": %.3f", first["total"], first["simple"]);
    std::printf(", \"total_min\": %.3f, \"decode_min\": %.3f}\n",
                *std::min_element(samples["total"].begin(), samples["total"].end()),
                *std::min_element(samples["decode"].begin(), samples["decode"].end()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return tov::bench::RunMain("tov_bench_refresh", Run, argc, argv);
}
