#include "core/settings/settings_controller.h"

#include <exception>
#include <utility>

namespace tov {

namespace {

// A stored value, empty when it cannot be read: a damaged switch is off.
std::string StoredOrEmpty(SettingsValues& store, const char* name) {
    std::string value;
    try {
        store.ReadReg(name, value);
    } catch (const std::exception&) {
        value.clear();
    }
    return value;
}

} // namespace

void HeldSettings::Check(Choice choice) {
    for (std::size_t i = 0; i < checks_.size(); ++i) {
        checks_[i] = i == Index(choice);
    }
}

SettingsController::SettingsController(SettingsHost& host, BrowserOpener openBrowser)
    : host_(host), openBrowser_(std::move(openBrowser)) {}

void SettingsController::Load(SettingsForm& form) {
    const KeyHold held(host_);
    loadedReadable_ = LoadSwitches(form);
    LoadSettings(
        form, host_, [this, &form] { ImportBrowserProxy(form); }, [this, &form] { Apply(form); });
}

void SettingsController::Reload(SettingsForm& form) {
    const KeyHold held(host_);
    loadedReadable_ = LoadSwitches(form);
    LoadSettings(
        form, host_, [] {}, [] {});
}

bool SettingsController::LoadSwitches(SettingsForm& form,
                                      const std::function<bool(std::size_t)>& keep) {
    const KeyHold held(host_);
    const bool readable = host_.CanUnseal();
    for (std::size_t i = 0; i < kSwitchCount; ++i) {
        if (!keep || !keep(i)) {
            form.CheckSwitch(i, SwitchedOn(StoredOrEmpty(host_, kSwitches[i].name)));
        }
    }
    return readable;
}

void SettingsController::ImportBrowserProxy(SettingsControls& controls) {
    const std::unique_ptr<BrowserProxySource> browser = openBrowser_();
    tov::ImportBrowserProxy(controls, *browser);
}

void SettingsController::Apply(const SettingsControls& controls) {
    const KeyHold held(host_);
    // The switches first, so that a bad port or period in the fields cannot keep them from
    // applying. A value that cannot be read leaves its switch off.
    ApplySwitches([this](const char* name) { return StoredOrEmpty(host_, name); }, host_);
    ApplySettings(controls.Texts(), host_);
}

void SettingsController::Save(const SettingsForm& form) {
    const KeyHold held(host_);
    NamedTexts switches;
    for (std::size_t i = 0; i < kSwitchCount; ++i) {
        switches.emplace_back(kSwitches[i].name, form.SwitchChecked(i) ? "1" : "0");
    }
    // Once written, the fields are what is stored, even when applying them fails: the next
    // close saves what the form shows.
    SaveSettings(
        form, host_,
        [this, &form] {
            loadedReadable_ = true;
            Apply(form);
        },
        switches);
}

} // namespace tov
