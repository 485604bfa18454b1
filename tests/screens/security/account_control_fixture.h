#pragma once

// The account-control screens over a quick-started account at the local
// relay in-process (its answers scriptable, its account document at hand),
// the real database and the manual clock, under an offscreen window whose
// overlay takes the screens' sheets and dialogs.

#include "app/state/app_scope.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/state/account/own_account_fixture.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

namespace velkani::test {

class AccountControlTest : public OwnAccountTest {
protected:
    static const QString kPin;
    static const QString kNewPin;

    static void SetUpTestSuite();
    void TearDown() override;

    // The account, in scope for the screens.
    AppState& ready();
    // A window with one item called "context" and, when given, `body` in
    // it; or, as a page, `body` itself is the first page of its navigator.
    void load(const QString& body = {}, bool asPage = false);
    QQuickItem* context() const;
    // A shown item called `name`, in the window or its overlay.
    QQuickItem* shown(const QString& name) const;
    bool textShown(const QString& text) const;
    // Clicks the item called `name` once it rests where it is drawn.
    void tap(const QString& name);
    // The PIN sheet on top: its title, and digits typed into it.
    QString sheetTitle() const;
    QString sheetError() const;
    void typeInSheet(const QString& digits);
    // The English text of the notice on show, empty when none is.
    static QString noticeText();
    // The account's document at the relay, changed by `edit` and saved.
    template <typename Edit> void editAccount(Edit&& edit)
    {
        const QString id = state().values().accountId.value();
        Json doc = relay().db->account(id).value();
        edit(doc);
        relay().db->saveAccount(id, QString::fromStdString(doc.value("identity_key", "")), doc);
    }
    Json accountDoc() { return relay().db->account(state().values().accountId.value()).value(); }
    // Whether the relay checks the account PIN against `pin`.
    bool relayPinIs(const QString& pin)
    {
        const Json doc = accountDoc();
        return doc["pin"].is_string()
            && relay().db->secrets().matches(QString::fromStdString(doc["pin"].get<std::string>()), verifierOf(pin));
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace velkani::test
