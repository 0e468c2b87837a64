#include "Norvane.Core/Search/SearchEngine.h"
#include "Norvane.Core/Compare/FileDiffService.h"
#include "Norvane.Core/Content/ContentInspector.h"
#include "Norvane.Core/Content/GlobMatcher.h"
#include "Norvane.Core/Content/TextEncodingDetector.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/LocalFileStreams.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/Operations/LocalNewFileStream.h"
#include "Norvane.Core/OrderedFutureWindow.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Search/SearchHit.h"
#include "Norvane.Core/Text/Regex.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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
    // A case-sensitive ASCII text (the content text, or what every match of a case-sensitive
    // content pattern starts with): a file whose UTF-8 or Latin-1 bytes lack it cannot match.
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

QByteArray LiteralPrefix(const QString& pattern);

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
            if (criteria.MatchCase)
                query->PrescreenBytes = LiteralPrefix(*criteria.ContentQuery);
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

// How common a byte is in ordinary text, lower is rarer: letters by their frequency in
// English, a blank the most common of all.
int Commonness(unsigned char c)
{
    static constexpr std::string_view lettersRareFirst = "zqxjkvbpygfwmucldrhsnioate";
    if (c >= 'a' && c <= 'z')
        return 10 + static_cast<int>(lettersRareFirst.find(static_cast<char>(c)));
    if (c == ' ')
        return 100;
    if (c >= '0' && c <= '9')
        return 20;
    return c < 0x20 ? 0 : 15;
}

// Where the ASCII needle is in the bytes; with ignoreCase the needle is lower-case and ASCII
// letters match in either case. The rarest byte of the needle is looked for with memchr, which
// reads many bytes a step (in both cases when they differ), and only where it occurs is the
// needle compared whole.
qsizetype IndexOfAscii(QByteArrayView bytes, QByteArrayView needle, bool ignoreCase)
{
    const qsizetype n = needle.size();
    if (n == 0 || bytes.size() < n)
        return n == 0 ? 0 : -1;
    auto fold
        = [ignoreCase](char c) { return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    auto commonness = [](char c) { return Commonness(static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c)); };
    qsizetype guard = 0;
    for (qsizetype k = 1; k < n; ++k) {
        if (commonness(needle[k]) < commonness(needle[guard]))
            guard = k;
    }
    const char lower = needle[guard];
    const char upper = ignoreCase && lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - ('a' - 'A')) : lower;
    const char* data = bytes.data();
    // Only a guard byte at guard..size-n+guard can belong to a whole needle.
    const char* first = data + guard;
    const char* end = data + (bytes.size() - n + guard + 1);
    auto next = [end](const char* from, char c) {
        const void* at = from < end ? std::memchr(from, c, static_cast<size_t>(end - from)) : nullptr;
        return at ? static_cast<const char*>(at) : end;
    };
    const char* atLower = next(first, lower);
    const char* atUpper = upper == lower ? end : next(first, upper);
    while (atLower < end || atUpper < end) {
        const char* at = std::min(atLower, atUpper);
        const char* start = at - guard;
        qsizetype k = 0;
        while (k < n && fold(start[k]) == needle[k])
            ++k;
        if (k == n)
            return start - data;
        if (at == atLower)
            atLower = next(at + 1, lower);
        else
            atUpper = next(at + 1, upper);
    }
    return -1;
}

