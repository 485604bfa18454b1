#pragma once

// VuvaruZovuComposite: the reaction of a face-reaction message drawn with
// its face. The face is resolved for a key (pack, template and the face it
// stands for: "own" or the sender's face-card path for "self", else the
// pack character), again only when the key changes: the state's face for
// the reference, else the template character's own face, else none (the
// frame alone). An answer for an older key is dropped.

#include "app/screens/conversation/bodies/reaction_square.h"
#include "app/screens/conversation/bodies/vuvaru_zovu_facts.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class VuvaruZovuComposite : public ReactionSquare {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VuvaruZovuFacts* facts READ facts WRITE setFacts NOTIFY factsChanged)
public:
    explicit VuvaruZovuComposite(QQuickItem* parent = nullptr);

    VuvaruZovuFacts* facts() const { return m_facts; }
    void setFacts(VuvaruZovuFacts* facts);

    // The key last resolved and the face it gave (none yet, or none found).
    const QString& faceKey() const { return m_key; }
    const std::shared_ptr<const MmIdentity>& face() const { return m_face; }

Q_SIGNALS:
    void factsChanged();
    // A resolved face was set.
    void faceResolved();

private:
    void refresh();
    QString keyFor(const VuvaruZovuFacts::Reaction& reaction) const;
    void _resolve(VuvaruZovuFacts::Reaction reaction, QString key);
    static QCoro::Task<> resolving(QPointer<VuvaruZovuComposite> self, VuvaruZovuFacts::Reaction reaction, QString key);
    void draw();

    QPointer<VuvaruZovuFacts> m_facts;
    QString m_key;
    std::shared_ptr<const MmIdentity> m_face;
};

} // namespace velkani
