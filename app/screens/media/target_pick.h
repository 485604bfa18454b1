#pragma once

// The target picker's rules: the candidate chats split into people and
// groups, the user's circles with their candidate people, a search by name
// or handle within the current tab (by circle name in Circles, whose shown
// chats are the shown circles' members), and the picked chats. Plain
// data, no UI.

#include <QList>
#include <QString>
#include <QStringList>

namespace velkani {

class AppState;

class TargetPick {
public:
    enum class Tab { handles, groups, circles };

    struct Chat {
        QString contactId;
        QString display;
        QString initials;
        bool group = false;
        QString handle;
    };
    struct Circle {
        QString id;
        QString name;
        // The circle's people that are candidates, in the candidates' order.
        QStringList members;
    };

    TargetPick() = default;
    TargetPick(QList<Chat> chats, QList<Circle> circles);
    // The share-in targets and the user's circles, sorted by name.
    static TargetPick of(const AppState& state);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab) { m_tab = tab; }
    const QString& search() const { return m_search; }
    void setSearch(const QString& text) { m_search = text; }
    // Another candidate list that keeps this one's tab, search and picks.
    void takeChoicesOf(const TargetPick& other);

    bool hasCandidates() const { return !m_chats.isEmpty(); }
    // People, groups or circles.
    int count(Tab tab) const;
    // The current tab's chats whose display label or handle holds the
    // search; in Circles the members of the shown circles, in circle order.
    QList<Chat> shownChats() const;
    // The circles (only in Circles) whose name holds the search.
    QList<Circle> shownCircles() const;

    bool isPicked(const QString& contactId) const { return m_picked.contains(contactId); }
    // True when the circle has candidate members and all are picked.
    bool isCirclePicked(const QString& circleId) const;
    // True when something is shown and all of it is picked.
    bool allShownPicked() const;
    void toggle(const QString& contactId);
    // Unpicks the members when all are picked, else picks the rest.
    void toggleCircle(const QString& circleId);
    // Clears the shown chats when all are picked, else picks the rest.
    void toggleAllShown();

    // The picked chats among the candidates: a pick that is no longer one
    // never counts nor gets sent.
    int pickedCount() const { return int(picked().size()); }
    // The picked candidates' ids in list order.
    QStringList picked() const;
    // "Nobody to forward to", "1 :Handle", "3 :Handles" (translated).
    static QString circleSubtitle(qsizetype members);

    // Translated: "Forward to :Handles".
    QString title(const QString& given) const;
    // English, as the search field translates its hint: "Search ::Groups".
    QString searchHint() const;
    // "Forward to Ada", "Forward to 3", "Pick :Handles".
    QString sendLabel(const QString& given) const;

    static QString tabName(Tab tab);

private:
    // The trimmed search, lower-cased.
    QString query() const { return m_search.trimmed().toLower(); }
    const Chat* chatOf(const QString& contactId) const;
    void setPicked(const QStringList& ids, bool picked);

    QList<Chat> m_chats;
    QList<Circle> m_circles;
    Tab m_tab = Tab::handles;
    QString m_search;
    QStringList m_picked;
};

} // namespace velkani
