#pragma once

// GifAttachFlow: the composer's GIF entry. GIF files picked on the computer
// go as pictures in order, without a caption, the first with the armed
// reply; one over the single-blob limit is skipped with the size notice.
// Any other failure says "Could not attach GIF". The picker is a hook, the
// system's by default.

#include "app/screens/conversation/attach/attach_flow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <qcoro/qcorotask.h>

namespace velkani {

class GifAttachFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The composer's attach flow, whose chat, size limit and notices these share.
    Q_PROPERTY(AttachFlow* attach READ attach WRITE setAttach NOTIFY attachChanged)
public:
    explicit GifAttachFlow(QObject* parent = nullptr);

    AttachFlow* attach() const { return m_attach; }
    void setAttach(AttachFlow* attach);

    Q_INVOKABLE void start();
    QCoro::Task<> attachGif();

    std::function<QCoro::Task<QList<PickedFile>>()> pickGifs;

Q_SIGNALS:
    void attachChanged();

private:
    QPointer<AttachFlow> m_attach;
};

} // namespace velkani
