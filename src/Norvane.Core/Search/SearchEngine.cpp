#include "Norvane.Core/Search/SearchEngine.h"
#include "Norvane.Core/Compare/FileDiffService.h"
#include "Norvane.Core/Content/ContentInspector.h"
#include "Norvane.Core/Content/GlobMatcher.h"
#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/OrderedFutureWindow.h"
#include "Norvane.Core/Search/SearchHit.h"
#include "Norvane.Core/Text/Regex.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace Norvane {

namespace {

// Built once per Search call; shared read-only by the walk and its scans.
struct CompiledQuery
{
    std::optional<Regex> NameRegex;
    QStringList Masks;
    std::optional<Regex> ContentRegex;
    std::optional<QString> ContentText;
    QString ContentTextUpper;
    bool MatchCase = false;
    // A case-sensitive ASCII text: a file whose UTF-8 or Latin-1 bytes lack it cannot match.
    QByteArray PrescreenBytes;
    // An ASCII text to find ignoring case, lower-cased: the same for bytes.
    QByteArray FoldedBytes;
    // Whether the folded text holds 'i' or 's', which the dotless i and the long s (two
    // UTF-8 bytes each) also match.
    bool FoldedNeedsDecoding = false;
    std::optional<qint64> MinSize, MaxSize;
    std::optional<DateTimeOffset> ModifiedAfter, ModifiedBefore;
    bool Recursive = true;

    bool HasContent() const { return ContentRegex || ContentText; }
};

Regex CompileRegex(const QString& pattern, bool matchCase, const QString& label)
{
    try {
        return Regex::Compile(pattern, matchCase ? RegexOptions::MatchCase : RegexOptions::None, label);
    } catch (const ArgumentError& error) {
        throw ArgumentError(label, QStringLiteral("Invalid %1 regular expression: %2").arg(label, error.Message()));
    }
}

bool IsBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

std::shared_ptr<const CompiledQuery> BuildQuery(const SearchCriteria& criteria)
{
    auto query = std::make_shared<CompiledQuery>();
    if (IsBlank(criteria.NameRegex))
        query->Masks = SearchEngine::SplitMasks(criteria.NameMask);
    else
        query->NameRegex = CompileRegex(*criteria.NameRegex, criteria.MatchCase, QStringLiteral("name"));
    query->MatchCase = criteria.MatchCase;
    if (criteria.ContentQuery && !criteria.ContentQuery->isEmpty()) {
        if (criteria.ContentIsRegex) {
            query->ContentRegex = CompileRegex(*criteria.ContentQuery, criteria.MatchCase, QStringLiteral("content"));
        } else {
            const QString& text = *criteria.ContentQuery;
            query->ContentText = text;
            for (QChar c : text)
                query->ContentTextUpper.append(QChar(OrdinalUpper(c.unicode())));
            bool ascii = true;
            for (QChar c : text)
                ascii = ascii && c.unicode() < 0x80;
            if (criteria.MatchCase && ascii)
                query->PrescreenBytes = text.toLatin1();
            if (!criteria.MatchCase && ascii) {
                query->FoldedBytes = text.toLatin1().toLower();
                query->FoldedNeedsDecoding = query->FoldedBytes.contains('i') || query->FoldedBytes.contains('s');
            }
        }
    }
    query->MinSize = criteria.MinSize;
    query->MaxSize = criteria.MaxSize;
    query->ModifiedAfter = criteria.ModifiedAfter;
    query->ModifiedBefore = criteria.ModifiedBefore;
    query->Recursive = criteria.Recursive;
    return query;
}

// A match that runs into the engine's limit (the 2-second bound) counts as no match.
template <typename Fn> auto Bounded(Fn fn) -> decltype(fn())
{
    try {
        return fn();
    } catch (const RegexMatchLimitError&) {
        return {};
    }
}

bool MatchesName(const CompiledQuery& query, const QString& name)
{
    if (query.NameRegex)
        return Bounded([&] { return query.NameRegex->IsMatch(name); });
    if (query.Masks.isEmpty())
        return true;
    for (const QString& mask : query.Masks) {
        if (GlobMatcher::IsMatch(name, mask))
            return true;
    }
    return false;
}

bool MatchesMetadata(const CompiledQuery& query, const FileSystemEntry& entry)
{
    if (query.MinSize && entry.Size < *query.MinSize)
        return false;
    if (query.MaxSize && entry.Size > *query.MaxSize)
        return false;
    if (query.ModifiedAfter && entry.Modified < *query.ModifiedAfter)
        return false;
    if (query.ModifiedBefore && entry.Modified > *query.ModifiedBefore)
        return false;
    return true;
}

qsizetype IndexOfOrdinalIgnoreCase(QStringView text, QStringView upperNeedle)
{
    const qsizetype n = upperNeedle.size();
    if (n == 0)
        return 0;
    const char16_t first = upperNeedle[0].unicode();
    for (qsizetype i = 0; i + n <= text.size(); ++i) {
        if (OrdinalUpper(text[i].unicode()) != first)
            continue;
        qsizetype k = 1;
        while (k < n && OrdinalUpper(text[i + k].unicode()) == upperNeedle[k].unicode())
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

// Where the lower-cased ASCII needle is in the bytes, ignoring ASCII case (Horspool).
qsizetype IndexOfAsciiIgnoreCase(QByteArrayView bytes, QByteArrayView folded)
{
    const qsizetype n = folded.size();
    if (n == 0 || bytes.size() < n)
        return n == 0 ? 0 : -1;
    auto fold = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
    qsizetype shift[256];
    std::fill(std::begin(shift), std::end(shift), n);
    for (qsizetype k = 0; k + 1 < n; ++k)
        shift[static_cast<unsigned char>(folded[k])] = n - 1 - k;
    const char* data = bytes.data();
    const unsigned char last = static_cast<unsigned char>(folded[n - 1]);
    for (qsizetype i = 0; i + n <= bytes.size();) {
        const unsigned char c = fold(data[i + n - 1]);
        if (c == last) {
            qsizetype k = n - 2;
            while (k >= 0 && fold(data[i + k]) == static_cast<unsigned char>(folded[k]))
                --k;
            if (k < 0)
                return i;
        }
        i += shift[c];
    }
    return -1;
}

// Without a byte-order mark a text is UTF-8 or Latin-1 and a file with a NUL byte is no
// text: both keep ASCII as it is, so an ASCII needle can be looked for in the raw bytes in
// one pass and only a file that holds it is decoded. False: the bytes alone cannot tell.
bool RawBytesLackNeedle(const CompiledQuery& query, QByteArrayView bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")
        || bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)) || bytes.startsWith("\xEF\xBB\xBF"))
        return false;
    if (!query.PrescreenBytes.isEmpty())
        return !bytes.contains(query.PrescreenBytes);
    if (query.FoldedBytes.isEmpty() || IndexOfAsciiIgnoreCase(bytes, query.FoldedBytes) >= 0)
        return false;
    return !query.FoldedNeedsDecoding || (!bytes.contains("\xC4\xB1") && !bytes.contains("\xC5\xBF"));
}

