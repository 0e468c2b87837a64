#pragma once

#include "Norvane.Desktop/Dialogs/ModalDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

namespace Norvane {

class SplitViewModel;

// The piece size and the CRC choice of a split, bound to the model, which holds every
// value. OK answers true; Cancel, Escape and the close box false.
class SplitDialog : public ModalDialog
{
    Q_OBJECT
public:
    explicit SplitDialog(SplitViewModel* model, QWidget* owner = nullptr);

    QComboBox* PresetBox() const { return m_presetBox; }
    QWidget* CustomPanel() const { return m_customPanel; }
    QLineEdit* CustomBox() const { return m_customBox; }
    QCheckBox* CrcBox() const { return m_crcBox; }
    QPushButton* OkButton() const { return m_okButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }
    bool Result() const { return m_result; }

private:
    QComboBox* m_presetBox;
    QWidget* m_customPanel;
    QLineEdit* m_customBox;
    QCheckBox* m_crcBox;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    bool m_result = false;
};

} // namespace Norvane
