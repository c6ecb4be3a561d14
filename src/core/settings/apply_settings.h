#pragma once

#include "core/http/getter.h"
#include "core/settings/switches.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tov {

// The dialog's texts that ApplySettings takes over, as typed or loaded.
struct SettingsTexts {
    std::string port;
    std::string addres;
    std::string login;
    std::string password;
    std::string period;
};

// The widget window's fields that ApplySettings writes: the HTTP client's proxy, the refresh
// timer and the picture's hint.
class SettingsTarget {
public:
    virtual ~SettingsTarget() = default;

    virtual HttpProxyParams& Proxy() = 0;
    // A switch of kSwitches turned on or off (each says what it does there).
    virtual void SetSwitch(Switch which, bool on) = 0;
    // The refresh timer's interval in milliseconds.
    virtual std::uint32_t TimerInterval() const = 0;
    // A different interval restarts the count, the same one leaves it, 0 stops the timer.
    virtual void SetTimerInterval(std::uint32_t interval) = 0;
    virtual void SetImageHint(const std::string& hint) = 0;
    // The widget's ImageUrl, shown in the hint.
    virtual std::string HintImageUrl() const = 0;
};

// The largest period whose milliseconds fit the timer's unsigned 32-bit count.
inline constexpr std::int64_t kMaxPeriodSeconds = 4294967;

// The period text in seconds as the timer's interval. Raises the integer conversion's error
// for text that is no integer, and "'<text>' is not a valid period" for a negative period or
// one whose milliseconds do not fit 32 bits.
std::uint32_t PeriodInterval(const std::string& period);

// "<M> min \"<url>\"" with M the interval in minutes, exact halves rounded to even.
std::string PeriodHint(std::uint32_t interval, const std::string& imageUrl);

// Each switch of kSwitches set from its stored value (stored(name)), in the table's order.
void ApplySwitches(const std::function<std::string(const char* name)>& stored,
                   SettingsTarget& widget);

// Pushes the dialog's proxy and period into the widget and rebuilds the picture's hint, one
// field after the other. A bad port or period raises with the earlier fields already applied
// and the later ones untouched. An empty port or period keeps the widget's current value.
void ApplySettings(const SettingsTexts& texts, SettingsTarget& widget);

} // namespace tov
