#include "Norvane.App/ViewModels/SplitViewModel.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace Norvane {

QString SplitSizePreset::ToString() const
{
    return QStringLiteral("SplitSizePreset { Label = ") + Label + QStringLiteral(", Bytes = ") + QString::number(Bytes)
        + QStringLiteral(" }");
}

SplitViewModel::SplitViewModel(QString fileName, qint64 /*fileSize*/, QObject* parent)
    : ViewModelBase(parent)
    , m_fileName(std::move(fileName))
    , m_selected(DefaultPresets().at(2))
{
}

SplitViewModel::~SplitViewModel() = default;

const QList<SplitSizePreset>& SplitViewModel::DefaultPresets()
{
    static const QList<SplitSizePreset> presets {
        // The floppy size is what such a disk holds formatted, not 1,474,560 or 1,440,000.
        { QStringLiteral("Floppy \u2014 1.44 MB"), 1'457'664 },
        { QStringLiteral("10 MB"), 10LL * 1'048'576 },
        { QStringLiteral("100 MB"), 100LL * 1'048'576 },
        { QStringLiteral("CD \u2014 700 MB"), 700LL * 1'048'576 },
        { QStringLiteral("DVD \u2014 4480 MB"), 4'480LL * 1'048'576 },
        { QStringLiteral("Custom (MB)"), 0 },
    };
    return presets;
}

qint64 SplitViewModel::ParseCustomBytes(const QString& text)
{
    // The C locale reads "1,000" as a thousand unless told otherwise; a comma here is far
    // more likely a decimal comma, so it is refused rather than misread.
    QLocale invariant = QLocale::c();
    invariant.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double megabytes = invariant.toDouble(text, &ok);
    if (!ok || !(megabytes > 0)) // NaN is not above 0 either
        return 0;
    const double bytes = megabytes * 1'048'576.0;
    if (bytes >= 9'223'372'036'854'775'808.0)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(bytes);
}

void SplitViewModel::SetSelectedPreset(const SplitSizePreset& preset)
{
    if (m_selected == preset)
        return;
    m_selected = preset;
    RaisePropertyChanged(&SplitViewModel::IsCustomChanged, "IsCustom");
    RaisePropertyChanged(&SplitViewModel::SelectedPresetChanged, "SelectedPreset");
}

void SplitViewModel::SetCustomMegabytes(const QString& text)
{
    SetField(m_customMegabytes, text, &SplitViewModel::CustomMegabytesChanged, "CustomMegabytes");
}

void SplitViewModel::SetWriteCrc(bool writeCrc)
{
    SetField(m_writeCrc, writeCrc, &SplitViewModel::WriteCrcChanged, "WriteCrc");
}

qint64 SplitViewModel::PieceSizeBytes() const
{
    return m_selected.Bytes > 0 ? m_selected.Bytes : ParseCustomBytes(m_customMegabytes);
}

} // namespace Norvane
