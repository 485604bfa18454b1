#include "tests/screens/security/account_control_fixture.h"

#include "app/kit/kit_qml.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang_qml.h"
#include "app/screens/screens_qml.h"
#include "app/screens/security/pin_sheet.h"
#include "app/theme/theme_qml.h"
#include "tests/support/wait.h"

#include <QQmlComponent>
#include <QTest>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace velkani::test {

const QString AccountControlTest::kPin = u"582914"_s;
const QString AccountControlTest::kNewPin = u"639175"_s;

void AccountControlTest::SetUpTestSuite()
{
    registerL10nQmlTypes();
    registerThemeQmlTypes();
    registerKitQmlTypes();
    registerScreensQmlTypes();
    static const int registered = qmlRegisterSingletonType<AppScope>(
        "Velkani.State", 1, 0, "AppScope", [](QQmlEngine*, QJSEngine*) -> QObject* {
            QJSEngine::setObjectOwnership(&AppScope::instance(), QJSEngine::CppOwnership);
            return &AppScope::instance();
        });
    Q_UNUSED(registered);
}

void AccountControlTest::TearDown()
{
    m_window.reset();
    if (AppScope::instance().state())
        AppScope::instance().release(AppScope::instance().state());
    OwnAccountTest::TearDown();
}

AppState& AccountControlTest::ready()
{
    AppState& s = account();
    AppScope::instance().setState(&s);
    return s;
}

void AccountControlTest::load(const QString& body, bool asPage)
{
    const QString first = asPage ? body : u"Item { objectName: \"context\"; %1 }"_s.arg(body);
    const QString qml = uR"(
        import QtQuick
        import QtQuick.Controls.Basic
        import Velkani.Screens
        Window {
            width: 480; height: 860; visible: true
            StackView {
                objectName: "stack"
                anchors.fill: parent
                initialItem: %1
            }
        })"_s.arg(first);
    m_engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&m_engine);
    component.setData(qml.toUtf8(), QUrl(u"inline.qml"_s));
    m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(m_window) << component.errorString().toStdString();
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
}

QQuickItem* AccountControlTest::context() const
{
    return m_window->findChild<QQuickItem*>(u"context"_s);
}

QQuickItem* AccountControlTest::shown(const QString& name) const
{
    for (QQuickItem* item : m_window->findChildren<QQuickItem*>(name))
        if (item->isVisible())
            return item;
    return shownNamed(m_window->contentItem(), name);
}

namespace {

// Whether a shown item below `root` reads `text`.
bool readsBelow(QQuickItem* root, const QString& text)
{
    if (!root->isVisible())
        return false;
    if (root->property("english").toString() == text || root->property("text").toString() == text)
        return true;
    for (QQuickItem* child : root->childItems())
        if (readsBelow(child, text))
            return true;
    return false;
}

} // namespace

bool AccountControlTest::textShown(const QString& text) const
{
    return readsBelow(m_window->contentItem(), text);
}

void AccountControlTest::tap(const QString& name)
{
    QQuickItem* item = nullptr;
    std::optional<QPoint> drawnAt;
    QPoint centre;
    const bool steady = waitUntil([&] {
        bool drawn = false;
        const auto frame
            = QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [&] { drawn = true; });
        m_window->update();
        const bool framed = waitUntil([&] { return drawn; });
        QObject::disconnect(frame);
        item = framed ? shown(name) : nullptr;
        if (!item || !item->isEnabled()) {
            drawnAt.reset();
            return false;
        }
        centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        return std::exchange(drawnAt, centre) == centre;
    });
    ASSERT_TRUE(steady) << name.toStdString() << (item ? " kept moving" : " was never shown");
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
}

namespace {

// The PIN sheet on top: the newest body whose sheet still shows.
PinSheetBody* topSheet(QQuickWindow* window)
{
    const QList<PinSheetBody*> bodies = window->findChildren<PinSheetBody*>();
    return bodies.isEmpty() ? nullptr : bodies.last();
}

} // namespace

QString AccountControlTest::sheetTitle() const
{
    PinSheetBody* body = topSheet(m_window.get());
    return body && body->parent() ? body->parent()->property("title").toString() : QString();
}

QString AccountControlTest::sheetError() const
{
    PinSheetBody* body = topSheet(m_window.get());
    return body ? body->errorText() : QString();
}

void AccountControlTest::typeInSheet(const QString& digits)
{
    VELKANI_WAIT_TRUE(shown(u"pin-sheet.pad"_s) && topSheet(m_window.get()) && topSheet(m_window.get())->padEnabled());
    topSheet(m_window.get())->submit(digits);
}

QString AccountControlTest::noticeText()
{
    QQuickItem* notice = NoticeSlot::instance()->current();
    return notice ? notice->property("english").toString() : QString();
}

} // namespace velkani::test
