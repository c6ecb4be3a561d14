/*
 * Turns the dialog's texts into widget state. A period in seconds becomes a millisecond timer
 * interval, the interval is rendered as a minutes hint with the image URL, and the stored switches
 * and proxy fields are written through SettingsTarget.
 */
#include "core/settings/apply_settings.h"

#include "core/text/error.h"
#include "core/text/integer.h"

namespace tov {

std::uint32_t PeriodInterval(const std::string& period) {
    const std::int32_t seconds = StrToInt(period);
    if (seconds < 0 || seconds > kMaxPeriodSeconds) {
        throw Error("'" + period + "' is not a valid period");
    }
    // 4294967 s × 1000 = 4294967000 ms, which is still below 2^32, so the product cannot wrap.
    return static_cast<std::uint32_t>(seconds) * 1000u;
}

std::string PeriodHint(std::uint32_t interval, const std::string& imageUrl) {
    constexpr std::uint32_t kMinute = 60000;
    std::uint32_t minutes = interval / kMinute;
    const std::uint32_t rest = interval % kMinute;
    // Rounds half to even. 90000 ms is 1 min plus a half, so it becomes 2; 150000 ms is 2 min plus
    // a half, so it stays 2.
    if (rest > kMinute / 2 || (rest == kMinute / 2 && minutes % 2 == 1)) {
        ++minutes;
    }
    return std::to_string(minutes) + " min \"" + imageUrl + "\"";
}

void ApplySwitches(const std::function<std::string(const char* name)>& stored,
                   SettingsTarget& widget) {
    for (const SwitchSetting& item : kSwitches) {
        widget.SetSwitch(item.which, SwitchedOn(stored(item.name)));
    }
}

void ApplySettings(const SettingsTexts& texts, SettingsTarget& widget) {
    HttpProxyParams& proxy = widget.Proxy();
    // The password is written before the port is parsed, so a bad port still leaves the new
    // password applied.
    proxy.ProxyPassword = texts.password;
    if (!texts.port.empty()) {
        proxy.ProxyPort = StrToInt(texts.port);
    }
    proxy.ProxyServer = texts.addres;
    proxy.ProxyUsername = texts.login;
    if (!texts.period.empty()) {
        widget.SetTimerInterval(PeriodInterval(texts.period));
    }
    // Uses the widget's interval as it stands now, so an empty period still yields a hint for the
    // current timer.
    widget.SetImageHint(PeriodHint(widget.TimerInterval(), widget.HintImageUrl()));
}

} // namespace tov
