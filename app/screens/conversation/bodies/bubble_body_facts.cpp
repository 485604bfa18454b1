/*
 * Turns one message into a flat Shown value that the bubble's column binds to. rebuild() looks the
 * message up, shownFor() works out each field from the state, the conversation and the message,
 * and changed goes out only when the result differs from the last one. The actions at the end
 * check m_shown before acting, so a tap on something no longer shown does nothing.
 */
#include "app/screens/conversation/bodies/bubble_body_facts.h"

#include "app/models/conversation.h"
#include "app/net/preview/link_preview_fetcher.h"
#include "app/screens/conversation/bodies/external_link.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/peers/peers_family.h"
#include "app/state/safety/safety_family.h"

#include <QUrl>

namespace velkani {

namespace {

// From this many hops on a message reads as forwarded many times.
constexpr int kManyHops = 5;

// A card shows only for a link the text itself holds: a card naming any
// other page would pass it off under the sender's words.
bool cardMatchesText(const Message& message)
{
    // Needs a message with a link preview; the caller tests that first. The whole address must be
    // equal: a link to a site's front page in the text does not admit a card for a page deeper on
    // that site.
    const QUrl card(message.linkPreview()->url());
    for (const QUrl& link : LinkPreviewFetcher::allUrls(message.text())) {
        if (link == card)
            return true;
    }
    return false;
}

bool isCaptionedKind(MediaKind kind)
{
    return kind == MediaKind::image || kind == MediaKind::video || kind == MediaKind::file;
}

// The kind's one-line preview without its caption, which shows below it.
QString kindLine(const Message& message)
{
    // The text is cleared on a copy, so the message in the state keeps its caption.
    Message bare = message;
    bare.setText(QString());
    return bare.preview();
}

} // namespace

BubbleBodyFacts::BubbleBodyFacts(QObject* parent) : MessageFollower(parent)
{
    // The base constructor cannot reach this override, so the first values are computed here.
    rebuild();
}

void BubbleBodyFacts::rebuild()
{
    const auto [state, conversation, message] = find();
    Shown shown = message ? shownFor(*state, *conversation, *message) : Shown();
    // The comparison is the defaulted one over all of Shown, so a new field there takes part by
    // itself. All properties share the one signal, and this test spares the bindings a redraw on
    // unrelated notifications.
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    Q_EMIT changed();
}

BubbleBodyFacts::Shown BubbleBodyFacts::shownFor(
    const AppState& state, const Conversation& conversation, const Message& m)
{
    Shown s;
    s.known = true;
    s.mine = m.mine();
    const bool deleted = m.deleted();
    // A received view-once message is locked until viewed and opened after. One's own, while not
    // marked viewed, is neither, so its media shows as usual with the view-once label.
    const bool viewOnceLocked = m.viewOnce() && !m.mine() && !m.viewed() && !deleted;
    const bool viewOnceOpened = m.viewOnce() && m.viewed() && !deleted;
    const MediaKind kind = m.mediaKind();
    const QString caption = m.caption();
    const std::optional<QString>& account = conversation.contact().accountId();
    const bool flagged = state.safety().shouldBlurAbusive(account, m);

    s.edgeToEdge
        = (kind == MediaKind::image || kind == MediaKind::video) && !deleted && !viewOnceLocked && !viewOnceOpened;

    if (m.forwardHops() > 0 && !deleted) {
        // 4 hops read "Forwarded", 5 read "Forwarded many times".
        s.forwardedMany = m.forwardHops() >= kManyHops;
        s.forwardedText = s.forwardedMany ? QStringLiteral("Forwarded many times") : QStringLiteral("Forwarded");
    }
    // The sender id is part of the test, which makes the dereference below valid.
    s.senderShown = conversation.group() && !m.mine() && !m.system() && m.senderId();
    if (s.senderShown) {
        s.senderLabel = state.peers().groupSenderLabel(m.senderId());
        s.senderAccountId = *m.senderId();
    }
    s.focusShown = conversation.contact().isFocus() && !m.system() && !deleted && m.filedFromLabel();
    if (s.focusShown) {
        s.focusLabel = *m.filedFromLabel();
        s.focusAccountId = m.filedFromAccount().value_or(QString());
        // A label "You" alone is not enough: with an account attached it is somebody's name and
        // not the user.
        s.focusIsMe = !m.filedFromAccount() && s.focusLabel == u"You";
    }
    s.quoteShown = !deleted && m.replyToText();
    if (s.quoteShown) {
        s.quoteText = *m.replyToText();
        s.quoteReference = m.replyToWire().value_or(QString());
    }
    s.viewOnceLabelShown = m.mine() && m.viewOnce() && !deleted;

    // The order decides which body wins: deletion hides everything else, and the abuse cover comes
    // before the view-once states and the message's own kind.
    if (deleted) {
        s.body = QStringLiteral("deleted");
    } else if (flagged) {
        s.body = QStringLiteral("flagged");
        // Warnings are muted per person, so only a chat with one offers it.
        s.muteOffered = account.has_value() && !conversation.group();
    } else if (viewOnceLocked) {
        s.body = QStringLiteral("viewOnceLocked");
    } else if (viewOnceOpened) {
        s.body = QStringLiteral("viewOnceOpened");
    } else if (kind == MediaKind::expression) {
        s.body = QStringLiteral("expression");
    } else if (kind == MediaKind::none) {
        s.body = QStringLiteral("text");
        s.bodyText = m.text();
    } else {
        s.body = QStringLiteral("preview");
        // The caption is left out of the preview line because captionShown puts it below the body;
        // otherwise it would appear twice.
        s.bodyText = kindLine(m);
    }

    s.captionShown = !deleted && !caption.isEmpty() && isCaptionedKind(kind);
    if (s.captionShown)
        s.caption = m.text();
    // cardMatchesText comes last because it dereferences the preview. View-once messages get no
    // card, whatever their text holds.
    s.linkCardShown = !deleted && !m.viewOnce() && m.linkPreview() && cardMatchesText(m);
    if (s.linkCardShown) {
        s.linkTitle = m.linkPreview()->title();
        s.linkHost = m.linkPreview()->host();
        s.linkDescription = m.linkPreview()->description();
        s.linkImage = m.linkPreview()->image().value_or(QByteArray());
        s.linkUrl = m.linkPreview()->url();
    }
    if (!deleted)
        s.labels = m.labels();

    // The footer stands with the message only while its content shows; a
    // covered text shows none at all.
    const bool footer = !deleted && !viewOnceLocked && !viewOnceOpened;
    // A plain text or a photo with a caption has a last line for the footer to join, so it is
    // "inline". A photo without a caption, a locked view-once message or a deleted text gets
    // "row", unless flagged.
    const bool inlineFooter = footer && (kind == MediaKind::none || (isCaptionedKind(kind) && !caption.isEmpty()));
    s.footerPlacement = flagged ? QStringLiteral("none")
        : inlineFooter          ? QStringLiteral("inline")
                                : QStringLiteral("row");
    return s;
}

void BubbleBodyFacts::revealFlagged() const
{
    // Acts only while the cover is what the bubble shows, so a late tap after the body changed
    // reveals nothing.
    if (AppState* state = AppScope::instance().state(); state && m_shown.body == u"flagged")
        state->safety().revealFlagged(messageId());
}

void BubbleBodyFacts::muteWarnings() const
{
    AppState* state = AppScope::instance().state();
    // The conversation is looked up anew and its account tested again, since m_shown only
    // remembers how things stood at the last rebuild.
    const Conversation* conversation = state ? state->loadedConversation(contactId()) : nullptr;
    if (!m_shown.muteOffered || !conversation || !conversation->contact().accountId())
        return;
    state->safety().muteSafetyChat(*conversation->contact().accountId());
}

void BubbleBodyFacts::openLink(QQuickItem* from) const
{
    // linkUrl is filled only together with the card, which has already been matched against the
    // text. Strict parsing makes a malformed address invalid instead of repairing it.
    if (m_shown.linkCardShown)
        ExternalLink::openExternalLink(from, QUrl(m_shown.linkUrl, QUrl::StrictMode));
}

} // namespace velkani
