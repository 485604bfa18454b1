#pragma once

// The theme editor's screens over a headless application state in scope,
// with the theme following the state's choice as the app shell binds it,
// under a window of inline QML whose overlay takes the palette sheets,
// confirmations and notices.

#include "app/state/app_state.h"
#include "app/theme/theme_qml.h"
#include "tests/screens/screen_fixture.h"

namespace velkani::test {

class ThemeEditorTest : public ScreenTest {
protected:
    ThemeEditorTest()
    {
        // What the shell's bindings do in the app: the theme shows the
        // state's theme and skins.
        follow();
        QObject::connect(m_state.get(), &ChangeNotifier::changed, m_state.get(), [this] { follow(); });
        ThemeQml::instance()->setDark(false);
    }
    ~ThemeEditorTest() override
    {
        m_window.reset();
        ThemeQml* theme = ThemeQml::instance();
        theme->setThemeId(builtInThemes().front().id);
        theme->setSurfaceSkin(SurfaceSkin {}.encode());
        theme->setChatSkin(ChatSkin {}.encode());
        theme->setDark(false);
    }

    void follow()
    {
        ThemeQml* theme = ThemeQml::instance();
        const AppStateValues& values = m_state->values();
        theme->setThemeId(values.themeId);
        theme->setSurfaceSkin(values.surfaceSkin);
        theme->setChatSkin(values.chatSkin);
    }

    // The window of `body` inside a settings navigator, 720 by 900.
    void loadPage(const QString& body)
    {
        const QString qml = QString::fromUtf8(R"(
            import QtQuick
            import QtQuick.Controls.Basic
            import Velkani.Theme
            import Velkani.Kit
            import Velkani.Screens
            Window {
                id: window
                width: 720; height: 900
                color: Theme.tokens.page
                StackView {
                    objectName: "navigator"
                    anchors.fill: parent
                    initialItem: %1
                }
            })")
                                .arg(body);
        load(qml.toUtf8().constData());
        settle();
    }

    // Every shown item of the window, its sheets' included, as drawn.
    QList<QQuickItem*> shownItems() const
    {
        QList<QQuickItem*> shown;
        QList<QQuickItem*> level { m_window->contentItem() };
        while (!level.isEmpty()) {
            QList<QQuickItem*> next;
            for (QQuickItem* item : level)
                if (item->isVisible()) {
                    shown.append(item);
                    next.append(item->childItems());
                }
            level = next;
        }
        return shown;
    }

    SurfaceSkin surfaces() const { return SurfaceSkin::decode(m_state->values().surfaceSkin); }
    ChatSkin chatSkin() const { return ChatSkin::decode(m_state->values().chatSkin); }

    // The subtitle of the swatch row of `label`, or of the row called `name`.
    QString subtitleOf(const QString& label) const { return rowSubtitle(QStringLiteral("swatch-row-") + label); }
    QString rowSubtitle(const QString& name) const
    {
        QQuickItem* row = visibleNamed(name);
        QQuickItem* subtitle = row ? shownNamed(row, QStringLiteral("panel-row-subtitle")) : nullptr;
        return subtitle ? subtitle->property("english").toString() : QString();
    }
    // Opens the palette of the row of `label` and taps its swatch `key`
    // ("theme", a preset's number or "own").
    void pickIn(const QString& label, const QString& key)
    {
        tapShown((QStringLiteral("swatch-") + label).toUtf8().constData());
        const QByteArray name = (QStringLiteral("palette-") + label + u'-' + key).toUtf8();
        VELKANI_WAIT_TRUE(visibleNamed(QString::fromUtf8(name)) != nullptr);
        tapShown(name.constData());
        VELKANI_WAIT_TRUE(visibleNamed(QStringLiteral("palette-sheet")) == nullptr);
        settle();
    }
};

} // namespace velkani::test
