/*
 * Holds the setters of one column, which store through SetField and name the signal for the
 * change.
 */
#include "Norvane.App/ViewModels/ColumnState.h"

#include <cmath>

namespace Norvane {

ColumnState::ColumnState(QString key, bool visible, double width, QObject* parent)
    : ViewModelBase(parent)
    , m_key(std::move(key))
    , m_visible(visible)
    , m_width(width)
{
}

void ColumnState::SetVisible(bool visible)
{
    SetField(m_visible, visible, &ColumnState::VisibleChanged, "Visible");
}

void ColumnState::SetWidth(double width)
{
    // NaN is unequal even to itself, so a plain comparison would see a change here.
    if (std::isnan(width) && std::isnan(m_width))
        return;
    SetField(m_width, width, &ColumnState::WidthChanged, "Width");
}

} // namespace Norvane
