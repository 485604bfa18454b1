/*
 * Drives the account-control screens as a user would: it loads inline QML into a real window,
 * finds items by object name, taps them and reads the text on show. A test calls ready() first,
 * which puts the account's state into AppScope, then load(), which fills m_window. The lookups
 * dereference that window, so they need load() to have succeeded.
 */
#include "tests/screens/security/account_control_fixture.h"

#include "app/screens/security/pin_sheet.h"
#include "tests/screens/screen_window.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

const QString AccountControlTest::kPin = u"582914"_s;
const QString AccountControlTest::kNewPin = u"639175"_s;

void AccountControlTest::SetUpTestSuite()
{
    registerScreenWindowTypes();
}

// The window goes before the state leaves the scope, and both go before the base class tears down,
// so no screen outlives the state it reads. A test that never called ready() may have no state to
// release.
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
    // As a page, the body itself becomes the navigator's first item. Otherwise it is placed inside
    // the wrapping item, and an empty body leaves that item bare.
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
    m_window = showInlineWindow(m_engine, qml.toUtf8());
    ASSERT_TRUE(m_window);
}

QQuickItem* AccountControlTest::context() const
{
    return m_window->findChild<QQuickItem*>(u"context"_s);
}

QQuickItem* AccountControlTest::shown(const QString& name) const
{
    return shownInWindow(*m_window, name);
}

bool AccountControlTest::textShown(const QString& text) const
{
    return readsBelow(m_window->contentItem(), text);
}

void AccountControlTest::tap(const QString& name)
{
    tapWhenSteady(
        *m_window, [&] { return shown(name); }, name, true);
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
    // The digits are submitted in one call, not key by key, so this waits for the shown and
    // enabled pad that real key presses would need.
    VELKANI_WAIT_TRUE(shown(u"pin-sheet.pad"_s) && topSheet(m_window.get()) && topSheet(m_window.get())->padEnabled());
    topSheet(m_window.get())->submit(digits);
}

QString AccountControlTest::noticeText()
{
    return noticeEnglish();
}

} // namespace velkani::test
