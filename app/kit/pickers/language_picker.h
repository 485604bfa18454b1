#pragma once

// The language picker's logic: built-in English, then every published pack
// (or the active one while the index is not known yet) with whether it is
// on this device, has an update or would be downloaded; the search over
// code and names that never hides the current language; and the switch,
// which closes the sheet on success and shows its sentence otherwise.
// While a pack installs, picks are ignored.

#include "app/l10n/lang_pack_store.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

namespace velkani {

class LangPack;

struct LanguageRow {
    QString code;
    QString english; // "Built in" for English
    QString name; // in the language itself
    QString note; // translated; empty when none

    bool operator==(const LanguageRow&) const = default;
};

// English first, then one row per index entry (the index absent: the
// active pack's row, when a pack is active).
std::vector<LanguageRow> languageRows(const std::optional<std::vector<LangIndexEntry>>& index,
    const std::map<QString, QString>& installed, const LangPack* active);
// The rows shown for `search`: those it matches, and always the current one.
std::vector<LanguageRow> keptRows(std::vector<LanguageRow> rows, const QString& search, const QString& current);

class LanguagePickerController : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(QString current READ current NOTIFY changed)
    // A pack is being installed: rows take no taps.
    Q_PROPERTY(bool installing READ installing NOTIFY changed)
    // The index is not known yet and its fetch has not failed.
    Q_PROPERTY(bool indexPending READ indexPending NOTIFY changed)
    Q_PROPERTY(QString indexError READ indexError NOTIFY changed)
    // "No language matches “…”." when the search leaves at most one row.
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
public:
    enum Role {
        CodeRole = Qt::UserRole + 1,
        NameRole,
        SubtitleRole,
        CurrentRole,
        InstallingRole,
    };

    explicit LanguagePickerController(QObject* parent = nullptr);

    // Asks the state for the installed packs and the published index.
    void classBegin() override { }
    void componentComplete() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Whether a row of that code and names is shown for `search`.
    Q_INVOKABLE static bool matches(
        const QString& search, const QString& code, const QString& english, const QString& name);

    const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    const QString& current() const { return m_current; }
    bool installing() const { return m_installing.has_value(); }
    bool indexPending() const { return !m_indexKnown && !m_indexError; }
    QString indexError() const { return m_indexError.value_or(QString()); }
    QString emptyLine() const;
    QString note() const;

    // A tap on the row of `code`; `sheet` is the picker, closed on success.
    Q_INVOKABLE void pick(QQuickItem* sheet, const QString& code);

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    void rebuild();
    QCoro::Task<> runPick(QPointer<QQuickItem> messenger, QString code);

    QString m_search;
    QString m_current = QStringLiteral("en");
    std::optional<QString> m_installing;
    bool m_indexKnown = false;
    bool m_indexNonEmpty = false;
    std::optional<QString> m_indexError;
    std::vector<LanguageRow> m_rows;
};

} // namespace velkani
