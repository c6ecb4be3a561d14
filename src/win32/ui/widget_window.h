#pragma once

#include "core/settings/dialog_logic.h"
#include "core/http/http_client.h"
#include "core/http/memory_stream.h"
#include "core/widget/startup_shortcut.h"
#include "core/widget/widget_args.h"
#include "win32/ui/controls.h"
#include "win32/ui/dialog_controls.h"
#include "win32/os/installation_key.h"
#include "win32/ui/form.h"
#include "win32/ui/settings_dialog_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tov::win32 {

// The widget window: a borderless, always-on-top picture.
class TForm1 : public Form, public SettingsHost {
public:
    static constexpr UINT_PTR kTimer1Id = 1;
    enum MenuId : UINT { kRefresh1 = 101, kOpenhomepage1, kSettings1, kExit1 };

    // Creates the window hidden and runs FormCreate; an error there is shown
    // in the error box and the window still exists.
    explicit TForm1(Application& app);
    ~TForm1() override;

    // One refresh of the picture.
    void Timer1Timer();

    void DeleteStartupShortcut();

    // The settings store: sealed values and plain ones under the settings key.
    void ReadReg(const std::string& name, std::string& value) override {
        settings_.Store().ReadReg(name, value);
    }
    void WriteReg(const std::string& name, const std::string& value) override {
        settings_.Store().WriteReg(name, value);
    }
    void ReadRegUnCrypt(const std::string& name, std::string& value) const {
        settings_.Store().ReadRegUnCrypt(name, value);
    }
    void WriteRegUnCrypt(const std::string& name, const std::string& value) const {
        settings_.Store().WriteRegUnCrypt(name, value);
    }

    // What the settings dialog applies to the widget.
    HttpProxyParams& Proxy() override { return IdHTTP1.ProxyParams(); }
    std::uint32_t TimerInterval() const override { return Timer1->Interval(); }
    void SetTimerInterval(std::uint32_t interval) override { Timer1->SetInterval(interval); }
    void SetImageHint(const std::string& hint) override;
    std::string HintImageUrl() const override { return Args.ImageUrl; }
    int WidgetLeft() const override { return Left(); }
    int WidgetTop() const override { return Top(); }
    void SetSettingsDialog(SettingsDialogView* dialog) { dialog_ = dialog; }

    enum class MouseButton { Left, Right, Middle };
    void Image1MouseDown(MouseButton button, int x, int y);
    void Image1MouseMove(int x, int y);
    void Image1MouseUp(MouseButton button, int x, int y);
    void Image1DblClick();
    void Refresh1Click();
    void Openhomepage1Click();
    void Settings1Click();
    void Exit1Click();

    // The widget's fields, set by FormCreate.
    MemoryStream DownloadBuffer;
    bool Dragging = false;
    int32_t DragX = 0;
    int32_t DragY = 0;
    WidgetArgs Args;
    std::string InstallDir;

    PictureBox Image1;
    Tooltip Image1Hint;
    HttpClient IdHTTP1;
    PopupMenu PopupMenu1;
    std::unique_ptr<Timer> Timer1;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void FormCreate();
    void FormDestroy();
    void SizeToPicture();
    void Paint();
    void WriteStartupShortcut(const StartupShortcut& shortcut);
    bool MouseMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    RegistrySettings settings_;
    SettingsDialogView* dialog_ = nullptr;
    // Set by Exit: no event handled afterwards may write the shortcut again.
    bool exited_ = false;
};

} // namespace tov::win32
