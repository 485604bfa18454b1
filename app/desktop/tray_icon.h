#pragma once

// The notification-area icon with its menu, as the desktop tray sees it.

#include <QString>

#include <functional>
#include <vector>

namespace velkani {

class TrayIcon {
public:
    // One menu entry; an empty key is a separator.
    struct MenuItem {
        QString key;
        QString label;

        bool operator==(const MenuItem&) const = default;
    };

    virtual ~TrayIcon() = default;

    // Whether the desktop has a notification area now.
    virtual bool isAvailable() const = 0;
    // Shows the icon with its tooltip and context menu; false when it cannot.
    virtual bool install(const QString& tooltip, const std::vector<MenuItem>& menu) = 0;
    virtual void remove() = 0;

    // A click on the icon.
    std::function<void()> onActivated;
    // A menu entry was chosen, by key.
    std::function<void(const QString&)> onMenu;
};

} // namespace velkani
