#pragma once

#include "core/settings/dialog_logic.h"
#include "core/settings/switches.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tov {

inline constexpr std::size_t kSwitchCount = std::size(kSwitches);

// The index in kSwitches of a switch.
constexpr std::size_t SwitchIndex(Switch which) {
    for (std::size_t i = 0; i < kSwitchCount; ++i) {
        if (kSwitches[i].which == which) {
            return i;
        }
    }
    return kSwitchCount;
}

// The settings as a form shows them: the dialog's fields and choice, and a check box for each
// switch of kSwitches (by its index there).
class SettingsForm : public SettingsControls {
public:
    virtual bool SwitchChecked(std::size_t index) const = 0;
    virtual void CheckSwitch(std::size_t index, bool on) = 0;
};

// The settings held while no window shows them.
class HeldSettings : public SettingsForm {
public:
    std::string Text(TextField field) const override { return texts_[Index(field)]; }
    void SetText(TextField field, const std::string& text) override { texts_[Index(field)] = text; }
    bool Checked(Choice choice) const override { return checks_[Index(choice)]; }
    void Check(Choice choice) override;
    bool SwitchChecked(std::size_t index) const override { return switches_[index]; }
    void CheckSwitch(std::size_t index, bool on) override { switches_[index] = on; }

private:
    template <class E> static std::size_t Index(E e) { return static_cast<std::size_t>(e); }
    std::array<std::string, 5> texts_;
    std::array<bool, 3> checks_ = {};
    std::array<bool, kSwitchCount> switches_ = {};
};

// Loads the stored settings, imports the browser's proxy on the first run, applies them to the
// widget and saves them: everything of the settings but showing and editing them. Until a
// dialog shows them the settings are held here.
class SettingsController {
public:
    // Opens the browser's proxy settings for one import.
    using BrowserOpener = std::function<std::unique_ptr<BrowserProxySource>()>;

    SettingsController(SettingsHost& host, BrowserOpener openBrowser);

    // At start-up: the held settings loaded (the switches first, so a field that fails to load
    // cannot keep them unread), the browser's proxy imported on the first run, then applied.
    // Raises where it fails, with the steps before done.
    void Start() { Load(held_); }
    // The same into a form.
    void Load(SettingsForm& form);
    // The switches' check boxes from the stored values, but those for which keep says so; a
    // value that cannot be read shows as off. Returns whether a key read the values.
    bool LoadSwitches(SettingsForm& form, const std::function<bool(std::size_t)>& keep = {});
    // The stored fields, choice and switches into a form, without the first run's import and
    // without applying them: what a dialog closed unsaved shows again.
    void Reload(SettingsForm& form);
    // The browser's proxy into the four proxy fields.
    void ImportBrowserProxy(SettingsControls& controls);
    // The stored switches, then the form's proxy and period, to the widget.
    void Apply(const SettingsControls& controls);
    // The form's fields, choice and switches written, applied, and the first run marked done.
    void Save(const SettingsForm& form);

    // Whether fields were loaded while the sealed values could not be read, and a key reads
    // them now: they must be loaded again before they are shown or saved.
    bool Stale() { return FieldsAreStale(loadedReadable_, host_); }
    // A load of the switches alone: the fields are readable only if both loads were.
    void NoteSwitchesLoaded(bool readable) { loadedReadable_ = readable && loadedReadable_; }

    HeldSettings& Held() { return held_; }
    const HeldSettings& Held() const { return held_; }
    SettingsHost& Host() { return host_; }

private:
    SettingsHost& host_;
    BrowserOpener openBrowser_;
    HeldSettings held_;
    // Whether the sealed values could be read when the fields were last loaded, or the fields
    // were written since.
    bool loadedReadable_ = true;
};

} // namespace tov