// The text every match of a case-sensitive pattern starts with, when the pattern begins with
// plain letters and digits and has no alternative at its top level; empty when it cannot be
// told for sure (escapes, quoting, classes, groups or options before it).
QByteArray LiteralPrefix(const QString& pattern)
{
    if (pattern.contains(QLatin1String("\\Q")))
        return {};
    int depth = 0;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\') {
            ++i;
            continue;
        }
        if (inClass) {
            inClass = c != u']';
            continue;
        }
        if (c == u'[') {
            inClass = true;
            // A ']' right after the opening (or after a '^') is a member, not the end.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^')
                ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == u']')
                ++i;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (--depth < 0)
                return {};
        } else if (c == u'|' && depth == 0) {
            return {};
        }
    }
    if (depth != 0 || inClass)
        return {};
    qsizetype n = 0;
    while (n < pattern.size() && pattern[n].unicode() < 0x80
        && (pattern[n].isLetterOrNumber() || pattern[n] == u'_' || pattern[n] == u'-'))
        ++n;
    // A quantifier after the run makes its last character optional or repeated.
    if (n < pattern.size() && QStringView(u"?*+{").contains(pattern[n]))
        --n;
    return n > 0 ? pattern.left(n).toLatin1() : QByteArray();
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
        return IndexOfAscii(bytes, query.PrescreenBytes, false) < 0;
    if (query.FoldedBytes.isEmpty() || IndexOfAscii(bytes, query.FoldedBytes, true) >= 0)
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

// The first bytes of a stream; the stream is closed either way.
QByteArray ReadCappedFrom(ReadStream& stream, CancellationToken token)
{
    QByteArray bytes = FileDiffService::ReadCapped(stream, SearchEngine::MaxContentBytes, token).Bytes;
    try {
        stream.Close();
    } catch (const NorvaneError&) {
        // Only read from: a late close failure changes nothing of what was read.
    }
    return bytes;
}

// Unreadable files are skipped: open and read failures give no bytes.
std::optional<QByteArray> ReadCapped(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    try {
        std::unique_ptr<ReadStream> stream = provider.OpenRead(path, token);
        return ReadCappedFrom(*stream, token);
    } catch (const ItemError&) {
    }
    return std::nullopt;
}

