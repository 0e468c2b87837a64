/*
 * Builds the rows of a file listing compactly and computes their column texts. An entry is reduced
 * to facts, then placed with its name's characters in a block that many rows share; the pointer
 * handed out owns the whole block, which in turn keeps the folder context alive that its rows
 * point to. A row stores no path when folder and name can rebuild it, and gets a context of its
 * own otherwise. Rarely needed texts and comments live in a separate part, made on first use.
 */
#include "Norvane.App/ViewModels/FileItemViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Services/DefaultFileColorClassifier.h"
#include "Norvane.App/Services/SizeFormatter.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/NameComparer.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

namespace Norvane {

namespace {

// Local offsets by UTC hour: one time zone lookup per hour of a listing instead of one
// QDateTime conversion per row.
int LocalOffsetSeconds(qint64 unixSeconds)
{
    // Guards the cache for callers on different threads.
    static std::mutex mutex;
    static std::unordered_map<qint64, int> cache;
    // Division truncates toward zero, so negative times are shifted first to round down: second -1
    // gives -3600 / 3600 = hour -1, not hour 0, and second -3600 gives hour -1 as well.
    const qint64 hour = unixSeconds >= 0 ? unixSeconds / 3600 : (unixSeconds - 3599) / 3600;
    {
        std::lock_guard lock(mutex);
        if (const auto it = cache.find(hour); it != cache.end())
            return it->second;
    }
    // Looked up without holding the lock, so other threads are not kept waiting. Two threads may
    // compute the same hour; emplace then keeps the first value.
    const int offset = QDateTime::fromSecsSinceEpoch(hour * 3600, Qt::UTC).toLocalTime().offsetFromUtc();
    std::lock_guard lock(mutex);
    // Keeps the cache from growing without end; a cleared hour is simply looked up again.
    if (cache.size() > 100000)
        cache.clear();
    cache.emplace(hour, offset);
    return offset;
}

void AppendPadded(QString& text, qint64 value, int width)
{
    // Pads but never cuts: 7 at width 2 gives 07, and 12345 at width 4 stays whole.
    const QString digits = QString::number(value);
    for (int i = static_cast<int>(digits.size()); i < width; ++i)
        text += QLatin1Char('0');
    text += digits;
}

// The rule a listing's provider names its items by: local folders outside archives list
// names that are real files' names, anything else only safe names.
EntryNameRule NameRuleOf(const VfsPath& folder)
{
    return folder.Scheme() == QLatin1String("file") && !folder.HasContainer() ? EntryNameRule::LocalListing
                                                                              : EntryNameRule::Outside;
}

// Whether `path` is exactly what folder.AppendName(name) makes, without making it.
bool IsChildByName(const VfsPath& path, const VfsPath& folder, const QString& name)
{
    if (path.Scheme() != folder.Scheme() || path.Authority() != folder.Authority())
        return false;
    const VfsPath* a = path.ContainerPtr();
    const VfsPath* b = folder.ContainerPtr();
    // Either both paths lie in a container or neither does. The pointers are compared first, which
    // spares the deep comparison when both share one container.
    if ((a == nullptr) != (b == nullptr) || (a && a != b && *a != *b))
        return false;
    const QString& text = path.Path();
    const QString& base = folder.Path();
    // A root such as "/" already ends in the separator. For "/home" and "a.txt" the expected
    // length is 5 + 1 + 5 = 11; for "/" it is 1 + 0 + 5 = 6.
    const qsizetype separator = base.endsWith(QLatin1Char('/')) ? 0 : 1;
    // The exact length together with the matching start and end leaves no room for other
    // characters. The name must also pass the folder's rule, since Path later rebuilds the path
    // under that same rule.
    return text.size() == base.size() + separator + name.size() && text.startsWith(base)
        && (separator == 0 || text[base.size()] == QLatin1Char('/')) && text.endsWith(name)
        && IsEntryName(name, NameRuleOf(folder));
}

} // namespace

// A run of rows, each followed by its name's characters, in one allocation. Rows never move:
// a block is full once a row does not fit.
class FileRowBlock
{
public:
    FileRowBlock(std::shared_ptr<const FileItemViewModel::Context> context, size_t capacity)
        : m_context(std::move(context))
        , m_memory(new std::byte[capacity])
        , m_capacity(capacity)
    {
    }
    FileRowBlock(const FileRowBlock&) = delete;
    FileRowBlock& operator=(const FileRowBlock&) = delete;
    // The memory is raw bytes, so the rows' destructors have to be run by hand. This happens
    // before the members go, while the context and the memory still exist.
    ~FileRowBlock()
    {
        for (size_t at = 0; at < m_used;) {
            auto* row = std::launder(reinterpret_cast<FileItemViewModel*>(m_memory.get() + at));
            // The step to the next row needs this row's name length, so it is read before the row
            // is destroyed.
            at += BytesOf(row->m_nameSize);
            row->~FileItemViewModel();
        }
    }