// None: no match; else the preview (possibly empty).
std::optional<QString> ScanContent(const CompiledQuery& query, const QByteArray& bytes)
{
    if (RawBytesLackNeedle(query, bytes))
        return std::nullopt;
    const DetectedEncoding detected = TextEncodingDetector::Detect(bytes, true);
    if (!detected.HasBom && ContentInspector::IsLikelyBinary(bytes))
        return std::nullopt;
    const QString text = detected.Encoding.Decode(bytes);
    qsizetype at = -1;
    if (query.ContentRegex) {
        const auto match = Bounded([&] { return query.ContentRegex->Match(text); });
        if (!match)
            return std::nullopt;
        at = match->Start;
    } else {
        at = query.MatchCase ? text.indexOf(*query.ContentText)
                             : IndexOfOrdinalIgnoreCase(text, query.ContentTextUpper);
        if (at < 0)
            return std::nullopt;
    }
    return SearchEngine::ExtractLine(text, at);
}

// Unreadable files are skipped: open and read failures give no bytes.
std::optional<QByteArray> ReadCapped(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    try {
        std::unique_ptr<ReadStream> stream = provider.OpenRead(path, token);
        QByteArray bytes = FileDiffService::ReadCapped(*stream, SearchEngine::MaxContentBytes, token).Bytes;
        try {
            stream->Close();
        } catch (const NorvaneError&) {
            // Only read from: a late close failure changes nothing of what was read.
        }
        return bytes;
    } catch (const ItemError&) {
    }
    return std::nullopt;
}

// Scans in flight per walk: enough to hide read latency, few enough that the cap or a
// cancel stops reading at once.
constexpr int ScanWindow = 8;
// Files one scan reads in turn: a task, a future and a wake-up of the walk per file cost
// more than reading a small file does.
constexpr qsizetype MaxFilesPerScan = 64;