// A local regular file's first bytes. The first read asks for one byte more than the file's
// length: when it gives exactly the length, the file has ended, and the read that would only
// have said so is saved (a file that grew gives the extra byte and is read on).
std::optional<QByteArray> ReadCappedAt(
    const LocalFolderHandle& folder, const FileSystemEntry& entry, CancellationToken token)
{
    try {
        std::unique_ptr<LocalReadStream> stream
            = LocalReadStream::OpenAt(folder.Fd(), Platform::EncodePath(entry.Name), entry.Path.ToLocalPath());
        const qint64 cap = SearchEngine::MaxContentBytes;
        const qint64 known = stream->Length().value_or(0);
        QByteArray bytes(std::min(known + 1, cap), Qt::Uninitialized);
        qint64 held = 0;
        for (;;) {
            ThrowIfCancellationRequested(token);
            if (held == bytes.size()) {
                if (held >= cap)
                    break;
                bytes.resize(std::min(cap, held * 2 + 65536));
            }
            const qint64 got = stream->Read(bytes.data() + held, bytes.size() - held);
            if (got <= 0)
                break;
            held += got;
            if (held == known && held < bytes.size())
                break;
        }
        bytes.resize(held);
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

// Scans in flight per walk: enough to keep every core reading, few enough that a cancel or
// a sink that has enough stops reading at once.
constexpr int ScanWindow = 8;
// A scan reads files in turn, from one folder or several: a task, a future and a wake-up of
// the walk per handful of files cost more than reading them does. It closes at this many
// files or at this many bytes to read, whichever comes first, so a few big files still
// spread over the pool.
constexpr size_t MaxFilesPerScan = 64;
constexpr qint64 MaxBytesPerScan = 4 * 1048576;

// The files of one folder that a scan reads, in listing order.
struct ScanGroup
{
    VfsPath Folder;
    std::vector<FileSystemEntry> Files;
};

// One scan's work: runs of files from consecutive folders of the walk, in walk order.
struct ScanBatch
{
    std::vector<ScanGroup> Groups;
    size_t Files = 0;
    qint64 Bytes = 0;
};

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

    // With a content search only files are hits, so the hits' order is the order in which the
    // walk meets the files: scans may run across folder ends, and the walk lists ahead while
    // they read. Scans own what they use; on every way out the window stops them and waits,
    // so none runs after the walk has returned (abandoned scans: the walk has its own outcome
    // already).
    using Previews = std::vector<std::optional<QString>>;
    OrderedFutureWindow<ScanBatch, Previews> pending(ScanWindow, &stop);

    auto provider = state.Provider;
    auto queryPtr = state.Query;
    // Opening by name bypasses OpenRead: only for the local provider itself, not for a kind of
    // it that opens files its own way.
    const bool local = typeid(*provider) == typeid(LocalFileSystemProvider) && !state.Root.HasContainer();
    auto startScan = [&](ScanBatch batch) {
        pending.Push(std::move(batch), [&](const ScanBatch& work) {
            return RunAsync(
                ThreadPools::SearchScan(),
                [provider, queryPtr, local, &work, token] {
                    Previews previews;
                    previews.reserve(work.Files);
                    for (const ScanGroup& group : work.Groups) {
                        // Its files are opened by name from the folder: its path is
                        // resolved once, not once per file. Where it cannot be opened, its
                        // files go through the provider one by one.
                        const std::shared_ptr<const LocalFolderHandle> folder
                            = local ? LocalFolderHandle::TryOpen(group.Folder.ToLocalPath(), false) : nullptr;
                        for (const FileSystemEntry& entry : group.Files) {
                            ThrowIfCancellationRequested(token);
                            const std::optional<QByteArray> bytes = folder ? ReadCappedAt(*folder, entry, token)
                                                                           : ReadCapped(*provider, entry.Path, token);
                            ThrowIfCancellationRequested(token);
                            previews.push_back(bytes ? ScanContent(*queryPtr, *bytes) : std::nullopt);
                        }
                    }
                    return previews;
                },
                token);
        });
    };
    // False when the sink wants no more.
    auto finishOldest = [&]() -> bool {
        auto oldest = pending.TakeOldest();
        Previews previews;
        try {
            previews = oldest.Future.result();
        } catch (const OperationCanceledError&) {
            ThrowIfCancellationRequested(token);
            throw;
        }
        size_t i = 0;
        for (const ScanGroup& group : oldest.Value.Groups) {
            for (const FileSystemEntry& entry : group.Files) {
                if (previews[i] && !sink(ToHit(entry, std::move(previews[i]))))
                    return false;
                ++i;
            }
        }
        return true;
    };
    auto finishAll = [&]() -> bool {
        while (!pending.IsEmpty()) {
            if (!finishOldest())
                return false;
        }
        return true;
    };

    ScanBatch batch;
    auto flushBatch = [&]() -> bool {
        if (batch.Files == 0)
            return true;
        if (pending.IsFull() && !finishOldest())
            return false;
        startScan(std::exchange(batch, ScanBatch {}));
        return true;
    };
    // Adds a folder's files to the open batch, starting scans as batches fill.
    auto scanFiles = [&](const VfsPath& folder, std::vector<FileSystemEntry>& files) -> bool {
        bool grouped = false;
        for (FileSystemEntry& entry : files) {
            if (!grouped)
                batch.Groups.push_back(ScanGroup { folder, {} });
            grouped = true;
            batch.Bytes += std::min(std::max<qint64>(entry.Size, 0), SearchEngine::MaxContentBytes);
            batch.Groups.back().Files.push_back(std::move(entry));
            ++batch.Files;
            if (batch.Files >= MaxFilesPerScan || batch.Bytes >= MaxBytesPerScan) {
                if (!flushBatch())
                    return false;
                grouped = false;
            }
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
        QList<FileSystemEntry> listing;
        try {
            listing = ListSafely(*state.Provider, query, folder, token, listed);
        } catch (const OperationCanceledError&) {
            throw;
        } catch (const std::exception&) {
            // The walk listed ahead of its scans: the hits met before this failure still go
            // out before it.
            const std::exception_ptr failure = std::current_exception();
            if (!flushBatch() || !finishAll())
                return rootListed;
            std::rethrow_exception(failure);
        }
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
        if (!scanFiles(folder, files))
            return rootListed;
        // Hand on what is already done without waiting, so hits show while the walk goes on.
        while (!pending.IsEmpty() && pending.OldestIsFinished()) {
            if (!finishOldest())
                return rootListed;
        }
    }
    if (flushBatch())
        finishAll();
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
