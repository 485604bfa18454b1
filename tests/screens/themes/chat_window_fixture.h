#pragma once

// The chat window editor as its tests open it, with the lists around an
// item scrolled until it is in view: a bubble or wallpaper sheet is taller
// than its panel.

#include "tests/screens/themes/theme_editor_fixture.h"

#include <algorithm>

namespace velkani::test {

class ChatWindowTest : public ThemeEditorTest {
protected:
    void openEditor()
    {
        loadPage(QStringLiteral("ChatWindowThemeScreen {}"));
        VELKANI_WAIT_TRUE(visibleNamed(QStringLiteral("skin-preview")) != nullptr);
    }
    // Scrolls every list around the item called `name` until it is in view:
    // a bubble sheet is taller than its panel.
    void reveal(const QString& name)
    {
        QQuickItem* item = visibleNamed(name);
        ASSERT_TRUE(item) << name.toStdString();
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            auto* content = up->property("contentItem").value<QQuickItem*>();
            const double y = item->mapToItem(content, QPointF(0, 0)).y();
            const double most = std::max(0.0, up->property("contentHeight").toDouble() - up->height());
            up->setProperty("contentY", std::clamp(y - 40, 0.0, most));
        }
        settle();
    }
    void tapSeen(const QString& name)
    {
        reveal(name);
        tapShown(name.toUtf8().constData());
    }
    void pickOn(const QString& label, const QString& key)
    {
        reveal(QStringLiteral("swatch-") + label);
        pickIn(label, key);
    }
    bool resetEnabled() const { return visibleNamed(QStringLiteral("chat-skin-reset"))->isEnabled(); }
};

} // namespace velkani::test
