#pragma once

#include "Norvane.Desktop/Views/Tools/ToolDialog.h"

#include <memory>

class QComboBox;
class QListView;

namespace Norvane {

class ChecksumViewModel;

// The modal window of the checksum tool: the algorithm, run, cancel and save on top, one
// painted row per file (name, digest, status) and the status line. Closing ends only the
// window: the model (held shared) lives on until its run has ended.
class ChecksumDialog : public ToolDialog
{
    Q_OBJECT
public:
    static constexpr QRgb Bad = 0xFFE06C75;
    static constexpr QRgb Ok = 0xFF98C379;

    ChecksumDialog(std::shared_ptr<ChecksumViewModel> model, QWidget* owner);
    ~ChecksumDialog() override;

    ChecksumViewModel* Model() const { return m_model.get(); }
    QComboBox* AlgorithmBox() const { return m_algorithm; }
    QListView* RowsList() const { return m_rows; }

private:
    std::shared_ptr<ChecksumViewModel> m_model;
    QComboBox* m_algorithm;
    QListView* m_rows;
};

} // namespace Norvane