SearchHit ToHit(const FileSystemEntry& entry, std::optional<QString> preview)
{
    return SearchHit { entry.Path, entry.Name, entry.Size, entry.Modified, entry.IsDirectory, std::move(preview) };
}

// One folder's listing; what was read before an I/O, access or not-supported failure counts.
// A local folder reads the information only of the items whose names match: a search by
// name passes far more items than it keeps.
QList<FileSystemEntry> ListSafely(IFileSystemProvider& provider, const CompiledQuery& query, const VfsPath& folder,
    CancellationToken token, bool& listed)
{
    try {
        if (auto* local = dynamic_cast<LocalFileSystemProvider*>(&provider); local && !folder.HasContainer())
            return local
                ->EnumerateKept(
                    folder, [&query](const QString& name) { return MatchesName(query, name); }, token)
                .Entries;
        return provider.EnumerateListing(folder, token).Entries;
    } catch (const ItemError&) {
    }
    listed = false;
    return {};
}

struct WalkState
{
    std::shared_ptr<IFileSystemProvider> Provider;
    VfsPath Root;
    std::shared_ptr<const CompiledQuery> Query;
    CancellationToken Token;
};

bool WalkTree(const WalkState& state, const SearchHitSink& sink, CancellationToken outer);

} // namespace

SearchSequence::SearchSequence(Walk walk, QThreadPool* pool)
    : m_walk(std::move(walk))
    , m_pool(pool)
{
}

bool SearchSequence::Run(const SearchHitSink& sink, CancellationToken token) const
{
    return m_walk(sink, token);
}

QFuture<bool> SearchSequence::RunAsync(SearchHitSink sink, CancellationToken token) const
{
    return Norvane::RunAsync(m_pool, [walk = m_walk, sink = std::move(sink), token] { return walk(sink, token); });
}

namespace {

bool WalkTree(const WalkState& state, const SearchHitSink& sink, CancellationToken outer)
{
    const CompiledQuery& query = *state.Query;
    // One token for both the call's and the run's, plus our own stop for the scans still in
    // flight when the sink says enough or the walk ends.
    CancellationSource stop;
    std::stop_callback linkA(state.Token, [&stop] { stop.request_stop(); });
    std::stop_callback linkB(outer, [&stop] { stop.request_stop(); });
    const CancellationToken token = stop.get_token();

    // A batch of a folder's files per scan. Scans own what they use; on every way out the
    // window stops them and waits, so none runs after the walk has returned (abandoned scans:
    // the walk has its own outcome already).
    using Batch = std::vector<FileSystemEntry>;
    OrderedFutureWindow<Batch, std::vector<std::optional<QString>>> pending(ScanWindow, &stop);

    auto provider = state.Provider;
    auto queryPtr = state.Query;
    auto startScan = [&](Batch entries) {
        pending.Push(std::move(entries), [&](const Batch& batch) {
            std::vector<VfsPath> paths;
            paths.reserve(batch.size());
            for (const FileSystemEntry& entry : batch)
                paths.push_back(entry.Path);
            return RunAsync(
                ThreadPools::SearchScan(),
                [provider, queryPtr, paths = std::move(paths), token] {
                    std::vector<std::optional<QString>> previews;
                    previews.reserve(paths.size());
                    for (const VfsPath& path : paths) {
                        ThrowIfCancellationRequested(token);
                        const std::optional<QByteArray> bytes = ReadCapped(*provider, path, token);
                        ThrowIfCancellationRequested(token);
                        previews.push_back(bytes ? ScanContent(*queryPtr, *bytes) : std::nullopt);
                    }
                    return previews;
                },
                token);
        });
    };
    // False when the sink wants no more.
    auto finishOldest = [&]() -> bool {
        auto oldest = pending.TakeOldest();
        std::vector<std::optional<QString>> previews;
        try {
            previews = oldest.Future.result();
        } catch (const OperationCanceledError&) {
            ThrowIfCancellationRequested(token);
            throw;
        }
        for (size_t i = 0; i < previews.size(); ++i) {
            if (previews[i] && !sink(ToHit(oldest.Value[i], std::move(previews[i]))))
                return false;
        }
        return true;
    };
    // A folder's files go out in as many scans as may run at once, each a run of files in
    // listing order.
    auto scanFiles = [&](std::vector<FileSystemEntry>& files) -> bool {
        const qsizetype perScan
            = std::clamp<qsizetype>((qsizetype(files.size()) + ScanWindow - 1) / ScanWindow, 1, MaxFilesPerScan);
        for (size_t at = 0; at < files.size(); at += size_t(perScan)) {
            if (pending.IsFull() && !finishOldest())
                return false;
            const auto first = files.begin() + qsizetype(at);
            startScan(Batch(first, first + std::min<qsizetype>(perScan, files.end() - first)));
        }
        files.clear();
        return true;
    };

    std::vector<VfsPath> stack { state.Root };
    std::vector<FileSystemEntry> files;
    bool rootListed = true;
    bool visitedRoot = false;
    while (!stack.empty()) {
        ThrowIfCancellationRequested(token);
        const VfsPath folder = std::move(stack.back());
        stack.pop_back();
        bool listed = true;
        const QList<FileSystemEntry> listing = ListSafely(*state.Provider, query, folder, token, listed);
        if (!visitedRoot)
            rootListed = listed;
        visitedRoot = true;
        ThrowIfCancellationRequested(token);
        for (const FileSystemEntry& entry : listing) {
            ThrowIfCancellationRequested(token);
            if (entry.IsDirectory) {
                if (query.Recursive && !entry.IsSymlink)
                    stack.push_back(entry.Path);
                if (!query.HasContent() && MatchesName(query, entry.Name) && MatchesMetadata(query, entry)
                    && !sink(ToHit(entry, std::nullopt)))
                    return rootListed;
                continue;
            }
            if (!MatchesName(query, entry.Name) || !MatchesMetadata(query, entry))
                continue;
            if (!query.HasContent()) {
                if (!sink(ToHit(entry, std::nullopt)))
                    return rootListed;
                continue;
            }
            files.push_back(entry);
        }
        if (!scanFiles(files))
            return rootListed;
        // The folder's hits leave before anything of its subfolders.
        while (!pending.IsEmpty()) {
            if (!finishOldest())
                return rootListed;
        }
    }
    return rootListed;
}

} // namespace

