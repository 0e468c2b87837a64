/*
 * Compares two files on a pool, shows the aligned rows and writes the result of the user's choices
 * over either side. LoadAsync and a successful save both go through StartLoad, which compares in
 * the pool and posts the outcome to Apply through the dispatcher. Pool code changes the model only
 * by way of Post. A load counter drops the outcome of a load that a newer one has replaced, and
 * m_saving keeps a second save from starting while one runs. The destructor waits for the tracked
 * work, because that work holds a plain pointer to the model.
 */
#include "Norvane.App/ViewModels/DiffViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Services/ImmediateUiDispatcher.h"
#include "Norvane.Core/Compare/ComparePool.h"
#include "Norvane.Core/Compare/IFileDiffService.h"

#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

namespace Norvane {

const QList<MergeChoice>& DiffRowViewModel::Choices()
{
    // Built once and kept for the life of the program, so the returned reference stays valid.
    static const QList<MergeChoice> all { MergeChoice::Left, MergeChoice::Right, MergeChoice::Both };
    return all;
}

// What the pool work needs, shared so nothing it uses dies under it.
struct DiffViewModel::Shared
{
    std::shared_ptr<IFileDiffService> Service;
    std::shared_ptr<IFileSystemProvider> LeftProvider;
    VfsPath LeftPath;
    std::shared_ptr<IFileSystemProvider> RightProvider;
    VfsPath RightPath;
    std::shared_ptr<IUiDispatcher> Dispatcher;
    std::shared_ptr<ILocalizationService> Localization;

