#pragma once

// PollForm: what the poll sheet holds while it is open: the optional name,
// the question, the option fields (two at the start, at most ten) and the
// anonymity switch. Its check runs when the user confirms: a blank
// question first, then fewer than two non-blank options; the texts go to
// the state as typed, which trims them and drops blank options.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class PollForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the poll flow")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY changed)
    Q_PROPERTY(QStringList options READ options NOTIFY optionCountChanged)
    Q_PROPERTY(int optionCount READ optionCount NOTIFY optionCountChanged)
    Q_PROPERTY(bool canAddOption READ canAddOption NOTIFY optionCountChanged)
    Q_PROPERTY(bool anonymous READ anonymous WRITE setAnonymous NOTIFY changed)
    // The switch's subtitle (English), following the switch.
    Q_PROPERTY(QString anonymityNote READ anonymityNote NOTIFY changed)
public:
    static constexpr int kMaxOptions = 10;
    static inline const QString kNoQuestion = QStringLiteral("Ask a question first.");
    static inline const QString kTooFewOptions = QStringLiteral("A poll needs at least two options.");

    using QObject::QObject;

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    const QString& question() const { return m_question; }
    void setQuestion(const QString& question);
    const QStringList& options() const { return m_options; }
    int optionCount() const { return int(m_options.size()); }
    bool canAddOption() const { return m_options.size() < kMaxOptions; }
    bool anonymous() const { return m_anonymous; }
    void setAnonymous(bool on);
    QString anonymityNote() const;

    Q_INVOKABLE void setOption(int index, const QString& text);
    // Appends an empty option field while there are fewer than ten.
    Q_INVOKABLE void addOption();

    // The sentence that keeps the sheet open, none when the poll may go.
    std::optional<QString> check() const;

Q_SIGNALS:
    void changed();
    void optionCountChanged();

private:
    QString m_name;
    QString m_question;
    QStringList m_options { QString(), QString() };
    bool m_anonymous = false;
};

} // namespace velkani
