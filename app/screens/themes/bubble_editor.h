#pragma once

// The bubble editor of one side (sent or received): the bubble's own swatch
// and a swatch per part with its contrast warning, the shadow switch, and
// the automatic colours for the side. Text, time and name are measured
// against the side's fill in effect (4.5, 3 and 3); the other parts never
// warn. Every change goes to the state's chat skin with the preset "custom".

#include "app/screens/themes/theme_choice_view.h"
#include "app/theme/chat_skin.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class BubbleEditorController : public ThemeChoiceView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool mine READ mine WRITE setMine NOTIFY changed)
    // [{part ("bubble" or a part's name), label, icon, code (null: none),
    // fallback, defaultLabel, warning}], the bubble first.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool shadowOn READ shadowOn NOTIFY changed)
    // "The theme's own · on" or "Your choice · off" and the like.
    Q_PROPERTY(QString shadowSubtitle READ shadowSubtitle NOTIFY changed)
public:
    explicit BubbleEditorController(QObject* parent = nullptr);

    bool mine() const { return m_mine; }
    void setMine(bool mine);
    QVariantList rows() const { return m_rows; }
    bool shadowOn() const { return m_shadowOn; }
    QString shadowSubtitle() const { return m_shadowSubtitle; }

    // Stores the code of "bubble" or a part; null drops it.
    Q_INVOKABLE void setCode(const QString& part, const QVariant& code);
    // Makes the side's shadow a choice: the opposite of the one in effect.
    Q_INVOKABLE void flipShadow();
    // Drops the side's part colours and shadow choice; its fill stays.
    Q_INVOKABLE void automatic();

Q_SIGNALS:
    void changed();

protected:
    void refresh() override;

private:
    ChatSkin skin();
    void store(const ChatSkin& skin);

    bool m_mine = true;
    QVariantList m_rows;
    bool m_shadowOn = false;
    QString m_shadowSubtitle;
};

} // namespace velkani
