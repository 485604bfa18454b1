#pragma once

// The chat list's search inside message texts: 250 ms after the last change
// of the search text (on the app's clock) one search runs; its answer is
// grouped per chat and applied only while it is the newest search started
// and nothing cleared the hits since.

#include "chat_list_sections.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace velkani {

class ScheduledCall;

class ChatMessageSearch : public QObject {
    Q_OBJECT
public:
    using Answer = QList<std::pair<QString, Message>>;
    // What runs one search; the chat list passes the state's searchAllChats.
    using Searcher = std::function<QCoro::Task<Answer>(QString text)>;

    static constexpr int kDebounceMs = 250;

    explicit ChatMessageSearch(Searcher searcher, QObject* parent = nullptr);
    ~ChatMessageSearch() override;

    // Runs after every change of the search text: an empty trimmed text
    // clears the hits at once; otherwise the search is (re)scheduled and the
    // current hits stay until its answer replaces them.
    void textChanged(const QString& text);
    // Drops the hits and any search scheduled or under way (a filter change).
    void clear();
    const QList<ContentHit>& hits() const { return m_hits; }

Q_SIGNALS:
    // The hits changed.
    void hitsChanged();

private:
    QCoro::Task<> run(QString text);
    void setHits(QList<ContentHit> hits);

    Searcher m_searcher;
    std::unique_ptr<ScheduledCall> m_debounce;
    // Bumped by every search started and every clear: an answer applies only
    // while its number is still the newest.
    int m_generation = 0;
    QList<ContentHit> m_hits;
};

} // namespace velkani
