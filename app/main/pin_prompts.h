#pragma once

// The app widget's PIN asker: requests for the account PIN are shown one at
// a time, each only after every earlier one has been answered. Showing the
// page is the navigator's; a prompt without a navigator is cancelled.

#include "app/net/transport/pending.h"
#include "app/state/account/pin_ask.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class PinPrompts : public QObject {
    Q_OBJECT
public:
    // Shows the page for prompt `id`; false when no navigator is mounted.
    using ShowPage = std::function<bool(int id, const PinAsk& ask)>;

    explicit PinPrompts(ShowPage show, QObject* parent = nullptr);
    // Every prompt still waiting is answered `PinCancelled`.
    ~PinPrompts() override;

    // Waits for the earlier prompts, shows this one and answers what the
    // page answered.
    QCoro::Task<PinAnswer> ask(PinAsk ask);
    // The page of prompt `id` closed; none means it closed without an answer.
    void pageClosed(int id, std::optional<PinAnswer> answer);

private:
    using Turn = Pending<Done>;

    ShowPage m_show;
    int m_nextId = 1;
    // Resolved when the newest prompt so far has finished.
    std::shared_ptr<Turn> m_lastTurn;
    QHash<int, std::shared_ptr<Pending<PinAnswer>>> m_open;
};

} // namespace velkani
