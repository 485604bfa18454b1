/*
 * Normalises the labels put on a message, writes them to the loaded message and the store, and
 * keeps the shared vocabulary in step. setLabels changes memory first, awaits the store, and only
 * then touches the vocabulary, either inserting new labels or refilling it through
 * reloadVocabulary. The notification comes last, when all three agree on the message's labels.
 */
#include "app/state/messages/message_labels.h"

#include "app/data/message_store.h"
#include "app/state/common/state_log.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

MessageLabels::MessageLabels(const MessageSources& sources) : m_sources(sources)
{
}

QString MessageLabels::normalize(const QString& text)
{
    // The cut comes last, so leading and repeated blanks use up none of the 24 units.
    return text.simplified().toLower().left(kMaxLabelLength);
}

QStringList MessageLabels::sorted(const QSet<QString>& vocabulary)
{
    // A QSet has no dependable order, hence the copy and the sort.
    QStringList list(vocabulary.begin(), vocabulary.end());
    std::sort(list.begin(), list.end());
    return list;
}

QCoro::Task<bool> MessageLabels::setLabels(Conversation conversation, Message message, QStringList labels)
{
    if (message.viewOnce() || message.deleted())
        co_return false;
    QStringList cleaned;
    for (const QString& label : std::as_const(labels)) {
        const QString normal = normalize(label);
        // Duplicates are judged after normalising: "Work" and " work " leave one "work".
        if (!normal.isEmpty() && !cleaned.contains(normal))
            cleaned.append(normal);
    }
    const QString chatId = conversation.contact().id();
    // The pointer is used up before the first suspension, as the loaded list may change during
    // one.
    if (Message* loaded = m_sources.loadedMessage(chatId, message.id()))
        loaded->labels() = cleaned;

    const LifeToken::Watch life = m_life.watch();
    auto storing = m_sources.messageStore().setLabels(chatId, message.id(), cleaned);
    co_await std::move(storing);
    life.check();
    QSet<QString>& vocabulary = m_sources.labelVocabulary();
    const bool anyNew
        = std::any_of(cleaned.begin(), cleaned.end(), [&](const QString& l) { return !vocabulary.contains(l); });
    if (anyNew) {
        for (const QString& label : std::as_const(cleaned))
            vocabulary.insert(label);
    } else {
        // A label this message dropped may have had its last use here.
        auto reloading = reloadVocabulary();
        co_await std::move(reloading);
    }
    life.check();
    logState(u"msg", u"label_set", Json { { "n", int(cleaned.size()) } });
    m_sources.notify();
    co_return true;
}

QCoro::Task<> MessageLabels::reloadVocabulary()
{
    const LifeToken::Watch life = m_life.watch();
    auto reading = m_sources.messageStore().labelVocabulary();
    QSet<QString> labels = co_await std::move(reading);
    life.check();
    // Assigned only after a successful read; a throwing store leaves the old vocabulary in place.
    m_sources.labelVocabulary() = std::move(labels);
}

} // namespace velkani
