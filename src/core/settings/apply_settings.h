#pragma once

#include "core/http/getter.h"
#include "core/settings/switches.h"

#include <cstdint>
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
    // Whether the HTTP client fetches https addresses.
    virtual void SetHttpsEnabled(bool enabled) = 0;
    // Whether a picture too large for its monitor's work area is fitted to it.
    virtual void SetFitEnabled(bool enabled) = 0;
    // Whether a picture of several frames plays.
    virtual void SetAnimateEnabled(bool enabled) = 0;
    // Whether transparent parts of a picture show what lies behind the widget.
    virtual void SetTransparentEnabled(bool enabled) = 0;
    // Whether the widget steps aside for full-screen programs ("fullscreen") and rests while
    // nobody can see it ("pause"); widgets that have neither ignore them.
    virtual void SetStepAside(bool /*enabled*/) {}
    virtual void SetRestWhileAway(bool /*enabled*/) {}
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

// Pushes the dialog's proxy and period into the widget and rebuilds the picture's hint, one
// field after the other. A bad port or period raises with the earlier fields already applied
// and the later ones untouched. An empty port or period keeps the widget's current value.
void ApplySettings(const SettingsTexts& texts, SettingsTarget& widget);

} // namespace tov
