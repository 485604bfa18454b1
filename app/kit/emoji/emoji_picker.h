#pragma once

// The full emoji picker's logic: its tabs (Recents, then the emoji set's
// groups), the emoji of the shown tab, the skin tones of an emoji, the
// search view's results and the pick itself, which records the emoji in
// Recents and reports it at once. Recents are the state's, kept in the
// secure store; without a state they live as long as the picker.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class EmojiPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The tab names: "Recents", then the set's groups.
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    // 0 is Recents; the picker opens there.
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QStringList emoji READ emoji NOTIFY emojiChanged)
    Q_PROPERTY(QStringList recents READ recents NOTIFY emojiChanged)
    // Whether the search view takes the place of the grid, bar and tabs.
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(QStringList results READ results NOTIFY searchChanged)
    // What an empty result row says: "No matches" for a search that found
    // nothing, else "Type to search every emoji".
    Q_PROPERTY(QString emptyResultText READ emptyResultText NOTIFY searchChanged)
public:
    explicit EmojiPickerController(QObject* parent = nullptr);

    QStringList tabs() const;
    int tab() const { return m_tab; }
    void setTab(int tab);
    QStringList emoji() const;
    const QStringList& recents() const { return m_recents; }
    bool searching() const { return m_searching; }
    const QStringList& results() const { return m_results; }
    QString emptyResultText() const;

    Q_INVOKABLE QStringList tonesOf(const QString& emoji) const;
    // Records `emoji` at the front of Recents and reports `picked` at once.
    Q_INVOKABLE void pick(const QString& emoji);
    // The search view starts empty each time it opens.
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void closeSearch();
    Q_INVOKABLE void search(const QString& text);

Q_SIGNALS:
    void tabChanged();
    void emojiChanged();
    void searchChanged();
    void picked(const QString& emoji);

private:
    QCoro::Task<> loadRecents();
    QCoro::Task<> record(QString emoji);

    int m_tab = 0;
    QStringList m_recents;
    bool m_searching = false;
    QString m_query;
    QStringList m_results;
};

// Opens the emoji sheet over the window of `context`; the picked emoji's
// text, or none when the sheet was dismissed (or `context` is in no window).
QCoro::Task<std::optional<QString>> showFullEmojiPicker(QQuickItem* context);

} // namespace velkani
