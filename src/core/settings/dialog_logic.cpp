/*
 * Holds the settings dialog's load, save and check logic behind the interfaces SettingsControls,
 * SettingsValues and BrowserProxySource. LoadSettings and SaveSettings walk the five text fields
 * in the kTextFields order under their stored names, together with the radio choice stored as
 * "Checked". Both end by calling the apply callback; the save writes "first" only after that.
 * RefusedField runs the same parses that ApplySettings does, so a field can be flagged before the
 * apply raises.
 */
#include "core/settings/dialog_logic.h"

#include "core/settings/proxy_import.h"
#include "core/text/integer.h"

#include <algorithm>
#include <exception>

namespace tov {

namespace {

// Pairs an edit box with the name its value is stored under.
struct NamedField {
    TextField field;
    const char* name;
};

// The order in which the dialog loads and saves its texts.
constexpr NamedField kTextFields[] = {
    {TextField::port, "port"},         {TextField::addres, "addres"}, {TextField::login, "login"},
    {TextField::password, "password"}, {TextField::period, "period"},
};

} // namespace

SettingsTexts SettingsControls::Texts() const {
    // The field order matches SettingsTexts' members: port, addres, login, password, period.
    return SettingsTexts{Text(TextField::port), Text(TextField::addres), Text(TextField::login),
                         Text(TextField::password), Text(TextField::period)};
}

std::optional<Choice> StoredChoice(const std::string& checked) {
    if (checked.empty()) {
        return std::nullopt;
    }
    // Only the first character counts, so "12" selects refresh; any other leading character leaves
    // the buttons as they are.
    switch (checked[0]) {
    case '1':
        return Choice::refresh;
    case '2':
        return Choice::open;
    case '3':
        return Choice::close;
    default:
        return std::nullopt;
    }
}

void LoadSettings(SettingsControls& controls, SettingsValues& store,
                  const std::function<void()>& ieClick,
                  const std::function<void()>& applySettings) {
    for (const NamedField& f : kTextFields) {
        std::string value;
        // A value that is missing or cannot be unsealed is loaded as whatever ReadReg leaves in
        // value, which starts out empty.
        store.ReadReg(f.name, value);
        controls.SetText(f.field, value);
    }
    std::string checked;
    // Written as "Checked"; the store matches names without regard to case.
    store.ReadReg("checked", checked);
    if (std::optional<Choice> choice = StoredChoice(checked)) {
        controls.Check(*choice);
    }
    std::string first;
    store.ReadReg("first", first);
    // Only exactly "1" triggers the browser import. SaveSettings later writes "2", so the import
    // runs only until the first successful save.
    if (first == "1") {
        ieClick();
    }
    applySettings();
}

bool FieldsAreStale(bool loadedReadable, SettingsValues& store) {
    return !loadedReadable && store.CanUnseal();
}

void SaveSettings(const SettingsControls& controls, SettingsValues& store,
                  const std::function<void()>& applySettings, const NamedTexts& alsoWritten) {
    NamedTexts values;
    for (const NamedField& f : kTextFields) {
        values.emplace_back(f.name, controls.Text(f.field));
    }
    // With nothing checked the stored choice stays as it is.
    if (controls.Checked(Choice::refresh)) {
        values.emplace_back("Checked", "1");
    }
    if (controls.Checked(Choice::open)) {
        values.emplace_back("Checked", "2");
    }
    if (controls.Checked(Choice::close)) {
        values.emplace_back("Checked", "3");
    }
    values.insert(values.end(), alsoWritten.begin(), alsoWritten.end());
    store.WriteRegs(values);
    // "first" is written only after the apply succeeds, so a failed apply leaves the import to run
    // again on the next load.
    applySettings();
    store.WriteReg("first", "2");
}

int PlaceWithin(int at, int size, int low, int high) {
    // Clamps first to the far edge and then to the near one, so the near edge wins when the window
    // is larger. at 900, size 300 on [0, 1024) gives 724.
    return std::max(low, std::min(at, high - size));
}

std::optional<TextField> RefusedField(const SettingsTexts& texts) {
    try {
        if (!texts.port.empty()) {
            // The result is dropped; only whether the conversion throws matters here.
            StrToInt(texts.port);
        }
    } catch (const std::exception&) {
        return TextField::port;
    }
    try {
        if (!texts.period.empty()) {
            PeriodInterval(texts.period);
        }
    } catch (const std::exception&) {
        return TextField::period;
    }
    return std::nullopt;
}

void ImportBrowserProxy(SettingsControls& controls, BrowserProxySource& browser) {
    // The fields are cleared before anything is read, so a throw from ProxyEnable or ProxyServer
    // leaves them empty.
    controls.SetText(TextField::addres, "");
    controls.SetText(TextField::port, "");
    controls.SetText(TextField::password, "");
    controls.SetText(TextField::login, "");
    // Any value other than 1 counts as switched off.
    if (browser.ProxyEnable() != 1) {
        return;
    }
    const ImportedProxy proxy = ParseProxyServer(browser.ProxyServer());
    controls.SetText(TextField::addres, proxy.addres);
    controls.SetText(TextField::port, proxy.port);
}

} // namespace tov
