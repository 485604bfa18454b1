#pragma once

// MoodAvatar: a person's own face card moving through the expressions of
// their current mood reaction, standing in their avatar. `moodAvatarFor`
// says whether there is one for an account ("self" for the user's own): a
// state in scope whose current mood for it can be drawn. The face loads
// again only when the mood's pack, template or the account changes (a new
// set time alone changes nothing); it animates at the template's frame rate
// while shown, and draws nothing for a face card that does not read or a
// face without a rig.

#include "app/expressive/mm_identity.h"
#include "app/expressive/mm_pack.h"
#include "app/expressive/mm_ref.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class ScheduledCall;

// The current mood of `account` that a mood avatar can draw; none without a
// state or an account.
std::optional<MmMood> moodAvatarFor(const AppState* state, const QString& account);

class MoodAvatar : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Empty: no mood is shown (groups and Focus collections).
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
    // A current mood stands in the avatar.
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // Its face and template are loaded and drawn.
    Q_PROPERTY(bool drawing READ drawing NOTIFY drawingChanged)
public:
    explicit MoodAvatar(QQuickItem* parent = nullptr);
    ~MoodAvatar() override;

    const QString& accountId() const { return m_accountId; }
    void setAccountId(const QString& id);
    bool shown() const { return m_mood.has_value(); }
    bool drawing() const { return m_face && m_template; }
    int frame() const { return m_frame; }
    bool animating() const { return m_timer != nullptr; }
    // How often the face was asked for (a load that began).
    int loads() const { return m_loads; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void accountIdChanged();
    void shownChanged();
    void drawingChanged();

private:
    void follow();
    void _load();
    static QCoro::Task<> loading(QPointer<MoodAvatar> self, quint64 generation, MmRef ref, QString account);
    void startTimer();
    void tick();

    QString m_accountId;
    std::optional<MmMood> m_mood;
    QString m_loadedFor; // the account of the last load
    std::optional<MmIdentity> m_face;
    std::optional<MmTemplate> m_template;
    int m_frame = 0;
    std::unique_ptr<ScheduledCall> m_timer;
    quint64 m_generation = 0; // a new mood makes an earlier load stale
    int m_loads = 0;
};

} // namespace velkani
