#pragma once

// Where a reply-thread sheet's posts come from and where its actions go:
// a public Echo by its id, or a private Echo by its conversation id. Each
// read looks the Echo up again, so a sheet never keeps an Echo that went.

#include "app/screens/echo/echo_thread_tree.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QQuickItem;

namespace velkani {

class AppState;

// What the sheet draws of the Echo now.
struct ThreadFacts {
    std::vector<ThreadNode> nodes;
    QString title; // ":::" and the handle, or "Echo"
    QString ownTag; // "" when unknown
    bool readOnly = true;
    QString readOnlyLine; // English
    bool moderator = false; // long-press opens the moderation sheet
};

class ThreadSource {
public:
    virtual ~ThreadSource() = default;
    virtual ThreadFacts read(AppState& state) const = 0;
    virtual void amplify(AppState& state, const ThreadNode& node) const = 0;
    // None once posted, else the sentence to show.
    virtual QCoro::Task<std::optional<QString>> send(QPointer<AppState> state, QString parent, QString text) const = 0;
    virtual void moderate(QQuickItem* page, AppState& state, const ThreadNode& node) const;
};

std::unique_ptr<ThreadSource> publicThreadSource(QString echoId);
std::unique_ptr<ThreadSource> privateThreadSource(QString conversationId);

} // namespace velkani
