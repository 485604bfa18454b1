/*
 * Outside changes (a new list, the shrinkWrapped flag, this item's height) go through refit(),
 * which clears the pass count and asks for a polish. updatePolish() then runs a single pass(), and
 * the list's own contentHeightChanged asks for the next one without clearing the count. fitNow()
 * runs the same passes in a loop instead, with a forced layout between them.
 */
#include "app/screens/conversation/list/message_list_fit.h"

#include <algorithm>

namespace velkani {

MessageListFit::MessageListFit(QQuickItem* parent) : QQuickItem(parent)
{
}

void MessageListFit::setList(QQuickItem* list)
{
    if (m_list == list)
        return;
    disconnect(m_contentHeight);
    m_list = list;
    if (list)
        m_contentHeight = connect(list, SIGNAL(contentHeightChanged()), this, SLOT(onContentHeightChanged()));
    refit();
    Q_EMIT listChanged();
}

void MessageListFit::setShrinkWrapped(bool shrinkWrapped)
{
    if (m_shrinkWrapped == shrinkWrapped)
        return;
    m_shrinkWrapped = shrinkWrapped;
    refit();
    Q_EMIT shrinkWrappedChanged();
}

void MessageListFit::componentComplete()
{
    QQuickItem::componentComplete();
    refit();
}

void MessageListFit::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.height() != oldGeometry.height())
        refit();
}

void MessageListFit::onContentHeightChanged()
{
    // The rows' own change, also one the last pass caused: no new budget.
    if (m_shrinkWrapped)
        polish();
}

void MessageListFit::refit()
{
    m_passes = 0;
    polish();
}

qreal MessageListFit::wantedHeight() const
{
    // Needs m_list set, which pass() checks first. Shrink-wrapped in an area of 600, rows of 240
    // give 240 and rows of 900 give 600.
    const qreal area = std::max<qreal>(0, height());
    return m_shrinkWrapped ? std::min(m_list->property("contentHeight").toReal(), area) : area;
}

bool MessageListFit::pass()
{
    if (!m_list)
        return false;
    const qreal wanted = wantedHeight();
    // Settled: the next change of the rows starts with a full budget.
    if (m_list->height() == wanted) {
        m_passes = 0;
        return false;
    }
    // Budget spent: the list keeps its last height until refit() or fitNow() clears the count, so
    // heights that keep changing each other cannot loop forever.
    if (m_passes >= kMaxPasses)
        return false;
    ++m_passes;
    m_list->setHeight(wanted);
    return true;
}

void MessageListFit::fitNow()
{
    m_passes = 0;
    while (pass())
        QMetaObject::invokeMethod(m_list, "forceLayout");
}

void MessageListFit::updatePolish()
{
    pass();
}

} // namespace velkani
