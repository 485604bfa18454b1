#pragma once

// The tray icon over QSystemTrayIcon (needs a QApplication).

#include "app/desktop/tray_icon.h"

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace velkani {

class SystemTray final : public TrayIcon {
public:
    SystemTray();
    ~SystemTray() override;

    bool isAvailable() const override;
    bool install(const QString& tooltip, const std::vector<MenuItem>& menu) override;
    void remove() override;

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace velkani
