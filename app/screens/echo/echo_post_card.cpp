/*
 * Flattens a thread node and its direct replies into ready-to-draw values for one card.
 * echoCardOf() is the way in: it picks the previews, decides which actions are live, takes labels
 * from the helpers and lets addEchoMedia() add the media keys. Nothing is kept between calls, so a
 * changed node, count or language needs a new map.
 */
#include "app/screens/echo/echo_post_card.h"

#include "app/kit/labels/time_labels.h"
#include "app/l10n/lang.h"

#include <QVariantList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

QString echoCountLabel(qint64 count, const QString& word)
{
    return count != 0 ? QString::number(count) : tx(word);
}

void addEchoMedia(QVariantMap& map, const ThreadNode& node)
{
    // A removed post keeps the three keys but with empty values, so QML finds the same shape
    // either way.
    const bool shown = !node.removed;
    map.insert(u"pictures"_s, shown ? node.pictures : QStringList());
    map.insert(u"clipUrl"_s, shown && node.clip ? node.clip->url : QString());
    map.insert(u"posterUrl"_s, shown && node.clip ? node.clip->poster : QString());
}

QString echoMediaLine(const ThreadNode& node)
{
    if (node.removed)
        return {};
    // Only what is present gets a part, so a node without media gives an empty line.
    QStringList parts;
    if (const qsizetype n = node.pictures.size(); n > 0)
        parts.append(plural(n, u"1 picture"_s, QString::number(n) + u" pictures"_s));
    if (node.clip)
        parts.append(tx(u"1 clip"_s));
    return parts.join(u" \u00b7 "_s);
}

std::vector<const ThreadNode*> echoCardPreviews(const std::vector<ThreadNode>& replies)
{
    // The result points into `replies`, which must outlive it and stay unchanged.
    std::vector<const ThreadNode*> live;
    for (const ThreadNode& reply : replies)
        if (!reply.removed)
            live.push_back(&reply);
    // Counts 5 at 10:00, 2 at 09:00 and 5 at 09:30 give the 09:30 reply, then the 10:00 one.
    // Replies equal in both keep their given order.
    std::ranges::stable_sort(live, [](const ThreadNode* a, const ThreadNode* b) {
        if (a->amp != b->amp)
            return a->amp > b->amp;
        return a->time < b->time;
    });
    if (live.size() > 2)
        live.resize(2);
    return live;
}

QVariantMap echoCardOf(const EchoCardInput& input)
{
    // The caller must set `node`; its null default is not tested.
    const ThreadNode& node = *input.node;
    const bool amplifiable = input.open && !node.removed && !input.pending;
    QVariantList previews;
    const std::vector<const ThreadNode*> shown = echoCardPreviews(input.replies);
    for (const ThreadNode* reply : shown)
        previews.append(QVariantMap { { u"tag"_s, reply->tag }, { u"avatar"_s, reply->avatar.value_or(QString()) },
            { u"body"_s, reply->body }, { u"amp"_s, reply->amp } });
    QString viewAll;
    // `reverbs` counts every depth while `shown` holds at most two direct replies: 2 shown of 7
    // gives "View all 7 Reverbs", 1 of 1 gives nothing. The singular text appears when the one
    // reply counted is not previewed.
    if (qsizetype(shown.size()) < input.reverbs)
        viewAll = input.reverbs == 1 ? tx(u"View 1 Reverb"_s)
                                     : tx(u"View all "_s) + QString::number(input.reverbs) + tx(u" Reverbs"_s);
    QVariantMap card {
        { u"id"_s, node.id },
        { u"tag"_s, node.tag },
        { u"avatar"_s, node.avatar.value_or(QString()) },
        { u"badge"_s, node.badge.value_or(QString()) },
        { u"mine"_s, node.mine },
        { u"conductor"_s, node.conductor },
        { u"pending"_s, input.pending },
        { u"removed"_s, node.removed },
        { u"title"_s, node.removed ? QString() : node.title },
        { u"body"_s, node.body.trimmed().isEmpty() ? QString() : node.body },
        { u"time"_s, formatTime(node.time.toMSecsSinceEpoch()) },
        { u"amplified"_s, node.amplifiedByMe },
        { u"ampLabel"_s, echoCountLabel(node.amp, u"Amplify"_s) },
        { u"reverbLabel"_s, echoCountLabel(input.reverbs, u"Reverb"_s) },
        { u"views"_s, input.views },
        { u"mediaLine"_s, echoMediaLine(node) },
        { u"amplifiable"_s, amplifiable },
        { u"openable"_s, !input.pending },
        { u"shareable"_s, !node.removed },
        { u"pressable"_s, input.longPress && !node.removed && !input.pending },
        { u"previews"_s, previews },
        { u"viewAll"_s, viewAll },
    };
    addEchoMedia(card, node);
    return card;
}

} // namespace velkani
