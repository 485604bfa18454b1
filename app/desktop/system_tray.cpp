/*
 * Puts a drawn icon with a context menu into the system tray and forwards clicks to the
 * `onActivated` and `onMenu` callbacks. install builds the menu first, then the icon that points
 * to it; remove takes them down in the opposite order, and the destructor calls it.
 */
#include "app/desktop/system_tray.h"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The brand mark: a white "V" on the accent disc, drawn at the sizes trays ask for.
QIcon brandIcon()
{
    QIcon icon;
    for (const int size : { 16, 22, 24, 32, 48, 64 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x3D, 0x5A, 0xFE));
        painter.drawEllipse(QRectF(0, 0, size, size));
        QFont font;
        font.setBold(true);
        // Whole-number arithmetic: size 16 gives a 10 pixel letter, 22 gives 13 and 64 gives 40.
        font.setPixelSize(size * 5 / 8);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, u"V"_s);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// Defined here because the header only forward-declares the Qt classes its unique_ptr members own.
SystemTray::SystemTray() = default;

SystemTray::~SystemTray()
{
    remove();
}

bool SystemTray::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool SystemTray::install(const QString& tooltip, const std::vector<MenuItem>& items)
{
    if (!isAvailable())
        return false;
    m_menu = std::make_unique<QMenu>();
    for (const auto& item : items) {
        if (item.key.isEmpty()) {
            m_menu->addSeparator()->setEnabled(false);
            continue;
        }
        // The key is copied since `items` belongs to the caller. `onMenu` is read at click time,
        // so it may be set after install.
        QObject::connect(m_menu->addAction(item.label), &QAction::triggered, m_menu.get(), [this, key = item.key] {
            if (onMenu)
                onMenu(key);
        });
    }
    m_icon = std::make_unique<QSystemTrayIcon>(brandIcon());
    m_icon->setToolTip(tooltip);
    // The context menu pops up on a right click by itself.
    m_icon->setContextMenu(m_menu.get());
    QObject::connect(
        m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(), [this](QSystemTrayIcon::ActivationReason reason) {
            // Other reasons, such as a double or middle click, are ignored.
            if (reason == QSystemTrayIcon::Trigger && onActivated)
                onActivated();
        });
    m_icon->show();
    return true;
}

void SystemTray::remove()
{
    if (m_icon)
        m_icon->hide();
    // The icon goes first: it uses the menu without owning it.
    m_icon.reset();
    m_menu.reset();
}

} // namespace velkani
