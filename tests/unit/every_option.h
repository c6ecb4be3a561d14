#pragma once

#include "core/widget/widget_options.h"

namespace tov_test {

// A widget with every option away from its default.
inline tov::WidgetOptions EveryOption() {
    tov::WidgetOptions o;
    o.periodMinutes = 15;
    o.opacity = 50;
    o.place = tov::WidgetPlace::OnDesktop;
    o.clickThrough = true;
    o.snap = true;
    o.part = tov::PicturePart{tov::PictureRect{10, 20, 310, 220}, tov::PixelSize{800, 600}};
    return o;
}

} // namespace tov_test
