#pragma once

#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.Core/Config/ColumnConfig.h"

#include <QList>

#include <memory>

class QTimer;

namespace Norvane {

class ColumnState;
class IConfigService;

// The optional columns shared by every panel of the main window. Changes are saved to the
// settings file, gathered over a short delay so that dragging a column edge does not write
// the file at every pixel; a pending change is saved when the layout is destroyed.
class ColumnLayoutViewModel : public ViewModelBase
{
    Q_OBJECT

public:
    static constexpr int SaveDelayMs = 300;

    explicit ColumnLayoutViewModel(std::shared_ptr<IConfigService> settings = nullptr, QObject* parent = nullptr);
    ~ColumnLayoutViewModel() override;

    ColumnState* Size() const { return m_optional[0]; }
    ColumnState* Modified() const { return m_optional[1]; }
    ColumnState* Type() const { return m_optional[2]; }
    ColumnState* Created() const { return m_optional[3]; }
    ColumnState* Attributes() const { return m_optional[4]; }
    ColumnState* Comment() const { return m_optional[5]; }
    const QList<ColumnState*>& Optional() const { return m_optional; }

    void Load(const QList<ColumnConfig>& saved);
    // Writes the layout into the settings and saves the settings file now.
    void Persist();
    bool HasPendingSave() const;

private:
    void ScheduleSave();

    std::shared_ptr<IConfigService> m_settings;
    QList<ColumnState*> m_optional;
    QTimer* m_saveTimer = nullptr;
};

} // namespace Norvane
