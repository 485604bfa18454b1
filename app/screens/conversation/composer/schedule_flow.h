#pragma once

// ScheduleFlow: sending a text later. The send-later sheet (the send
// button held) keeps back the composer's trimmed text with the reply armed
// at that moment, due after the chosen delay; once the state took it the
// composer and the reply are cleared and a notice gives the due time. The
// view-once switch, the next lifetime and the link card stay as they are.
// The scheduled list (the strip above the composer) shows the chat's
// pending entries and cancels them.

#include "app/screens/conversation/composer/composer_flow.h"

#include <QVariantList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ScheduledList;

class ScheduleFlow : public ComposerFlow {
    Q_OBJECT
    QML_ELEMENT
public:
    struct Choice {
        QString label;
        int delaySec;
    };
    static const QList<Choice>& choices();

    using ComposerFlow::ComposerFlow;

    Q_INVOKABLE void showScheduleSheet() { scheduleLater(); }
    Q_INVOKABLE void showScheduledList() { manageScheduled(); }
    QCoro::Task<> scheduleLater();
    QCoro::Task<> manageScheduled();

    // "Scheduled for HH:mm — sends when the app is open." in the system zone.
    static QString scheduledNotice(qint64 atMs);

    // The send-later sheet: the chosen delay in seconds, none when dismissed.
    std::function<QCoro::Task<std::optional<int>>()> chooseDelay;
    // The scheduled list's sheet, until it closes.
    std::function<QCoro::Task<>(ScheduledList* list)> manage;
};

} // namespace velkani