    QThreadPool* Pool() const { return PoolFor(*LeftProvider, *RightProvider); }
};

namespace {

// Returns its argument, or throws ArgumentError with the given name when it is empty. It takes
// shared pointers and optionals alike, which lets the constructor dereference both paths straight
// away.
template <typename T> T Required(T value, const char* name)
{
    if (!value)
        throw ArgumentError(QString::fromLatin1(name));
    return value;
}

QString MessageOf(const std::exception_ptr& error)
{
    // Rethrowing recovers the exception's type, so that a NorvaneError can supply its own message
    // and other standard exceptions their what() text.
    try {
        std::rethrow_exception(error);
    } catch (const NorvaneError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

QString Grouped(qint64 value)
{
    // Uses the default locale's digit grouping: 1234567 reads 1,234,567 in US English.
    return QLocale().toString(value);
}

} // namespace

// Both headers are read from m_shared, so the class must declare m_shared before them: members are
// initialized in declaration order, whatever order this list has.
DiffViewModel::DiffViewModel(std::shared_ptr<IFileDiffService> diffService,
    std::shared_ptr<IFileSystemProvider> leftProvider, std::optional<VfsPath> leftPath,
    std::shared_ptr<IFileSystemProvider> rightProvider, std::optional<VfsPath> rightPath,
    std::shared_ptr<IUiDispatcher> dispatcher, std::shared_ptr<ILocalizationService> localization, QObject* parent)
    : ViewModelBase(parent)
    , m_shared(std::make_shared<Shared>(Shared { Required(std::move(diffService), "diffService"),
          Required(std::move(leftProvider), "leftProvider"), *Required(std::move(leftPath), "leftPath"),
          Required(std::move(rightProvider), "rightProvider"), *Required(std::move(rightPath), "rightPath"),
          dispatcher ? std::move(dispatcher) : ImmediateUiDispatcher::Instance(), std::move(localization) }))
    , m_leftHeader(m_shared->LeftPath.Name())
    , m_rightHeader(m_shared->RightPath.Name())
{
    m_title = TrFormat(m_shared->Localization, QStringLiteral("diff.titleFiles"),
        QStringLiteral("Compare: {0} \u2194 {1}"), m_leftHeader, m_rightHeader);
    // Each name is paired with the function that reads its value from a row; the two enums go out
    // as plain ints.
    m_rows = new BulkObservableCollection<DiffRowViewModel>(
        {
            { "leftText", [](const DiffRowViewModel& r) { return QVariant(r.LeftText()); } },
            { "leftLine", [](const DiffRowViewModel& r) { return QVariant(r.LeftLine()); } },
            { "rightLine", [](const DiffRowViewModel& r) { return QVariant(r.RightLine()); } },
            { "rightText", [](const DiffRowViewModel& r) { return QVariant(r.RightText()); } },
            { "kind", [](const DiffRowViewModel& r) { return QVariant(static_cast<int>(r.Kind())); } },
            { "isChange", [](const DiffRowViewModel& r) { return QVariant(r.IsChange()); } },
            { "choice", [](const DiffRowViewModel& r) { return QVariant(static_cast<int>(r.Choice)); } },
        },
        this);
}

DiffViewModel::~DiffViewModel()
{
    // Nothing may be posted into this object once it is gone: stop the work and wait for it.
    m_lifetime.request_stop();
    // The stop request reaches comparisons only. A save does not watch m_lifetime, so this waits
    // until its write has ended.
    for (QFuture<void>& future : m_work)
        future.waitForFinished();
}

void DiffViewModel::SetSelectedRow(int index)
{
    SetField(m_selectedRow, index, &DiffViewModel::SelectedRowChanged, "SelectedRow");
}

void DiffViewModel::SetChoice(int row, MergeChoice choice)
{
    // An index outside the list and a choice the row already has are both ignored.
    if (row < 0 || row >= m_rows->Count() || m_rows->At(row).Choice == choice)
        return;
    // The edit is made on a copy and put back through Replace, so that it passes through the
    // collection.
    DiffRowViewModel value = m_rows->At(row);
    value.Choice = choice;
    m_rows->Replace(row, std::move(value));
}

// Created on first request and then kept, like the other commands; RaiseSaveCanExecute therefore
// tests its pointers for null.
Command* DiffViewModel::NextChangeCommand()
{
    if (!m_nextCommand)
        m_nextCommand = new Command([this] { NextChange(); }, {}, this);
    return m_nextCommand;
}

Command* DiffViewModel::PreviousChangeCommand()
{
    if (!m_previousCommand)
        m_previousCommand = new Command([this] { PreviousChange(); }, {}, this);
    return m_previousCommand;
}

AsyncCommand* DiffViewModel::SaveMergedToLeftCommand()
{
    if (!m_saveLeftCommand)
        m_saveLeftCommand = new AsyncCommand([this] { return SaveMergedToLeft(); }, [this] { return CanSave(); }, this);
    return m_saveLeftCommand;
}

AsyncCommand* DiffViewModel::SaveMergedToRightCommand()
{
    if (!m_saveRightCommand)
        m_saveRightCommand
            = new AsyncCommand([this] { return SaveMergedToRight(); }, [this] { return CanSave(); }, this);
    return m_saveRightCommand;
}

QFuture<void> DiffViewModel::LoadAsync(CancellationToken token)
{
    return StartLoad(token, {});
}

// Starts one comparison and marks the model as loading. afterApplied runs once the outcome is
// shown, be it a result or a failure, but not when the load was cancelled or a newer one has
// replaced it.
QFuture<void> DiffViewModel::StartLoad(CancellationToken token, std::function<void(DiffViewModel&)> afterApplied)
{
    // With loads 4 and 5 started in a row, only the outcome stamped 5 matches m_loadStamp,
    // whichever finishes last.
    const quint64 stamp = ++m_loadStamp;
    SetLoading(true);
    // Two things can cancel the comparison: the caller's token through the linked source, and the
    // model's destruction through the stop callback. If the stop was already requested, the
    // callback runs as soon as it is constructed.
    auto source = std::make_shared<LinkedCancellationSource>(token);
    auto link = std::make_shared<std::stop_callback<std::function<void()>>>(
        m_lifetime.get_token(), std::function<void()>([source] { source->Cancel(); }));
    std::shared_ptr<Shared> shared = m_shared;
    // Capturing link keeps the stop callback registered while the comparison runs; it would be
    // removed when this method returns otherwise.
    QFuture<void> future = RunAsync(shared->Pool(), [this, shared, source, link, stamp, afterApplied] {
        try {
            FileDiff result = shared->Service->Compare(
                shared->LeftProvider, shared->LeftPath, shared->RightProvider, shared->RightPath, source->Token());
            // The stamp is compared inside the posted action, so a load started while the action
            // was still queued counts as well.
            Post([result = std::move(result), stamp, afterApplied](DiffViewModel& self) {
                if (stamp != self.m_loadStamp)
                    return;
                self.Apply(result);
                if (afterApplied)
                    afterApplied(self);
            });
        } catch (const OperationCanceledError&) {
            // Cancelling leaves the rows and the summary as they were. The loading flag is cleared
            // only for the latest load, since a newer one still needs it.
            Post([stamp](DiffViewModel& self) {
                if (stamp == self.m_loadStamp)
                    self.SetLoading(false);
            });
        } catch (...) {
            const QString message = MessageOf(std::current_exception());
            Post([stamp, message, afterApplied](DiffViewModel& self) {
                if (stamp != self.m_loadStamp)
                    return;
                // A failure keeps the rows of the previous comparison and replaces only the
                // summary.
                self.SetLoading(false);
                self.SetSummary(TrFormat(self.m_shared->Localization, QStringLiteral("diff.failed"),
                    QStringLiteral("Could not compare: {0}"), message));
                if (afterApplied)
                    afterApplied(self);
            });
        }
    });
    Track(future);
    return future;
}

// Replaces the state of the previous comparison with this result. Binary results have no rows,
// only a summary; text results fill the rows and select the first change.
void DiffViewModel::Apply(const FileDiff& result)
{
    const auto& localization = m_shared->Localization;
    SetBinary(result.Mode == DiffMode::Binary);
    // The encoding, newline and truncation of each side are kept because EncodeMerged needs them
    // when the user saves.
    m_left = result.Left;
    m_right = result.Right;
    m_leftTruncated = result.LeftTruncated;
    m_rightTruncated = result.RightTruncated;
    m_hasText = result.Mode == DiffMode::Text;
    SetMergeStatus(QString());
    if (result.Mode == DiffMode::Binary) {
        m_rows->Clear();
        SetSelectedRow(-1);
        const BinaryComparison binary = result.Binary.value_or(BinaryComparison {});
        SetSummary(binary.Equal
                ? TrFormat(localization, QStringLiteral("diff.binaryIdentical"),
                    QStringLiteral("Binary files are identical ({0} bytes)."), Grouped(binary.LeftLength))
                : TrFormat(localization, QStringLiteral("diff.binaryDiffer"),
                    QStringLiteral("Binary files differ \u2014 first difference at byte {0} (sizes {1} / {2})."),
                    Grouped(binary.FirstDifferenceOffset), Grouped(binary.LeftLength), Grouped(binary.RightLength)));
    } else {
        QList<DiffRowViewModel> rows;
        // With Left as the starting choice, an untouched merge holds exactly the left side's
        // lines. Choices made before a reload are discarded.
        rows.reserve(result.Rows.size());
        for (const DiffRow& row : result.Rows)
            rows.append(DiffRowViewModel { row, MergeChoice::Left });
        m_rows->Reset(std::move(rows));
        QString summary = result.Added + result.Removed + result.Changed > 0
            ? TrFormat(localization, QStringLiteral("diff.changes"),
                QStringLiteral("{0} changed \u00B7 {1} added \u00B7 {2} removed"), result.Changed, result.Added,
                result.Removed)
            : Tr(localization, QStringLiteral("diff.identical"), QStringLiteral("Files are identical."));
        // This note and the one below are independent, so a summary can carry both after the
        // counts.
        if (result.LeftTruncated || result.RightTruncated)
            summary += QStringLiteral(" \u00B7 ")
                + TrFormat(
                    localization, QStringLiteral("diff.truncated"), QStringLiteral("compared first {0} MiB"), 16);
        if (result.Approximate)
            summary += QStringLiteral(" \u00B7 ")
                + Tr(localization, QStringLiteral("diff.approximate"),
                    QStringLiteral("approximate: too different to find the fewest changes"));
        SetSummary(summary);
        // Starting from -1 makes row 0 the first one tested. Without a change row 0 is selected,
        // and in an empty list nothing is.
        const int change = FindChange(-1, true);
        SetSelectedRow(change >= 0 ? change : (m_rows->Count() > 0 ? 0 : -1));
    }
    // Loading ends last, so when the save commands are asked again, the flags and rows already
    // belong to the new result.
    SetLoading(false);
}

void DiffViewModel::StepChange(bool forward)
{
    if (m_rows->Count() == 0)
        return;
    // A selection outside the list counts as -1, from which a forward search begins at row 0.
    const int start = m_selectedRow >= 0 && m_selectedRow < m_rows->Count() ? m_selectedRow : -1;
    const int found = FindChange(start, forward);
    if (found >= 0)
        SetSelectedRow(found);
}

// Tests every row once, wrapping round at the ends, and returns -1 if none is a change. When start
// is a valid row it is tested last, so a lone change finds itself again.
int DiffViewModel::FindChange(int start, bool forward) const
{
    const int n = m_rows->Count();
    for (int i = 1; i <= n; ++i) {
        // The remainder in C++ keeps the sign of the dividend, so a step back past row 0 needs the
        // second line: with 5 rows, start 0 and i 1, c is -1 and the candidate is (-1 + 5) % 5 =
        // 4, the last row.
        const int c = (forward ? start + i : start - i) % n;
        const int candidate = (c + n) % n;
        if (m_rows->At(candidate).IsChange())
            return candidate;
    }
    return -1;
}

QStringList DiffViewModel::BuildMergedLines() const
{
    QStringList lines;
    lines.reserve(m_rows->Count());
    for (const DiffRowViewModel& row : m_rows->Rows()) {
        // For an equal row the left text is used, whatever its Choice says.
        if (!row.IsChange()) {
            lines.append(row.LeftText());
            continue;
        }
        const bool left = row.Choice == MergeChoice::Left || row.Choice == MergeChoice::Both;
        const bool right = row.Choice == MergeChoice::Right || row.Choice == MergeChoice::Both;
        // HasLeft and HasRight look at the line number, not the text, so an empty line that exists
        // is still written. A side without a line adds nothing: Left on a row found only on the
        // right drops it. Both puts the left line first.
        if (left && row.HasLeft())
            lines.append(row.LeftText());
        if (right && row.HasRight())
            lines.append(row.RightText());
    }
    return lines;
}

QString DiffViewModel::Text(const char* key, const char* fallback) const
{
    return Tr(m_shared->Localization, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// Returns the complete new content of one side, or a reason for refusing in Refusal, before any
// file is opened. The side being written decides the encoding, the newline and the BOM, even for
// lines taken from the other side.
DiffViewModel::Encoded DiffViewModel::EncodeMerged(bool toRight) const
{
    const DiffSideInfo& side = toRight ? m_right : m_left;
    if (!m_hasText)
        return { {}, Text("diff.mergeNothing", "no text comparison has been shown yet") };
    // The merged text takes lines from both sides, so both must be whole and clean: a side
    // cut at 16 MiB or decoded with replacement characters would write its loss into the file.
    if (m_leftTruncated || m_rightTruncated)
        return { {},
            TrFormat(m_shared->Localization, QStringLiteral("diff.mergeTruncated"),
                QStringLiteral("only the first 16 MiB of '{0}' were compared"),
                (m_leftTruncated ? m_shared->LeftPath : m_shared->RightPath).Name()) };
    for (const auto* checked : { &m_left, &m_right }) {
        if (!checked->DecodedCleanly)
            return { {},
                TrFormat(m_shared->Localization, QStringLiteral("diff.mergeUndecoded"),
                    QStringLiteral("'{0}' is not clean {1} text"),
                    (checked == &m_left ? m_shared->LeftPath : m_shared->RightPath).Name(), checked->EncodingName) };
    }
    const QStringList lines = BuildMergedLines();
    // join puts newlines only between lines, so the last line gets its own below: a and b become
    // a, newline, b, newline. A merge without lines stays empty.
    QString text = lines.join(side.Newline);
    if (!lines.isEmpty())
        text += side.Newline;
    QStringEncoder encoder(side.Encoding.Codec, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    QStringDecoder decoder(side.Encoding.Codec, QStringConverter::Flag::Stateless);
    // The bytes must decode to exactly the same text, so a character that the codec alters is
    // refused even if the encoder reports no error.
    if (encoder.hasError() || QString(decoder.decode(bytes)) != text)
        return { {},
            TrFormat(m_shared->Localization, QStringLiteral("diff.mergeUnencodable"),
                QStringLiteral("the merged text holds characters that {0} cannot store"), side.EncodingName) };
    // The mark is encoded with the side's own codec, giving EF BB BF for UTF-8 and FF FE for
    // little-endian UTF-16. It is added after the check above because a decoder may remove a
    // leading BOM, and the texts would then differ.
    if (side.HasBom)
        bytes.prepend(QStringEncoder(side.Encoding.Codec).encode(QStringView(u"\uFEFF")));
    return { std::move(bytes), {} };
}

// Writes the merge over one side and then compares again, so that the rows match the stored file.
// A refusal or a failed write ends up in the merge status and starts no reload.
QFuture<void> DiffViewModel::SaveMergedAsync(bool toRight)
{
    // Held back while a comparison runs: its result would replace the rows being saved.
    if (m_isBinary || m_isLoading || m_saving)
        return QtFuture::makeReadyFuture();
    // Encoding before the pool work starts makes the bytes a snapshot: a choice changed during the
    // write does not affect them.
    const Encoded encoded = EncodeMerged(toRight);
    if (!encoded.Refusal.isEmpty()) {
        SetMergeStatus(TrFormat(m_shared->Localization, QStringLiteral("diff.mergeFailed"),
            QStringLiteral("Could not save: {0}"), encoded.Refusal));
        return QtFuture::makeReadyFuture();
    }
    // Set before the work is queued, so that a second save is turned away from here on.
    m_saving = true;
    RaiseSaveCanExecute();
    std::shared_ptr<Shared> shared = m_shared;
    const QByteArray bytes = encoded.Bytes;
    QFuture<void> future = RunAsync(shared->Pool(), [this, shared, toRight, bytes] {
        const auto& provider = toRight ? shared->RightProvider : shared->LeftProvider;
        const VfsPath& path = toRight ? shared->RightPath : shared->LeftPath;
        try {
            std::unique_ptr<WriteStream> stream = provider->OpenWrite(path, true, {});
            try {
                stream->Write(bytes);
                // Close is inside the inner try, so an error while closing also aborts the stream.
                // The rethrow passes the error to the outer handler, which also covers a failed
                // OpenWrite, where there is no stream to abort.
                stream->Close();
            } catch (...) {
                stream->Abort();
                throw;
            }
        } catch (...) {
            const QString message = MessageOf(std::current_exception());
            Post([message](DiffViewModel& self) {
                self.m_saving = false;
                self.RaiseSaveCanExecute();
                self.SetMergeStatus(TrFormat(self.m_shared->Localization, QStringLiteral("diff.mergeFailed"),
                    QStringLiteral("Could not save: {0}"), message));
            });
            return;
        }
        const QString name = path.Name();
        Post([name](DiffViewModel& self) {
            // No RaiseSaveCanExecute is needed here: StartLoad marks the model as loading at once,
            // so saving stays disabled until the reload ends, and SetLoading raises it then.
            self.m_saving = false;
            // The confirmation stands after the reload has been applied (or has failed).
            self.StartLoad({}, [name](DiffViewModel& model) {
                model.SetMergeStatus(TrFormat(model.m_shared->Localization, QStringLiteral("diff.mergeSaved"),
                    QStringLiteral("Saved merged result to {0}."), name));
            });
        });
    });
    Track(future);
    return future;
}

// Hands a change of the model to the dispatcher. Pool code can use the plain this pointer because
// the destructor waits for tracked work.
void DiffViewModel::Post(std::function<void(DiffViewModel&)> action)
{
    m_shared->Dispatcher->Post(this, [this, action = std::move(action)] { action(*this); });
}

void DiffViewModel::Track(QFuture<void> future)
{
    // Finished futures are dropped so that the list does not grow with every load and save; the
    // destructor needs only the running ones.
    m_work.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    m_work.append(std::move(future));
}

bool DiffViewModel::CanSave() const
{
    return !m_isLoading && !m_saving && !m_isBinary;
}

void DiffViewModel::RaiseSaveCanExecute()
{
    if (m_saveLeftCommand)
        m_saveLeftCommand->RaiseCanExecuteChanged();
    if (m_saveRightCommand)
        m_saveRightCommand->RaiseCanExecuteChanged();
}

void DiffViewModel::SetLoading(bool value)
{
    // SetField tells whether the value changed, so the save commands are asked again only when
    // CanSave may have a new answer. SetBinary works the same way.
    if (SetField(m_isLoading, value, &DiffViewModel::IsLoadingChanged, "IsLoading"))
        RaiseSaveCanExecute();
}

void DiffViewModel::SetSummary(QString value)
{
    SetField(m_summary, std::move(value), &DiffViewModel::SummaryChanged, "Summary");
}

void DiffViewModel::SetMergeStatus(QString value)
{
    SetField(m_mergeStatus, std::move(value), &DiffViewModel::MergeStatusChanged, "MergeStatus");
}

void DiffViewModel::SetBinary(bool value)
{
    if (SetField(m_isBinary, value, &DiffViewModel::IsBinaryChanged, "IsBinary"))
        RaiseSaveCanExecute();
}

} // namespace Norvane
