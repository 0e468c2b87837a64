#pragma once

#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/ViewModels/DiffRowViewModel.h"
#include "Norvane.Core/Compare/FileDiff.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Norvane {

class AsyncCommand;
class Command;
class IFileDiffService;
class IFileSystemProvider;
class ILocalizationService;
class IUiDispatcher;

// The model of the comparison window: one comparison of two files, shown as aligned rows or
// a binary summary; stepping from change to change; per-row merge choices; saving the
// merged text over either file in that file's own encoding, mark and line break.
//
// Every load carries a stamp and only the latest started one is applied; each ending clears
// IsLoading (a cancellation quietly, any other failure with "diff.failed"). A save never
// damages its target: it is refused when it would empty, cut short or re-encode the file
// wrongly, and it is written through the provider's stream, which commits only on Close.
class DiffViewModel : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title NOTIFY TitleChanged)
    Q_PROPERTY(QString LeftHeader READ LeftHeader NOTIFY LeftHeaderChanged)
    Q_PROPERTY(QString RightHeader READ RightHeader NOTIFY RightHeaderChanged)
    Q_PROPERTY(bool IsLoading READ IsLoading NOTIFY IsLoadingChanged)
    Q_PROPERTY(bool IsBinary READ IsBinary NOTIFY IsBinaryChanged)
    Q_PROPERTY(QString Summary READ Summary NOTIFY SummaryChanged)
    Q_PROPERTY(QString MergeStatus READ MergeStatus NOTIFY MergeStatusChanged)
    Q_PROPERTY(int SelectedRow READ SelectedRow WRITE SetSelectedRow NOTIFY SelectedRowChanged)

public:
    DiffViewModel(std::shared_ptr<IFileDiffService> diffService, std::shared_ptr<IFileSystemProvider> leftProvider,
        std::optional<VfsPath> leftPath, std::shared_ptr<IFileSystemProvider> rightProvider,
        std::optional<VfsPath> rightPath, std::shared_ptr<IUiDispatcher> dispatcher = nullptr,
        std::shared_ptr<ILocalizationService> localization = nullptr, QObject* parent = nullptr);
    ~DiffViewModel() override;

    const QString& Title() const { return m_title; }
    const QString& LeftHeader() const { return m_leftHeader; }
    const QString& RightHeader() const { return m_rightHeader; }
    bool IsLoading() const { return m_isLoading; }
    bool IsBinary() const { return m_isBinary; }
    const QString& Summary() const { return m_summary; }
    const QString& MergeStatus() const { return m_mergeStatus; }
    // The selected row's index in Rows, or -1.
    int SelectedRow() const { return m_selectedRow; }
    void SetSelectedRow(int index);
    BulkObservableCollection<DiffRowViewModel>* Rows() const { return m_rows; }
    void SetChoice(int row, MergeChoice choice);

    Command* NextChangeCommand();
    Command* PreviousChangeCommand();
    AsyncCommand* SaveMergedToLeftCommand();
    AsyncCommand* SaveMergedToRightCommand();

    // The future ends once the outcome has been posted.
    QFuture<void> LoadAsync(CancellationToken token = {});
    void NextChange() { StepChange(true); }
    void PreviousChange() { StepChange(false); }
    QFuture<void> SaveMergedToLeft() { return SaveMergedAsync(false); }
    QFuture<void> SaveMergedToRight() { return SaveMergedAsync(true); }

    void StepChange(bool forward);
    int FindChange(int start, bool forward) const;
    QStringList BuildMergedLines() const;
    // The bytes a save writes for the side, or the reason it must not be written.
    struct Encoded
    {
        QByteArray Bytes;
        QString Refusal;
    };
    Encoded EncodeMerged(bool toRight) const;

signals:
    void TitleChanged();
    void LeftHeaderChanged();
    void RightHeaderChanged();
    void IsLoadingChanged();
    void IsBinaryChanged();
    void SummaryChanged();
    void MergeStatusChanged();
    void SelectedRowChanged();

private:
    struct Shared;

    QFuture<void> StartLoad(CancellationToken token, std::function<void(DiffViewModel&)> afterApplied);
    QFuture<void> SaveMergedAsync(bool toRight);
    void Apply(const FileDiff& result);
    void Post(std::function<void(DiffViewModel&)> action);
    void Track(QFuture<void> future);
    bool CanSave() const;
    void RaiseSaveCanExecute();
    void SetLoading(bool value);
    void SetSummary(QString value);
    void SetMergeStatus(QString value);
    void SetBinary(bool value);
    QString Text(const char* key, const char* fallback) const;

    const std::shared_ptr<Shared> m_shared;
    QString m_title;
    QString m_leftHeader;
    QString m_rightHeader;
    bool m_isLoading = false;
    bool m_isBinary = false;
    QString m_summary;
    QString m_mergeStatus;
    int m_selectedRow = -1;
    BulkObservableCollection<DiffRowViewModel>* m_rows = nullptr;
    DiffSideInfo m_left;
    DiffSideInfo m_right;
    bool m_leftTruncated = false;
    bool m_rightTruncated = false;
    bool m_hasText = false;
    bool m_saving = false;
    quint64 m_loadStamp = 0;
    CancellationSource m_lifetime;
    QList<QFuture<void>> m_work;
    Command* m_nextCommand = nullptr;
    Command* m_previousCommand = nullptr;
    AsyncCommand* m_saveLeftCommand = nullptr;
    AsyncCommand* m_saveRightCommand = nullptr;
};

} // namespace Norvane
