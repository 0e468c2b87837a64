#pragma once

#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/ViewModels/SplitSizePreset.h"

#include <QList>

namespace Norvane {

// The choices of the split dialog: the piece size, from a preset or typed in megabytes,
// and whether a CRC file goes beside the pieces.
class SplitViewModel final : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName CONSTANT)
    Q_PROPERTY(QList<Norvane::SplitSizePreset> Presets READ Presets CONSTANT)
    Q_PROPERTY(Norvane::SplitSizePreset SelectedPreset READ SelectedPreset WRITE SetSelectedPreset NOTIFY
            SelectedPresetChanged)
    Q_PROPERTY(bool IsCustom READ IsCustom NOTIFY IsCustomChanged)
    Q_PROPERTY(QString CustomMegabytes READ CustomMegabytes WRITE SetCustomMegabytes NOTIFY CustomMegabytesChanged)
    Q_PROPERTY(bool WriteCrc READ WriteCrc WRITE SetWriteCrc NOTIFY WriteCrcChanged)
    Q_PROPERTY(qint64 PieceSizeBytes READ PieceSizeBytes)

public:
    // The size is accepted for the dialog's sake and not used.
    SplitViewModel(QString fileName, qint64 fileSize, QObject* parent = nullptr);
    ~SplitViewModel() override;

    static const QList<SplitSizePreset>& DefaultPresets();
    // Megabytes of 1,048,576 bytes as typed, in bytes: invariant culture, blanks around it,
    // sign, decimal point and exponent allowed, group separators not; 0 for anything that
    // does not parse or is not above 0; saturates at the largest 64-bit value.
    static qint64 ParseCustomBytes(const QString& text);

    QString FileName() const { return m_fileName; }
    const QList<SplitSizePreset>& Presets() const { return DefaultPresets(); }
    SplitSizePreset SelectedPreset() const { return m_selected; }
    void SetSelectedPreset(const SplitSizePreset& preset);
    bool IsCustom() const { return m_selected.Bytes <= 0; }
    QString CustomMegabytes() const { return m_customMegabytes; }
    void SetCustomMegabytes(const QString& text);
    bool WriteCrc() const { return m_writeCrc; }
    void SetWriteCrc(bool writeCrc);
    qint64 PieceSizeBytes() const;

signals:
    void SelectedPresetChanged();
    void IsCustomChanged();
    void CustomMegabytesChanged();
    void WriteCrcChanged();

private:
    const QString m_fileName;
    SplitSizePreset m_selected;
    QString m_customMegabytes = QStringLiteral("100");
    bool m_writeCrc = true;
};

} // namespace Norvane
