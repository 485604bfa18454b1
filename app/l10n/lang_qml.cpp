/*
 * Bridges the process-wide translator to QML: one shared LangQml object passes on Lang's revision
 * signal, and its invokable methods hand their text to tx and plural, ignoring the revision
 * argument.
 */
#include "app/l10n/lang_qml.h"

#include "app/l10n/l10n_table.h"

#include <QJSEngine>

// Defined at global scope by the generated registration code, so this declaration must stay
// outside the namespace.
void qml_register_types_Velkani_L10n();

namespace velkani {

LangQml::LangQml()
{
    connect(&Lang::instance(), &Lang::revisionChanged, this, &LangQml::revisionChanged);
}

LangQml* LangQml::instance()
{
    static LangQml* bridge = new LangQml;
    return bridge;
}

LangQml* LangQml::create(QQmlEngine*, QJSEngine*)
{
    LangQml* bridge = instance();
    // Shared by every engine of the process; no engine may delete it.
    QJSEngine::setObjectOwnership(bridge, QJSEngine::CppOwnership);
    return bridge;
}

void registerL10nQmlTypes()
{
    qml_register_types_Velkani_L10n();
}

QString LangQml::translate(const QString& text, int) const
{
    return tx(text);
}

QString LangQml::plural(qint64 n, const QString& one, const QString& other, int) const
{
    return velkani::plural(n, one, other);
}

QString LangQml::keyed(const QString& key, int) const
{
    return tx(L10n::t(key));
}

} // namespace velkani