SearchSequence SearchEngine::Search(std::shared_ptr<IFileSystemProvider> provider, const VfsPath& root,
    const SearchCriteria& criteria, CancellationToken token) const
{
    if (!provider)
        throw ArgumentError(QStringLiteral("provider"));
    auto state = std::make_shared<WalkState>(WalkState { nullptr, root, BuildQuery(criteria), token });
    QThreadPool* pool = provider->Pool();
    state->Provider = std::move(provider);
    return SearchSequence(
        [state](const SearchHitSink& sink, CancellationToken outer) { return WalkTree(*state, sink, outer); }, pool);
}

QStringList SearchEngine::SplitMasks(const std::optional<QString>& maskText)
{
    if (IsBlank(maskText))
        return {};
    static const QRegularExpression separators(QStringLiteral("[,; \\t]"));
    QStringList masks;
    for (const QString& part : maskText->split(separators, Qt::SkipEmptyParts)) {
        const QString mask = part.trimmed();
        if (mask.isEmpty())
            continue;
        if (mask == QLatin1String("*"))
            return {};
        masks.append(mask);
    }
    return masks;
}

QString SearchEngine::ExtractLine(QStringView text, qsizetype index)
{
    if (text.isEmpty())
        return QString();
    qsizetype i = std::clamp<qsizetype>(index, 0, text.size() - 1);
    if (text[i] == u'\n' && i > 0)
        --i;
    qsizetype start = 0;
    for (qsizetype k = i; k >= 0; --k) {
        if (text[k] == u'\n') {
            start = k + 1;
            break;
        }
    }
    qsizetype end = text.size();
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] == u'\n') {
            end = k;
            break;
        }
    }
    if (end < start)
        end = start;
    auto trimmable = [](QChar c) { return c == u'\r' || c == u' ' || c == u'\t'; };
    while (start < end && trimmable(text[start]))
        ++start;
    while (end > start && trimmable(text[end - 1]))
        --end;
    QStringView line = text.mid(start, end - start);
    if (line.size() <= PreviewLength)
        return line.toString();
    // A cut between the two halves of a surrogate pair would leave half a character.
    qsizetype cut = PreviewLength;
    if (line[cut - 1].isHighSurrogate())
        --cut;
    return line.left(cut).toString() + QChar(0x2026);
}

} // namespace Norvane
