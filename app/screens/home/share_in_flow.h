#pragma once

// Items other apps share into the app, offered from the home shell: as
// soon as the state may offer its queue, a "Send to" sheet lists the chats
// that can receive them; closing it keeps the items for a later run but
// does not offer them again in this one, a send reports its result as one
// notice and opens the chat when a single chat received something. When
// new items arrive while something lies over the open sheet, the sheet is
// replaced by a fresh one on top that lists every queued item.

#include "app/platform/share_in.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velkani {

class AppState;
class HomeController;

// "Nothing left to send.", "1 video", "4 items · 3 photos, 1 message".
QString shareSummary(const QList<SharedItem>& items);

struct ShareInReport {
    QString text;
    bool success = false;

    bool operator==(const ShareInReport&) const = default;
};
// The notice after sending `total` items to `chats` chats (`name` the
// chat's when there was one).
ShareInReport shareInReport(const QString& name, int chats, int total, const ShareInOutcome& outcome);

class ShareInFlow : public QObject {
public:
    explicit ShareInFlow(HomeController& home);

    // The shell's state listener calls this on every change.
    void onStateChanged();

private:
    QCoro::Task<> run();
    void afterFrame(std::function<void()> step);
    bool mounted() const;

    HomeController& m_home;
    bool m_running = false;
    QPointer<QObject> m_route;
    qsizetype m_offered = 0;
    bool m_superseded = false;
    std::optional<QString> m_lastBlock;
};

} // namespace velkani
