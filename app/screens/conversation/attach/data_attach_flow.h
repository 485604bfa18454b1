#pragma once

// DataAttachFlow: the attach sheet's "Velkani · Data" choice. It offers the
// media already in the user's chats (photos and videos, voice notes,
// documents) and sends what was picked into this chat as the user's own new
// messages: voice notes first, then documents under one caption, then each
// video through its review page, then the photos as one batch under one
// caption, each kind in picking order. An item over the single-blob limit
// is refused with the size notice; there is no large-item route from Data.

#include "app/screens/conversation/attach/attach_flow.h"
#include "app/state/media/data_items.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class DataAttachFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The flow whose Data choice this answers.
    Q_PROPERTY(AttachFlow* attach READ attach WRITE setAttach NOTIFY attachChanged)
public:
    static inline const QString kVoiceCopyName = QStringLiteral("pick_voice.m4a");

    explicit DataAttachFlow(QObject* parent = nullptr);

    AttachFlow* attach() const { return m_attach; }
    void setAttach(AttachFlow* attach);

    // Opens the Data picker on `first` (several picks allowed) and sends the picks.
    QCoro::Task<> _attachFromData(DataTab first);

    // The Data picker; pickFromData over the screen by default.
    std::function<QCoro::Task<std::optional<QList<DataItem>>>(QList<DataTab> tabs, DataTab first)> pick;

Q_SIGNALS:
    void attachChanged();

private:
    QCoro::Task<> runPicks(QList<DataItem> picks, QString contactId);
    // The item's plain bytes when it can be had and fits one blob (else the
    // size notice shows); none to pass it over.
    QCoro::Task<std::optional<QByteArray>> sendableBytes(DataItem item);

    QPointer<AttachFlow> m_attach;
};

} // namespace velkani
