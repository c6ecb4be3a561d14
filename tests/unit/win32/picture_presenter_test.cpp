/*
 * Tests PicturePresenter against a hidden window and a fake owner. The owner supplies the work
 * area and records the size the presenter reports as shown. Each GIF is built in memory and
 * written to a temporary download file. ConvertPicture turns it into a bitmap file, which goes
 * through Loaded and SizeToPicture, and then optionally ReadFrames, in that order, as a refresh
 * does. The tests cover how zoom and fit interact, what turning animation or transparency off
 * leaves behind, where frames are painted, and the mark drawn while the picture is stale, checking
 * paint results by reading back memory bitmaps.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gif_files.h"
#include "win32/os/handles.h"
#include "win32/os/mcl_def.h"
#include "win32/ui/picture_presenter.h"
#include "support/temp_folder.h"

namespace tov::win32 {
namespace {

// Timer id given to the presenter. Tests advance frames by calling OnFrameTimer themselves.
constexpr UINT_PTR kFrameTimer = 7;

// A plain popup window for the presenter to show in; it stays hidden, so nothing paints by
// itself and the timer's messages are never dispatched.
class TestWindow {
public:
    // A second TestWindow's RegisterClassExA fails because the class already exists. The result is
    // ignored and CreateWindowExA uses the class registered first.
    TestWindow() {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TovPresenterTest";
        RegisterClassExA(&wc);
        handle_ = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "", WS_POPUP, 0, 0, 10, 10,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~TestWindow() { DestroyWindow(handle_); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND Handle() const { return handle_; }
    // Reads the extended style live, so it reflects whatever the presenter last set or cleared on
    // the window.
    bool Layered() const { return (GetWindowLongPtrA(handle_, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }

private:
    HWND handle_ = nullptr;
};

// Area stands in for the work area that fit shrinks into. Shown stays empty until the presenter
// reports a size, so a test can tell no report apart from any size.
class FakeOwner : public PresenterWindow {
public:
    PixelSize Area{1000, 1000};
    std::optional<PixelSize> Shown;
    PixelSize WorkArea() const override { return Area; }
    void TakeShownSize(PixelSize shown) override { Shown = shown; }
};

// Two frames, red then green, playing forever; with alpha, the first pixel of each is clear.
std::string Animation(int width, int height, bool alpha = false) {
    // The sizes are narrowed to 16 bits for the GIF header, and the tests pass only small values.
    const auto w = static_cast<std::uint16_t>(width);
    const auto h = static_cast<std::uint16_t>(height);
    std::vector<GifFrame> frames = {Solid(w, h, '1', 10), Solid(w, h, '2', 10)};
    for (GifFrame& frame : frames) {
        if (alpha) {
            frame.Indices[0] = '0';
            frame.Transparent = 0;
        }
    }
    return Gif(w, h, frames, NetscapeLoop(0));
}

// One frame, with index 0 transparent in its first pixel.
std::string StillWithAlpha(int width, int height) {
    const auto w = static_cast<std::uint16_t>(width);
    const auto h = static_cast<std::uint16_t>(height);
    GifFrame frame = Solid(w, h, '1', 0);
    frame.Indices[0] = '0';
    frame.Transparent = 0;
    return Gif(w, h, {frame});
}

// Members are built in declaration order, so the folder, window and owner exist before the
// presenter is given the window handle and the owner. They are destroyed in reverse, so the
// presenter goes first.
class PicturePresenterTest : public ::testing::Test {
protected:
    // What a refresh does: the download converted and loaded, then sized; its frames read
    // after, as the widget reads them after the first paint.
    void Refresh(const std::string& bytes, bool readFrames = true) {
        const std::string download = dir_.File("download");
        const std::string converted = dir_.File("converted.bmp");
        {
            // The inner scope closes the stream, flushing the bytes before ConvertPicture opens
            // the file.
            std::ofstream out(download, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        // An ASSERT failing inside this void helper returns only from Refresh, and the calling
        // test goes on.
        ASSERT_EQ(ConvertPicture(converted, download), kMclOk);
        presenter_.Loaded(converted);
        presenter_.SizeToPicture();
        // Without ReadFrames only the converted still picture is present. The fit and mark tests
        // use this so that no frames take part.
        if (readFrames) {
            presenter_.ReadFrames(download);
        }
    }
    // A size of -1 by -1 stands for no report, which no real picture can have.
    PixelSize Shown() const { return owner_.Shown.value_or(PixelSize{-1, -1}); }

    test::TempFolder dir_{"tov-presenter"};
    TestWindow window_;
    FakeOwner owner_;
    PicturePresenter presenter_{window_.Handle(), kFrameTimer, owner_};
};

// With no refresh the presenter shows its placeholder. Neither a kept zoom of 200, nor fit to a 10
// by 10 area, nor a notch changes its size, and it stays wider than that area.
TEST_F(PicturePresenterTest, ThePlaceholderIsNeverScaled) {
    presenter_.SetKeptZoom(200);
    owner_.Area = {10, 10};
    presenter_.SetFit(true);
    presenter_.SizeToPicture();
    const PixelSize placeholder = Shown();

    EXPECT_EQ(presenter_.ZoomByNotches(1), std::nullopt);
    presenter_.SetFit(false);
    presenter_.SizeToPicture();
    EXPECT_EQ(Shown(), placeholder);
    EXPECT_GT(placeholder.Width, 10);
}

TEST_F(PicturePresenterTest, ZoomScalesThePlayingFramesAndKeepsThem) {
    presenter_.SetAnimate(true);
    Refresh(Animation(20, 10));
    ASSERT_TRUE(presenter_.FramesActive());
    EXPECT_EQ(Shown(), (PixelSize{20, 10}));

    // Two notches from 100 land on 125, so 20 by 10 becomes 25 by 12.5, shown as 13. The frames
    // stay active, and the zoom is kept.
    EXPECT_EQ(presenter_.ZoomByNotches(2), 125);
    EXPECT_EQ(Shown(), (PixelSize{25, 13}));
    EXPECT_TRUE(presenter_.FramesActive());
    EXPECT_EQ(presenter_.KeptZoom(), 125);
}

TEST_F(PicturePresenterTest, AKeptZoomScalesTheFramesWhenTheyArrive) {
    presenter_.SetKeptZoom(200);
    presenter_.SetAnimate(true);
    Refresh(Animation(20, 10));
    EXPECT_TRUE(presenter_.FramesActive());
    // A zoom kept before loading applies as the frames arrive: 20 by 10 at 200 shows as 40 by 20.
    EXPECT_EQ(Shown(), (PixelSize{40, 20}));
}

TEST_F(PicturePresenterTest, ANotchFromAFittedScaleGoesToTheNextStepAndFitNoLongerRules) {
    owner_.Area = {10, 10};
    presenter_.SetFit(true);
    Refresh(Animation(40, 20), false);
    // Width limits the fit: 40 into 10 is a quarter, and the height of 20 becomes 5.
    EXPECT_EQ(Shown(), (PixelSize{10, 5})); // a quarter

    EXPECT_EQ(presenter_.ZoomByNotches(-1), std::nullopt); // nothing below the first step
    EXPECT_EQ(presenter_.ZoomByNotches(1), 33);
    // Zoom 33 turns 40 by 20 into 13.2 by 6.6, shown as 13 by 7. Turning fit off next keeps that
    // size, because the notch has already taken over.
    EXPECT_EQ(Shown(), (PixelSize{13, 7}));
    presenter_.SetFit(false);
    EXPECT_EQ(Shown(), (PixelSize{13, 7}));
}

// Fit shrinks 40 by 20 into the 10 by 10 area while no zoom is kept. After SetKeptZoom(50),
// switching fit on reports no size at all.
TEST_F(PicturePresenterTest, FitSwitchedOnFitsWithoutAKeptZoomOnly) {
    owner_.Area = {10, 10};
    Refresh(Animation(40, 20), false);
    EXPECT_EQ(Shown(), (PixelSize{40, 20}));
    presenter_.SetFit(true);
    EXPECT_EQ(Shown(), (PixelSize{10, 5}));
    presenter_.SetFit(false);
    presenter_.SetKeptZoom(50);
    // Cleared so that any report from the next SetFit would show.
    owner_.Shown.reset();
    presenter_.SetFit(true);
    EXPECT_EQ(owner_.Shown, std::nullopt);
}

// A switch turned off while frames show: what each combination leaves.
TEST_F(PicturePresenterTest, SwitchesTurnedOffUnderTheFrames) {
    enum Off { animate, transparent };
    struct Case {
        const char* name;
        bool animateOn;
        bool transparentOn;
        bool still; // one frame with alpha rather than an animation
        std::vector<Off> off;
        bool framesLeft;
        bool layeredLeft;
    };
    const Case cases[] = {
        {"an animation with alpha stops on its first frame, still layered",
         true,
         true,
         false,
         {animate},
         true,
         true},
        {"an animation with alpha plays on flattened",
         true,
         true,
         false,
         {transparent},
         true,
         false},
        {"the stopped first frame stays when its alpha goes too",
         true,
         true,
         false,
         {animate, transparent},
         true,
         false},
        {"an opaque animation gives way to the converter's picture",
         true,
         false,
         false,
         {animate},
         false,
         false},
        {"a still picture with alpha gives way to the converter's picture",
         false,
         true,
         true,
         {transparent},
         false,
         false},
        {"animate off leaves a still picture's alpha alone",
         true,
         true,
         true,
         {animate},
         true,
         true},
    };
    // Each case gets its own window, owner and presenter, so layering or frames from one case
    // cannot carry into the next. The two files in dir_ are rewritten each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window;
        FakeOwner owner;
        PicturePresenter presenter(window.Handle(), kFrameTimer, owner);
        presenter.SetAnimate(c.animateOn);
        presenter.SetTransparent(c.transparentOn);
        const std::string download = dir_.File("download");
        const std::string converted = dir_.File("converted.bmp");
        {
            // Six by four in either shape, with the first pixel transparent.
            const std::string bytes = c.still ? StillWithAlpha(6, 4) : Animation(6, 4, true);
            std::ofstream out(download, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_EQ(ConvertPicture(converted, download), kMclOk);
        presenter.Loaded(converted);
        presenter.SizeToPicture();
        presenter.ReadFrames(download);
        ASSERT_TRUE(presenter.FramesActive());
        // Before anything is turned off, the window is layered exactly when transparency is on.
        ASSERT_EQ(window.Layered(), c.transparentOn);

        for (const Off off : c.off) {
            // The switches are turned off in the order the case lists them.
            off == animate ? presenter.SetAnimate(false) : presenter.SetTransparent(false);
        }
        EXPECT_EQ(presenter.FramesActive(), c.framesLeft);
        EXPECT_EQ(window.Layered(), c.layeredLeft);
        EXPECT_EQ(presenter.Layered(), c.layeredLeft);
        // Every combination leaves the reported size at the picture's 6 by 4, whether frames or
        // the converted picture remain.
        EXPECT_EQ(owner.Shown, (PixelSize{6, 4}));
    }
}

TEST_F(PicturePresenterTest, ALoadedPictureReplacesTheFrames) {
    presenter_.SetAnimate(true);
    presenter_.SetTransparent(true);
    Refresh(Animation(6, 4, true));
    ASSERT_TRUE(presenter_.FramesActive());
    ASSERT_TRUE(window_.Layered());

    // The second refresh loads an opaque animation without reading its frames. That alone drops
    // the earlier frames and layering, and reports the new 9 by 5 size.
    Refresh(Animation(9, 5), false);
    EXPECT_FALSE(presenter_.FramesActive());
    EXPECT_FALSE(window_.Layered());
    EXPECT_EQ(Shown(), (PixelSize{9, 5}));
}

// The frames are painted where each frame lies on the canvas: a small second frame at an
// offset shows there, over what the first left.
TEST_F(PicturePresenterTest, AFrameShowsAtItsOffset) {
    presenter_.SetAnimate(true);
    // By the expected grid below, this frame lands two pixels wide and one high, at columns 1 and
    // 2 of row 2.
    GifFrame small{1, 2, 2, 1, "33", 10, 1};
    Refresh(Gif(4, 4, {Solid(4, 4, '1', 10), small}, NetscapeLoop(0)));
    ASSERT_TRUE(presenter_.FramesActive());
    // One tick advances to the second frame; nothing else drives the timer here.
    presenter_.OnFrameTimer();

    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    HDC screen = GetDC(nullptr);
    // The bitmap is made compatible with the screen rather than with the fresh memory DC, which
    // would give a monochrome bitmap.
    UniqueBitmap bitmap(CreateCompatibleBitmap(screen, 4, 4));
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(dc.Get(), bitmap.Get());
    presenter_.Paint(dc.Get());
    const COLORREF red = RGB(255, 0, 0);
    const COLORREF blue = RGB(0, 0, 255);
    const COLORREF expected[4][4] = {
        {red, red, red, red}, {red, red, red, red}, {red, blue, blue, red}, {red, red, red, red}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(GetPixel(dc.Get(), x, y), expected[y][x]) << x << "," << y;
        }
    }
    // Puts the DC's original bitmap back before the guards release the DC and the bitmap.
    SelectObject(dc.Get(), old);
}

// What Paint draws, pixel by pixel, on a bitmap of width x height.
std::vector<COLORREF> Painted(const PicturePresenter& presenter, int width, int height) {
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    HDC screen = GetDC(nullptr);
    UniqueBitmap bitmap(CreateCompatibleBitmap(screen, width, height));
    ReleaseDC(nullptr, screen);
    // Declared after the bitmap, so it is destroyed first and deselects the bitmap before the
    // bitmap and the DC are freed.
    const SelectGuard select(dc.Get(), bitmap.Get());
    presenter.Paint(dc.Get());
    std::vector<COLORREF> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(GetPixel(dc.Get(), x, y));
        }
    }
    return pixels;
}

// Integer halves give a point inside any rectangle at least two pixels wide and high.
POINT Centre(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST_F(PicturePresenterTest, TheMarkIsPaintedOverThePictureAndGoesWithoutATrace) {
    Refresh(Gif(60, 40, {Solid(60, 40, '1', 0)}), false);
    // A single red frame, 60 by 40, painted before the stale flag is set, to compare against
    // later.
    const std::vector<COLORREF> plain = Painted(presenter_, 60, 40);
    const RECT mark = presenter_.MarkRect();
    ASSERT_FALSE(IsRectEmpty(&mark));
    // A small part of the picture, in its top-right corner.
    EXPECT_LE(mark.bottom - mark.top, 40 / 3);
    // A left edge beyond half of 60 and a top within the first 10 rows place the mark in the
    // top-right corner.
    EXPECT_GT(mark.left, 30);
    EXPECT_LT(mark.top, 10);
    EXPECT_LE(mark.right, 60);

    presenter_.SetStale(true);
    const std::vector<COLORREF> marked = Painted(presenter_, 60, 40);
    const POINT centre = Centre(mark);
    // Pixels are stored row after row, so y * 60 + x indexes the centre of the mark.
    EXPECT_NE(marked[centre.y * 60 + centre.x], RGB(255, 0, 0));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (x < mark.left || x >= mark.right || y < mark.top || y >= mark.bottom) {
                ASSERT_EQ(marked[y * 60 + x], RGB(255, 0, 0)) << x << "," << y;
            }
        }
    }

    presenter_.SetStale(false);
    // Clearing the flag must restore every pixel exactly, not just the mark's area.
    EXPECT_EQ(Painted(presenter_, 60, 40), plain);
}

// On a layered window the mark goes into the surface given to UpdateLayeredWindow: over
// wholly transparent pixels it must still be opaque, and cover nothing beyond its place.
TEST_F(PicturePresenterTest, TheMarkOnALayeredPictureIsOpaque) {
    presenter_.SetTransparent(true);
    GifFrame clear = Solid(60, 40, '0', 0);
    clear.Transparent = 0;
    // Index 0 is transparent throughout, so the layered picture has alpha 0 everywhere.
    Refresh(Gif(60, 40, {clear}));
    ASSERT_TRUE(presenter_.Layered());
    const RECT mark = presenter_.MarkRect();
    ASSERT_FALSE(IsRectEmpty(&mark));

    // Four bytes per pixel with alpha in the fourth. It starts all zero, and a presenter that is
    // not stale must leave it unchanged.
    std::vector<std::uint8_t> surface(60 * 40 * 4, 0);
    presenter_.DrawOver(surface.data(), 60, 40);
    EXPECT_EQ(surface, std::vector<std::uint8_t>(60 * 40 * 4, 0)) << "a mark while current";

    presenter_.SetStale(true);
    presenter_.DrawOver(surface.data(), 60, 40);
    const POINT centre = Centre(mark);
    // (y * 60 + x) * 4 + 3 is the alpha byte of the pixel at x, y.
    EXPECT_EQ(surface[(centre.y * 60 + centre.x) * 4 + 3], 255);
    int opaque = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const std::uint8_t alpha = surface[(y * 60 + x) * 4 + 3];
            if (x < mark.left || x >= mark.right || y < mark.top || y >= mark.bottom) {
                ASSERT_EQ(alpha, 0) << x << "," << y;
            } else if (alpha == 255) {
                ++opaque;
            }
        }
    }
    // A disc: most of its square.
    EXPECT_GT(opaque, (mark.right - mark.left) * (mark.bottom - mark.top) / 2);
}

// The placeholder looks the same whether stale or not. The stale flag is never cleared afterwards,
// so the 12 by 12 picture is checked while still stale: its MarkRect is empty and all 144 pixels
// paint red.
TEST_F(PicturePresenterTest, ThePlaceholderAndAPictureTooSmallHaveNoMark) {
    const std::vector<COLORREF> placeholder = Painted(presenter_, 81, 37);
    presenter_.SetStale(true);
    EXPECT_EQ(Painted(presenter_, 81, 37), placeholder);

    Refresh(Gif(12, 12, {Solid(12, 12, '1', 0)}), false);
    const RECT mark = presenter_.MarkRect();
    EXPECT_TRUE(IsRectEmpty(&mark));
    EXPECT_EQ(Painted(presenter_, 12, 12), std::vector<COLORREF>(144, RGB(255, 0, 0)));
}

} // namespace
} // namespace tov::win32
