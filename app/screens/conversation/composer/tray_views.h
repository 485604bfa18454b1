#pragma once

// The reactions tray's two drawn views: a template with the tile face
// (tiles still, the preview playing), and a character bubble's face,
// covering its disc. Both follow the tray as faces arrive.

#include "app/screens/conversation/bodies/reaction_square.h"
#include "app/screens/conversation/composer/expressive_tray.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class TrayReaction : public ReactionSquare {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ExpressiveTray* tray READ tray WRITE setTray NOTIFY inputsChanged)
    Q_PROPERTY(QString packId READ packId WRITE setPackId NOTIFY inputsChanged)
    Q_PROPERTY(QString templateId READ templateId WRITE setTemplateId NOTIFY inputsChanged)
public:
    explicit TrayReaction(QQuickItem* parent = nullptr);

    ExpressiveTray* tray() const { return m_tray; }
    void setTray(ExpressiveTray* tray);
    const QString& packId() const { return m_packId; }
    void setPackId(const QString& id);
    const QString& templateId() const { return m_templateId; }
    void setTemplateId(const QString& id);

Q_SIGNALS:
    void inputsChanged();

private:
    void refresh();

    QPointer<ExpressiveTray> m_tray;
    QString m_packId;
    QString m_templateId;
};

class TrayCharacterFace : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ExpressiveTray* tray READ tray WRITE setTray NOTIFY inputsChanged)
    Q_PROPERTY(QString character READ character WRITE setCharacter NOTIFY inputsChanged)
    // A face arrived for the character; until then the bubble shows its initial.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
public:
    explicit TrayCharacterFace(QQuickItem* parent = nullptr);

    ExpressiveTray* tray() const { return m_tray; }
    void setTray(ExpressiveTray* tray);
    const QString& character() const { return m_character; }
    void setCharacter(const QString& id);
    bool loaded() const { return m_face != nullptr; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void inputsChanged();
    void loadedChanged();

private:
    void refresh();

    QPointer<ExpressiveTray> m_tray;
    QString m_character;
    std::shared_ptr<const MmIdentity> m_face;
};

} // namespace velkani
