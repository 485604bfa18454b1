#pragma once

// What the stateless post card draws of one Resonance: its marks, texts,
// the action row's labels and which actions are live, and the preview of its
// two strongest live replies, as one map for the card's QML. Texts are
// translated here; user content stays verbatim.

#include "app/screens/echo/echo_thread_tree.h"

#include <QVariantMap>

#include <vector>

namespace velkani {

struct EchoCardInput {
    const ThreadNode* node = nullptr;
    std::vector<ThreadNode> replies; // direct replies, oldest first
    qsizetype reverbs = 0; // every reply below, at any depth
    qint64 views = 0;
    bool open = false; // Amplify is allowed in this Echo
    bool pending = false;
    bool longPress = false; // the screen gives a long-press action
};

// Keys: id, tag, avatar, badge, mine, conductor, pending, removed, title,
// body, time, amplified, ampLabel, reverbLabel, views, mediaLine,
// amplifiable, openable, shareable, pressable, previews [{tag, avatar,
// body, amp}], viewAll (empty when every reply is previewed).
QVariantMap echoCardOf(const EchoCardInput& input);

// The count of an action button, or its translated `word` while it is zero.
QString echoCountLabel(qint64 count, const QString& word);

// "2 pictures · 1 clip" of what the node carries; empty for a removed node.
QString echoMediaLine(const ThreadNode& node);
// The carousel's entries of a card or thread row: "pictures", "clipUrl" and
// "posterUrl", empty for a removed post.
void addEchoMedia(QVariantMap& map, const ThreadNode& node);

// The live replies a card previews: highest Amplify count first, older
// first on a tie, at most two.
std::vector<const ThreadNode*> echoCardPreviews(const std::vector<ThreadNode>& replies);

} // namespace velkani
