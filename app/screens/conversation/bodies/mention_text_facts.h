#pragma once

// MentionTextFacts: the spans a message text of one chat is drawn with (see
// TextSpans), for the kit's InlineFooterText, with one 18 by 15 px size per
// chip. Redrawn on every notification: handles learned later are
// recognised in texts already shown.

#include "app/screens/conversation/bodies/text_spans.h"
#include "app/screens/conversation/bubble/message_follower.h"

#include <QVariantList>

namespace velkani {

class MentionTextFacts : public MessageFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputsChanged)
    // { text, kind: "plain" | "link" | "person" | "group", href, account }.
    Q_PROPERTY(QVariantList spans READ spans NOTIFY changed)
    Q_PROPERTY(QVariantList chipSizes READ chipSizes NOTIFY changed)
public:
    explicit MentionTextFacts(QObject* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    QVariantList spans() const;
    QVariantList chipSizes() const;
    const QList<TextSpan>& textSpans() const { return m_spans; }

Q_SIGNALS:
    void changed();

private:
    void rebuild() override;

    QString m_text;
    QList<TextSpan> m_spans;
};

} // namespace velkani
