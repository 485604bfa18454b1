#pragma once

// The translator as QML sees it: the singleton `Lang` of Velkani.L10n.

#include "app/l10n/lang.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace velkani {

class LangQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Lang)
    QML_SINGLETON
    // Goes up with every change of the active pack; bindings that read it
    // re-translate their text.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    static LangQml* instance();
    static LangQml* create(QQmlEngine*, QJSEngine*);

    int revision() const { return Lang::instance().revision(); }

    // `revision` is unused: passing Lang.revision ties the caller's binding to
    // language changes.
    Q_INVOKABLE QString translate(const QString& text, int revision) const;
    Q_INVOKABLE QString plural(qint64 n, const QString& one, const QString& other, int revision) const;
    // The built-in English text of a key, translated.
    Q_INVOKABLE QString keyed(const QString& key, int revision) const;

Q_SIGNALS:
    void revisionChanged();

private:
    LangQml();
};

// Registers the Velkani.L10n QML types. The module lives in a static library,
// so its generated registration is only linked in through this call, made
// once before the first QML engine loads a page.
void registerL10nQmlTypes();

} // namespace velkani
