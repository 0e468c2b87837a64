#pragma once

#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/ViewModels/LogLineViewModel.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/LogFilter/LineMatchOptions.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>

#include <memory>
#include <mutex>
#include <optional>

namespace Norvane {

class AsyncCommand;
class Command;
class IFileSystemProvider;
class ILocalizationService;
class ILogFilterService;
class ILogFilterSource;
class IUiDispatcher;
class WriteStream;

// Drives the log filter window for one file: one run at a time, lines streamed into Results
// in batches gathered for up to 100 ms, at most 200,000 matches.
class LogFilterViewModel final : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName CONSTANT)
    Q_PROPERTY(bool IsRemote READ IsRemote CONSTANT)
    Q_PROPERTY(QString Pattern READ Pattern WRITE SetPattern NOTIFY PatternChanged)
    Q_PROPERTY(bool IsRegex READ IsRegex WRITE SetIsRegex NOTIFY IsRegexChanged)
    Q_PROPERTY(bool MatchCase READ MatchCase WRITE SetMatchCase NOTIFY MatchCaseChanged)
    Q_PROPERTY(bool InvertMatch READ InvertMatch WRITE SetInvertMatch NOTIFY InvertMatchChanged)
    Q_PROPERTY(bool WholeWord READ WholeWord WRITE SetWholeWord NOTIFY WholeWordChanged)
    Q_PROPERTY(bool MatchAll READ MatchAll WRITE SetMatchAll NOTIFY MatchAllChanged)
    Q_PROPERTY(int ContextLines READ ContextLines WRITE SetContextLines NOTIFY ContextLinesChanged)
    Q_PROPERTY(bool IsScanning READ IsScanning NOTIFY IsScanningChanged)
    Q_PROPERTY(double Progress READ Progress NOTIFY ProgressChanged)
    Q_PROPERTY(int MatchCount READ MatchCount NOTIFY MatchCountChanged)
    Q_PROPERTY(QString StatusText READ StatusText NOTIFY StatusTextChanged)
    Q_PROPERTY(QString ModeText READ ModeText NOTIFY ModeTextChanged)

public:
    static constexpr int MaxMatches = 200'000;
    // The shown lines may also take no more than this (a line can be up to 64 KiB long).
    static constexpr qint64 MaxResultBytes = qint64(128) << 20;
    // A batch goes to the UI thread once it is this old or this big, so the window gets a
    // few large insertions a second however fast the scan runs.
    static constexpr qint64 BatchIntervalMs = 100;
    static constexpr qint64 MaxBatchBytes = qint64(8) << 20;
    // Lines handed to the UI thread and not yet shown, in the bytes they take, before the
    // scan waits for it.
    static constexpr qint64 MaxPendingBytes = qint64(32) << 20;

    LogFilterViewModel(std::shared_ptr<ILogFilterService> service, std::shared_ptr<IFileSystemProvider> provider,
        VfsPath path, std::shared_ptr<IUiDispatcher> dispatcher = {},
        std::shared_ptr<ILocalizationService> localization = {}, QObject* parent = nullptr);
    // Cancels a running run and returns at once: the run owns what it uses and ends on its
    // own, and what it posts afterwards is dropped. A read that never returns (a dead network
    // mount) never holds up the UI thread.
    ~LogFilterViewModel() override;

    QString FileName() const { return m_path.Name(); }
    bool IsRemote() const { return m_path.Scheme() != QLatin1String("file"); }
    const QString& Pattern() const { return m_pattern; }
    void SetPattern(const QString& value)
    {
        SetField(m_pattern, value, &LogFilterViewModel::PatternChanged, "Pattern");
    }
    bool IsRegex() const { return m_isRegex; }
    void SetIsRegex(bool value) { SetField(m_isRegex, value, &LogFilterViewModel::IsRegexChanged, "IsRegex"); }
    bool MatchCase() const { return m_matchCase; }
    void SetMatchCase(bool value) { SetField(m_matchCase, value, &LogFilterViewModel::MatchCaseChanged, "MatchCase"); }
    bool InvertMatch() const { return m_invertMatch; }
    void SetInvertMatch(bool value)
    {
        SetField(m_invertMatch, value, &LogFilterViewModel::InvertMatchChanged, "InvertMatch");
    }
    bool WholeWord() const { return m_wholeWord; }
    void SetWholeWord(bool value) { SetField(m_wholeWord, value, &LogFilterViewModel::WholeWordChanged, "WholeWord"); }
    bool MatchAll() const { return m_matchAll; }
    void SetMatchAll(bool value) { SetField(m_matchAll, value, &LogFilterViewModel::MatchAllChanged, "MatchAll"); }
    int ContextLines() const { return m_contextLines; }
    void SetContextLines(int value)
    {
        SetField(m_contextLines, value, &LogFilterViewModel::ContextLinesChanged, "ContextLines");
    }
    bool IsScanning() const { return m_isScanning; }
    double Progress() const { return m_progress; }
    int MatchCount() const { return m_matchCount; }
    const QString& StatusText() const { return m_statusText; }
    const QString& ModeText() const { return m_modeText; }

    BulkObservableCollection<LogLineViewModel>& Results() { return *m_results; }
    AsyncCommand* FilterCommand();
    Command* CancelCommand();

    // One run; returns at once when a run is in progress. The future ends when the run has
    // ended and its last posted work has been handed to the dispatcher; it never fails.
    QFuture<void> Filter();
    void Cancel();
    // Writes the shown texts, UTF-8 without byte-order mark, each ended by CR LF; the
    // destination is flushed, not closed.
    QFuture<void> ExportAsync(std::shared_ptr<WriteStream> destination, CancellationToken token = {});

    static QStringList SplitPatterns(const QString& text);
    LineMatchOptions BuildOptions() const;

