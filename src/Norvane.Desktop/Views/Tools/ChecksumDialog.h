#pragma once

#include "Norvane.Desktop/Views/Tools/ToolDialog.h"

#include <memory>

class QComboBox;
class QListView;
class QPushButton;

namespace Norvane {

class ChecksumViewModel;

// The modal window of the checksum tool: the algorithm, run, cancel and save on top, one
// painted row per file (name, digest, status) and the status line. Closing ends only the
// window: the model (held shared) lives on until its run has ended. The run button is the
// default one (Enter presses it) and has the focus on opening.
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<ChecksumViewModel> m_model;
    QComboBox* m_algorithm;
    QListView* m_rows;
    QPushButton* m_run = nullptr;
};

} // namespace Norvane