    // The bytes of a row with a name of `length` code units, the next row aligned.
    static size_t BytesOf(qsizetype length)
    {
        constexpr size_t align = alignof(FileItemViewModel);
        // Rounds up to the next multiple of the alignment, which is a power of two. With a 56-byte
        // row, alignment 8 and a name of 5 units: 56 + 10 + 7 = 73, masked down to 72.
        return (sizeof(FileItemViewModel) + static_cast<size_t>(length) * sizeof(char16_t) + align - 1) & ~(align - 1);
    }

    // The row, or nullptr when it does not fit.
    FileItemViewModel* TryAdd(const FileRowFacts& facts, bool ownPath)
    {
        const size_t bytes = BytesOf(facts.Name.size());
        // Written as a subtraction because m_used never exceeds the capacity, so it cannot wrap.
        if (m_capacity - m_used < bytes)
            return nullptr;
        std::byte* at = m_memory.get() + m_used;
        auto* row = new (at) FileItemViewModel(facts, m_context.get(), ownPath);
        // The characters go directly behind the row object, where its name is read from; the row
        // itself keeps only their count.
        std::memcpy(at + sizeof(FileItemViewModel), facts.Name.constData(),
            static_cast<size_t>(facts.Name.size()) * sizeof(char16_t));
        // Advanced last, so the destructor's walk meets only rows that are fully built.
        m_used += bytes;
        return row;
    }

private:
    // Rows hold a plain pointer to the context; this share is what keeps that pointer valid.
    std::shared_ptr<const FileItemViewModel::Context> m_context;
    // new std::byte[] is aligned for any object without an extended alignment.
    std::unique_ptr<std::byte[]> m_memory;
    size_t m_capacity;
    size_t m_used = 0;
};

FileItemViewModel::FileItemViewModel(const FileRowFacts& facts, const Context* context, bool ownPath)
    : Size(facts.Size)
    , m_context(context)
    , m_modifiedTicks(facts.Modified.UtcTicks())
    , m_createdTicks(facts.Created.UtcTicks())
    , m_nameSize(static_cast<quint32>(facts.Name.size()))
    , m_modifiedOffset(static_cast<qint16>(facts.Modified.OffsetMinutes()))
    , m_createdOffset(static_cast<qint16>(facts.Created.OffsetMinutes()))
    , Attributes(facts.Attributes)
    , ColorClass(facts.ColorClass)
    , IsDirectory(facts.IsDirectory)
    , IsParent(facts.IsParent)
    , m_ownPath(ownPath)
{
    // The name starts right at the end of the row object, so the row's alignment must also suit
    // its characters.
    static_assert(alignof(FileItemViewModel) >= alignof(char16_t));
    // A million rows: every eight bytes here are 8 MB there.
    static_assert(sizeof(FileItemViewModel) <= 56);
}

std::shared_ptr<FileItemViewModel> FileItemViewModel::Alone(
    const FileRowFacts& facts, std::shared_ptr<const Context> context, bool ownPath)
{
    if (!context)
        throw ArgumentError(QStringLiteral("folder"));
    // The block is exactly as large as this one row, so the TryAdd below always fits.
    auto block = std::make_shared<FileRowBlock>(std::move(context), FileRowBlock::BytesOf(facts.Name.size()));
    FileItemViewModel* row = block->TryAdd(facts, ownPath);
    // Shares ownership of the block but points at the row: releasing the last such pointer frees
    // the block, and the row is never deleted by itself.
    return std::shared_ptr<FileItemViewModel>(std::move(block), row);
}

std::shared_ptr<FileItemViewModel> FileItemViewModel::Make(
    const FileRowFacts& facts, VfsPath path, std::shared_ptr<ILocalizationService> localization)
{
    // The context's location is here the item's own path and not its folder, which the true tells
    // Path.
    return Alone(facts, MakeContext(std::move(path), std::move(localization)), true);
}

std::shared_ptr<const FileItemViewModel::Context> FileItemViewModel::MakeContext(
    VfsPath folder, std::shared_ptr<ILocalizationService> localization)
{
    return std::make_shared<const Context>(Context { std::move(folder), std::move(localization) });
}

FileRowFacts FileItemViewModel::FactsOf(const FileSystemEntry& entry, const IFileColorClassifier* classifier)
{
    const IFileColorClassifier& cls = classifier ? *classifier : *DefaultFileColorClassifier::Shared();
    // A directory's size is set to 0 whatever the entry says. The classifier still sees the whole
    // entry.
    return FileRowFacts { entry.Name, entry.IsDirectory, false, entry.IsDirectory ? 0 : entry.Size, entry.Modified,
        entry.Created, entry.Attributes, cls.Classify(entry) };
}

std::shared_ptr<FileItemViewModel> FileItemViewModel::FromEntry(
    FileSystemEntry&& entry, const std::shared_ptr<const Context>& folder, const IFileColorClassifier* classifier)
{
    if (!folder)
        throw ArgumentError(QStringLiteral("folder"));
    // Taken before the entry's path may be moved away below.
    const FileRowFacts facts = FactsOf(entry, classifier);
    // A child of the folder shares the folder's context. Any other entry, such as one whose path
    // does not end in its name, keeps its full path in a context of its own.
    std::shared_ptr<FileItemViewModel> item = IsChildByName(entry.Path, folder->Location, entry.Name)
        ? Alone(facts, folder, false)
        : Alone(facts, MakeContext(std::move(entry.Path), folder->Localization), true);
    item->ModifiedIsApproximate = entry.ModifiedIsApproximate;
    return item;
}

std::shared_ptr<FileItemViewModel> FileItemViewModel::FromEntry(FileSystemEntry&& entry,
    const std::shared_ptr<const VfsPath>& folder, const IFileColorClassifier* classifier,
    std::shared_ptr<ILocalizationService> localization)
{
    // A row alone: its own context, with the folder when one is given.
    VfsPath location = folder ? *folder : entry.Path;
    // The location was copied before the entry is moved on. Without a folder it equals the entry's
    // path, and a path is not its own child by a non-empty name, so the row ends up holding its
    // own path.
    return FromEntry(std::move(entry), MakeContext(std::move(location), std::move(localization)), classifier);
}

std::shared_ptr<FileItemViewModel> FileItemViewModel::FromEntry(const FileSystemEntry& entry,
    const IFileColorClassifier* classifier, std::shared_ptr<ILocalizationService> localization)
{
    return FromEntry(FileSystemEntry(entry), nullptr, classifier, std::move(localization));
}

std::shared_ptr<FileItemViewModel> FileItemViewModel::Parent(
    const VfsPath& parentPath, std::shared_ptr<ILocalizationService> localization)
{
    auto item = Make(FileRowFacts { QStringLiteral(".."), true, true, 0, DateTimeOffset(), DateTimeOffset(),
                         FileEntryAttributes::None, FileColorClass::Parent },
        parentPath, std::move(localization));
    // Filled in with empty text, so the time columns of the parent row stay blank without any
    // formatting.
    item->Extras().Modified = QString();
    item->Extras().Created = QString();
    return item;
}

FileRowSlab::FileRowSlab(
    std::shared_ptr<const FileItemViewModel::Context> folder, const IFileColorClassifier* classifier)
    : m_folder(std::move(folder))
    , m_classifier(classifier)
{
    if (!m_folder)
        throw ArgumentError(QStringLiteral("folder"));
}

FileItemPtr FileRowSlab::Add(FileSystemEntry&& entry)
{
    // Big enough that the block's allocation is felt no more than a row's; small enough that
    // a row held alone keeps little else alive.
    constexpr size_t BlockBytes = 64 * 1024;
    // Such an entry needs its own context, while the rows of the shared block all use the
    // folder's. It is therefore made alone and the current block stays as it is.
    if (!IsChildByName(entry.Path, m_folder->Location, entry.Name))
        return FileItemViewModel::FromEntry(std::move(entry), m_folder, m_classifier);
    const FileRowFacts facts = FileItemViewModel::FactsOf(entry, m_classifier);
    FileItemViewModel* row = m_block ? m_block->TryAdd(facts, false) : nullptr;
    if (!row) {
        // Replacing the block only drops the slab's share; the rows in the old one keep it alive.
        // A name of 40,000 units needs over 80,000 bytes, more than 65,536, so the block grows to
        // fit it and the second TryAdd cannot fail.
        m_block
            = std::make_shared<FileRowBlock>(m_folder, std::max(BlockBytes, FileRowBlock::BytesOf(facts.Name.size())));
        row = m_block->TryAdd(facts, false);
    }
    row->ModifiedIsApproximate = entry.ModifiedIsApproximate;
    // Each row shares its block, so one row still held keeps all of that block's rows in memory.
    return FileItemPtr(m_block, row);
}

VfsPath FileItemViewModel::Path() const
{
    const VfsPath& location = m_context->Location;
    // Built anew on each call, which is the price of not storing a path per row.
    return m_ownPath ? location : location.AppendName(Name(), NameRuleOf(location));
}

QStringView FileItemViewModel::Extension() const
{
    // FileSystemEntry::Extension's rule.
    const QStringView name = NameView();
    const qsizetype dot = IsDirectory ? -1 : name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not count: ".profile" has no extension, "a.tar.gz" has "gz", and
    // "name." gives an empty one.
    return dot > 0 ? name.mid(dot + 1) : QStringView();
}

const QString& FileItemViewModel::EditName() const
{
    // A lasting empty value to refer to, so reading a row without extras does not allocate them.
    static const QString none;
    return m_extras ? m_extras->EditName : none;
}

const std::optional<QString>& FileItemViewModel::Comment() const
{
    static const std::optional<QString> none;
    return m_extras ? m_extras->Comment : none;
}

void FileItemViewModel::SetComment(std::optional<QString> comment)
{
    // Clearing the comment of a row that has no extras does nothing, rather than allocating them
    // to store an absence.
    if (comment || m_extras)
        Extras().Comment = std::move(comment);
}

// Folds one code unit at a time, so the result has the same length as the text.
QString FileItemViewModel::FoldOrdinal(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    const char16_t* src = reinterpret_cast<const char16_t*>(text.constData());
    char16_t* dst = reinterpret_cast<char16_t*>(folded.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        dst[i] = OrdinalUpper(src[i]);
    return folded;
}

QString FileItemViewModel::FormatTime(const DateTimeOffset& time)
{
    // A default time stands for no time and shows as blank.
    if (time == DateTimeOffset())
        return QString();
    // Whole seconds since the epoch, floored, then the civil date of the local day
    // (days-from-civil inverted; valid for the proleptic Gregorian calendar).
    const qint64 ticks = time.UtcTicks() - DateTimeOffset::UnixEpochTicks;
    // Rounds down for times before the epoch too: one tick before it gives second -1, not 0.
    qint64 seconds = ticks >= 0 ? ticks / DateTimeOffset::TicksPerSecond
                                : -((-ticks + DateTimeOffset::TicksPerSecond - 1) / DateTimeOffset::TicksPerSecond);
    seconds += LocalOffsetSeconds(seconds);
    // The same rounding for days: local second -1 falls on day -1 with secondOfDay 86399, which
    // shows as 23:59.
    qint64 days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const qint64 secondOfDay = seconds - days * 86400;
    // Moves day 0 from 1 January 1970 to 1 March of year 0, so that a leap day comes last in its
    // year. For 1 January 1970 the value is 719468, giving era 4, day of era 135080 and year of
    // era 369.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counts months from March as 0. In the 1970 example dayOfYear is 306, so mp is 1532 / 153 =
    // 10, the day is 306 - 306 + 1 = 1 and the month is 10 - 9 = 1.
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the added one: 369 + 4 *
    // 400 + 1 = 1970.
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    QString text;
    text.reserve(16);
    AppendPadded(text, year, 4);
    text += QLatin1Char('-');
    AppendPadded(text, month, 2);
    text += QLatin1Char('-');
    AppendPadded(text, day, 2);
    text += QLatin1Char(' ');
    AppendPadded(text, secondOfDay / 3600, 2);
    text += QLatin1Char(':');
    AppendPadded(text, (secondOfDay / 60) % 60, 2);
    return text;
}

FileItemViewModel::RowExtras& FileItemViewModel::Extras() const
{
    // Allocated on the first request, even from const getters, so rows that are never shown stay
    // small.
    if (!m_extras)
        m_extras = std::make_unique<RowExtras>();
    return *m_extras;
}

QString FileItemViewModel::SizeText() const
{
    // A stored size text takes precedence over the computed one.
    if (m_extras && m_extras->Size)
        return *m_extras->Size;
    // Tested before IsDirectory because the parent row is a directory as well.
    if (IsParent)
        return QStringLiteral("<UP>");
    if (IsDirectory)
        return QStringLiteral("<DIR>");
    return SizeFormatter::Humanize(Size);
}

const QString& FileItemViewModel::ModifiedText() const
{
    // Formatted once and then kept; the returned reference points into the row's extras and lives
    // no longer than the row.
    std::optional<QString>& text = Extras().Modified;
    if (!text)
        text = FormatTime(Modified());
    return *text;
}

const QString& FileItemViewModel::CreatedText() const
{
    std::optional<QString>& text = Extras().Created;
    if (!text)
        text = FormatTime(Created());
    return *text;
}

QString FileItemViewModel::AttributesText() const
{
    // The order here is the order of the letters shown: a read-only file with the archive flag
    // gives "RA".
    static const std::pair<FileEntryAttributes, char> letters[] = { { FileEntryAttributes::ReadOnly, 'R' },
        { FileEntryAttributes::Hidden, 'H' }, { FileEntryAttributes::System, 'S' },
        { FileEntryAttributes::Archive, 'A' }, { FileEntryAttributes::Compressed, 'C' },
        { FileEntryAttributes::Encrypted, 'E' }, { FileEntryAttributes::Temporary, 'T' } };
    QString text;
    for (const auto& [flag, letter] : letters) {
        if (HasFlag(Attributes, flag))
            text += QLatin1Char(letter);
    }
    return text;
}

const QString& FileItemViewModel::TypeText() const
{
    // Kept after the first call, so the text stays in the language that was active then.
    std::optional<QString>& text = Extras().Type;
    if (text)
        return *text;
    const ILocalizationService* loc = m_context->Localization.get();
    if (IsParent)
        text = Tr(loc, QStringLiteral("type.parent"), QStringLiteral("Parent folder"));
    else if (IsDirectory)
        text = Tr(loc, QStringLiteral("type.folder"), QStringLiteral("Folder"));
    else if (Extension().isEmpty())
        text = Tr(loc, QStringLiteral("type.file"), QStringLiteral("File"));
    else
        text = TrFormat(loc, QStringLiteral("type.fileExt"), QStringLiteral("{0} file"), FoldOrdinal(Extension()));
    // For "report.pdf" the fallback pattern gives "PDF file".
    return *text;
}

QString FileItemViewModel::Glyph() const
{
    // The parent row and folders are settled before the colour class, which decides only for
    // files; classes without a case get the plain page.
    if (IsParent)
        return QStringLiteral("↩");
    if (IsDirectory)
        return QStringLiteral("📁");
    switch (ColorClass) {
    case FileColorClass::Archive:
        return QStringLiteral("🗜");
    case FileColorClass::Image:
        return QStringLiteral("🖼");
    case FileColorClass::Audio:
        return QStringLiteral("🎵");
    case FileColorClass::Video:
        return QStringLiteral("🎬");
    case FileColorClass::Executable:
        return QStringLiteral("⚙");
    case FileColorClass::Source:
        return QStringLiteral("🧩");
    case FileColorClass::Document:
        return QStringLiteral("📃");
    default:
        return QStringLiteral("📄");
    }
}

} // namespace Norvane