signals:
    void PatternChanged();
    void IsRegexChanged();
    void MatchCaseChanged();
    void InvertMatchChanged();
    void WholeWordChanged();
    void MatchAllChanged();
    void ContextLinesChanged();
    void IsScanningChanged();
    void ProgressChanged();
    void MatchCountChanged();
    void StatusTextChanged();
    void ModeTextChanged();

private:
    struct Run;
    struct SourceCache;
    // Runs on a pool thread and never touches the model: it reaches it only through posted
    // work, which finds the model gone once the window has closed.
    static void RunBlocking(const std::shared_ptr<Run>& run);
    void SetIsScanning(bool value)
    {
        SetField(m_isScanning, value, &LogFilterViewModel::IsScanningChanged, "IsScanning");
    }
    void SetProgress(double value);
    void SetMatchCount(int value)
    {
        SetField(m_matchCount, value, &LogFilterViewModel::MatchCountChanged, "MatchCount");
    }
    void SetStatusText(const QString& value)
    {
        SetField(m_statusText, value, &LogFilterViewModel::StatusTextChanged, "StatusText");
    }
    void SetModeText(const QString& value)
    {
        SetField(m_modeText, value, &LogFilterViewModel::ModeTextChanged, "ModeText");
    }
    static QString DescribeMode(const ILocalizationService* localization, const QString& mode);
    static QString FoundStatus(const ILocalizationService* localization, int count, bool truncated);

    std::shared_ptr<ILogFilterService> m_service;
    std::shared_ptr<IFileSystemProvider> m_provider;
    VfsPath m_path;
    std::shared_ptr<IUiDispatcher> m_dispatcher;
    std::shared_ptr<ILocalizationService> m_localization;
    BulkObservableCollection<LogLineViewModel>* m_results;
    AsyncCommand* m_filterCommand = nullptr;
    Command* m_cancelCommand = nullptr;

    QString m_pattern;
    bool m_isRegex = false;
    bool m_matchCase = false;
    bool m_invertMatch = false;
    bool m_wholeWord = false;
    bool m_matchAll = false;
    int m_contextLines = 0;
    bool m_isScanning = false;
    double m_progress = 0;
    int m_matchCount = 0;
    QString m_statusText;
    QString m_modeText;

    // The current run's cancellation is read by Cancel and set and ended on the UI thread;
    // the mutex keeps it consistent. The opened source is shared with the runs.
    std::mutex m_mutex;
    std::shared_ptr<SourceCache> m_sourceCache;
    std::optional<CancellationSource> m_cancel;
    QFuture<void> m_running;
};

} // namespace Norvane
