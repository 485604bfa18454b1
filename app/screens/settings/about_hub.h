#pragma once

// The About hub: whether the testing tools row shows (only while they are
// on) and the update row's subtitle and dot, which follow the update
// service's ready build by themselves.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class AboutHubController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool testingTools READ testingTools NOTIFY changed)
    Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY changed)
    Q_PROPERTY(bool updateReady READ updateReady NOTIFY changed)
    Q_PROPERTY(QString reviewsSubtitle READ reviewsSubtitle CONSTANT)
public:
    explicit AboutHubController(QObject* parent = nullptr);

    bool testingTools() const { return m_testingTools; }
    QString updateSubtitle() const { return updateSubtitleFor(m_readyBuild, m_host); }
    bool updateReady() const { return m_readyBuild.has_value(); }
    QString reviewsSubtitle() const;

    // "You are on build 397 · updates from <host>", or with a ready build
    // "Build <n> is ready · you are on build 397 · updates from <host>".
    static QString updateSubtitleFor(std::optional<int> readyBuild, const QString& host);

    Q_INVOKABLE void setTestingTools(bool on);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    bool m_testingTools = false;
    std::optional<int> m_readyBuild;
    QString m_host;
};

} // namespace velkani
