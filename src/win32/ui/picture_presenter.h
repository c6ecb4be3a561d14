#pragma once

#include "core/image/zoom.h"
#include "core/widget/picture_part.h"
#include "win32/os/picture.h"
#include "win32/ui/controls.h"
#include "win32/ui/frame_player.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tov::win32 {

// The conversion library's call as the widget makes it: the download at downloadPath written
// as a bitmap file at convertedPath. Its five further arguments are always the same.
std::int32_t ConvertPicture(const std::string& convertedPath, const std::string& downloadPath);

// The box's picture shown at shown: scaled into the copy shown until now, or, at the picture's
// own size, the picture itself.
void ShowScaled(PictureBox& box, PixelSize shown);

// What the presenter needs of the window it shows the picture in.
class PresenterWindow {
public:
    virtual ~PresenterWindow() = default;
    // The work area of the monitor the window is on, for fit.
    virtual PixelSize WorkArea() const = 0;
    // The shown picture has this size now (perhaps the same): the window takes it.
    virtual void TakeShownSize(PixelSize shown) = 0;
    // A picture of another size than the kept part's was loaded: the part no longer applies.
    virtual void PartForgotten() {}
    // The presenter changed the window's layered style.
    virtual void LayeringChanged() {}
};

// Between the loaded picture and the widget's window: the converter's picture and its spare,
// the frames, the scale and the kept zoom, the fit / animate / transparent switches and the
// window's layered style. The window hands it what happened (a picture loaded, its frames
// read, a switch changed, the wheel turned, a paint, the frame timer); the presenter works out
// what shows and at what size, and tells the window the size through PresenterWindow.
// Everything drawn goes through Paint and ShowFrames, the places for anything drawn over the
// picture or for how much of it shows.
class PicturePresenter {
public:
    // The placeholder shows until the first load. frameTimerId is the window's timer for the
    // frames.
    PicturePresenter(HWND window, UINT_PTR frameTimerId, PresenterWindow& owner);
    PicturePresenter(const PicturePresenter&) = delete;
    PicturePresenter& operator=(const PicturePresenter&) = delete;

    // The refresh loaded the converted bitmap file: it replaces the frames of the picture
    // before and is scaled at the next SizeToPicture. A failed load raises and changes nothing.
    void Loaded(const std::string& bitmapPath);
    // False while the placeholder shows.
    bool PictureLoaded() const { return pictureLoaded_; }

    // The frames of the loaded picture from its download file, which is deleted after: an
    // animation while "animate" is on, the alpha while "transparent" is. Anything else, or a
    // file that gives no frames, leaves the converter's picture.
    void ReadFrames(const std::string& downloadPath);

    bool Animate() const { return animate_; }
    bool Transparent() const { return transparent_; }
    // Each takes effect at once where it changes what shows; animate and transparent switched
    // on take effect with the next picture.
    void SetFit(bool on);
    void SetAnimate(bool on);
    void SetTransparent(bool on);

    // The kept zoom, as read or forgotten; it applies at the next scaling.
    std::optional<int> KeptZoom() const { return keptZoom_; }
    void SetKeptZoom(std::optional<int> step) { keptZoom_ = step; }
    // Whole notches of the wheel (> 0 away from the user): the step they lead to is kept and
    // shown, and returned to be stored; nullopt when the picture stays as it is (and always
    // for the placeholder).
    std::optional<int> ZoomByNotches(int notches);

    // How much of the whole widget shows over what lies behind, in percent.
    void SetOpacity(int percent);
    // The part of the picture to show (in its own pixels), or the whole picture. It applies
    // to pictures of its size; a picture of another size shows whole and the part is
    // forgotten. Zoom and fit apply to the part's size. While a part shows, the converter's
    // picture does, without frames.
    void SetPart(const std::optional<PicturePart>& part);
    const std::optional<PicturePart>& Part() const { return part_; }
    // The loaded picture's own size and the scale it shows at.
    PixelSize PictureSize() const { return LoadedSize(); }
    Scale ShownScale() const { return scale_; }

    // Scales a picture loaded or rescaled since, tells the window its size and shows it.
    void SizeToPicture();
    // Where the picture lies in the window's client area.
    RECT Area() const;
    bool Contains(int x, int y) const { return box_.Contains(x, y); }
    bool Layered() const { return frames_.Layered(); }
    // Whether frames show rather than the converter's picture.
    bool FramesActive() const { return frames_.Active(); }

    // The mark of a picture not confirmed lately: a badge in a corner, drawn over the picture
    // and never into it, opaque on a layered window too; the placeholder has none. A change
    // asks for a repaint of the badge alone.
    void SetStale(bool stale);
    bool Stale() const { return stale_; }
    // Draws what shows over the picture (the mark) into the pixels of the picture as shown:
    // top-down, premultiplied BGRA of width x height.
    void DrawOver(std::uint8_t* bits, int width, int height) const;
    // Where the mark lies, or would lie, in the window's client area; empty when the picture
    // is too small for one.
    RECT MarkRect() const;

    void Paint(HDC dc) const;
    // The frame timer went off.
    void OnFrameTimer();

private:
    PixelSize LoadedSize() const;
    // The loaded picture's scale worked out again (kept zoom, else fit, else 1:1) and its
    // scaled copy made for it; the placeholder is never scaled.
    void ScalePicture();
    // Drops the frames (a new picture, or a switch turned off) without resizing.
    void DropFrames();
    // Drops the frames and shows the converter's picture again.
    void ShowConvertedPicture();
    // A switch went off under the frames: they lose their play (stop on the first frame) or
    // their alpha (flatten); frames left with neither give way to the converter's picture.
    enum class Lost { play, alpha };
    void FramesLose(Lost lost);
    // Per-pixel alpha for the frames, else the whole window at the opacity, else not layered.
    void SetLayered(bool perPixel);
    // Makes the window layered while the frames are, and draws them or asks for a paint. The
    // system itself lets clicks on a layered window's wholly transparent pixels through to what
    // lies behind (Wine too), so the widget needs no hit test of its own.
    void ShowFrames();
    bool MarkShows() const { return stale_ && pictureLoaded_; }

    HWND window_;
    PresenterWindow& owner_;
    PictureBox box_;
    // A bitmap of the shown picture's size, which the next load of that size fills so that a
    // refresh of the same picture allocates no new one; the shown picture stays whole meanwhile.
    Picture spare_;
    FramePlayer frames_;
    bool pictureLoaded_ = false;
    // A load or a new scale since the picture was last scaled.
    bool rescale_ = false;
    // Whether a picture too large for its monitor is fitted (from the "fit" switch).
    bool fit_ = false;
    bool animate_ = false;
    bool transparent_ = false;
    bool stale_ = false;
    std::optional<int> keptZoom_;
    Scale scale_;
    int opacity_ = 100;
    std::optional<PicturePart> part_;
    // How the window is layered now: the system wants the style set anew to change between
    // one alpha for the window and UpdateLayeredWindow.
    enum class Layering { none, constant, perPixel };
    Layering layering_ = Layering::none;
};

} // namespace tov::win32
