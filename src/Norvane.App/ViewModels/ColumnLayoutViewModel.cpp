/*
 * Builds the fixed set of optional columns, lays the saved visibility and widths over the
 * defaults, and writes later changes back through the settings service. A change signal from a
 * column starts a single-shot timer whose timeout calls Persist, and the destructor calls it for a
 * change still waiting. The saved layout is loaded before the signals are connected, so
 * construction alone schedules no save.
 */
#include "Norvane.App/ViewModels/ColumnLayoutViewModel.h"

#include "Norvane.App/ViewModels/ColumnState.h"
#include "Norvane.Core/Config/IConfigService.h"

#include <QCoreApplication>
#include <QTimer>

namespace Norvane {

ColumnLayoutViewModel::ColumnLayoutViewModel(std::shared_ptr<IConfigService> settings, QObject* parent)
    : ViewModelBase(parent)
    , m_settings(std::move(settings))
{
    // The order matters: the header's accessors read the list by position, with Size() at 0 and
    // Comment() at 5.
    const struct
    {
        const char* key;
        bool visible;
        double width;
    } defaults[] = { { "size", true, 90 }, { "modified", true, 150 }, { "type", true, 110 }, { "created", false, 150 },
        { "attributes", false, 90 }, { "comment", false, 200 } };
    for (const auto& d : defaults)
        m_optional.append(new ColumnState(QString::fromLatin1(d.key), d.visible, d.width, this));
    if (m_settings)
        Load(m_settings->Current().Columns());
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(SaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, [this] {
        try {
            Persist();
        } catch (const std::exception& e) {
            qWarning("Could not save the column layout: %s", e.what());
        }
    });
    for (ColumnState* state : m_optional) {
        connect(state, &ColumnState::VisibleChanged, this, &ColumnLayoutViewModel::ScheduleSave);
        connect(state, &ColumnState::WidthChanged, this, &ColumnLayoutViewModel::ScheduleSave);
    }
}

ColumnLayoutViewModel::~ColumnLayoutViewModel()
{
    if (HasPendingSave()) {
        try {
            Persist();
        } catch (const std::exception& e) {
            qWarning("Could not save the column layout: %s", e.what());
        }
    }
}

void ColumnLayoutViewModel::Load(const QList<ColumnConfig>& saved)
{
    for (const ColumnConfig& entry : saved) {
        for (ColumnState* state : m_optional) {
            if (!entry.Key || state->Key() != *entry.Key)
                continue;
            state->SetVisible(entry.Visible);
            // A saved width of zero or less keeps the column's present width; visibility is taken
            // over either way.
            if (entry.Width > 0)
                state->SetWidth(entry.Width);
        }
    }
}

void ColumnLayoutViewModel::Persist()
{
    // A direct call also cancels the delayed save, which would only write the same layout again.
    m_saveTimer->stop();
    if (!m_settings)
        return;
    QList<ColumnConfig> columns;
    for (const ColumnState* state : m_optional)
        columns.append({ state->Key(), state->Visible(), state->Width() });
    m_settings->Current().Columns() = columns;
    m_settings->Store().Save(m_settings->Current());
}

bool ColumnLayoutViewModel::HasPendingSave() const
{
    return m_saveTimer && m_saveTimer->isActive();
}

void ColumnLayoutViewModel::ScheduleSave()
{
    // Starting a running timer restarts it, so a long drag is saved once, 300 ms after its last
    // change.
    if (m_settings)
        m_saveTimer->start();
}

} // namespace Norvane
