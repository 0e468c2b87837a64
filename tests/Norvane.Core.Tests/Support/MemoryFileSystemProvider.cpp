/*
 * Keeps a tree of files and folders as one flat map from normalized path to node, and finds the
 * children of a folder by key prefix. An operation on the tree calls Hit first, which plays out
 * the faults set for that operation and path and then checks the token; only after that does it
 * take the lock and touch the map. A reader works on the content as it was at open, while a writer
 * collects bytes on its own and puts them into the map in one step at Close. Both streams refer
 * back to the provider, so it must outlive them.
 */
#include "Support/MemoryFileSystemProvider.h"

#include "Norvane.Core/NameComparer.h"

namespace Norvane::Testing {

namespace {

// Joins operation and path so that a fault on one operation leaves the others on that path alone:
// Read is the fifth Op, so Read on "/a" gives "4|/a".
QString FaultKey(MemoryFileSystemProvider::Op op, const QString& key)
{
    return QString::number(static_cast<int>(op)) + QLatin1Char('|') + key;
}

// Holds its own content value, so a commit or delete on the same path while it is open does not
// change what it delivers.
class MemoryReadStream final : public ReadStream
{
public:
    MemoryReadStream(MemoryFileSystemProvider& owner, QString path, QByteArray content, CancellationToken token)
        : m_owner(owner)
        , m_path(std::move(path))
        , m_content(std::move(content))
        , m_token(std::move(token))
    {
    }
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        // Passes the bytes already delivered, before this read. With DropAfter at 10 and reads of
        // 4 bytes, the calls arrive with 0, 4, 8 and 12, so the fourth throws after 12 bytes have
        // gone out.
        m_owner.Hit(MemoryFileSystemProvider::Op::Read, m_path, m_token, m_pos);
        const qint64 n = std::min(maxSize, static_cast<qint64>(m_content.size()) - m_pos);
        // Covers the end of the content as well as a maxSize of zero or less.
        if (n <= 0)
            return 0;
        std::memcpy(buffer, m_content.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    std::optional<qint64> Length() const override { return m_content.size(); }

private:
    MemoryFileSystemProvider& m_owner;
    QString m_path;
    QByteArray m_content;
    CancellationToken m_token;
    qint64 m_pos = 0;
};

class MemoryWriteStream final : public WriteStream
{
public:
    MemoryWriteStream(MemoryFileSystemProvider& owner, QString path, CancellationToken token)
        : m_owner(owner)
        , m_path(std::move(path))
        , m_token(std::move(token))
    {
    }
    // A stream dropped without Close, for example while an exception unwinds, counts as aborted;
    // after Close or Abort this does nothing.
    ~MemoryWriteStream() override { Abort(); }
    void Write(const char* data, qint64 size) override
    {
        // Unlike Read, counts the block about to be written. With DropAfter at 10 and blocks of 4
        // bytes, the calls arrive with 4, 8 and 12, so the third throws. As this comes first, the
        // failed block is neither recorded nor kept.
        m_owner.Hit(MemoryFileSystemProvider::Op::Write, m_path, m_token, m_content.size() + size);
        m_owner.RecordWrite(m_path, size);
        m_content.append(data, size);
    }
    void Close() override
    {
        if (m_done)
            return;
        // Must come before m_done is set: if a Close fault or cancellation throws here, nothing is
        // committed and the destructor still logs the abort.
        m_owner.Hit(MemoryFileSystemProvider::Op::Close, m_path, m_token);
        m_done = true;
        m_owner.Commit(m_path, m_content);
    }
    void Abort() noexcept override
    {
        if (m_done)
            return;
        m_done = true;
        m_owner.Record(QStringLiteral("abort ") + m_path);
    }

private:
    MemoryFileSystemProvider& m_owner;
    QString m_path;
    CancellationToken m_token;
    QByteArray m_content;
    bool m_done = false;
};

} // namespace

MemoryFileSystemProvider::MemoryFileSystemProvider(
    QString scheme, ProviderCapabilities capabilities, NameComparer comparer)
    : m_scheme(std::move(scheme))
    , m_capabilities(capabilities)
    , m_comparer(comparer)
{
    // The root needs a node of its own so that an empty provider can be listed and files can be
    // opened for writing directly below it.
    m_nodes.insert(Key(QStringLiteral("/")), Node { QString(), true, {}, {}, std::nullopt });
}

// Two paths name the same node exactly when their keys are equal. With an ignore-case comparer
// "/Docs/a.txt" becomes "/DOCS/A.TXT"; the spelling to show is kept in Node::Name.
QString MemoryFileSystemProvider::Key(const QString& path) const
{
    QString key = VfsPath::Normalize(path);
    if (m_comparer.GetKind() == NameComparer::Kind::OrdinalIgnoreCase) {
        for (QChar& c : key)
            c = QChar(OrdinalUpper(c.unicode()));
    }
    return key;
}

// "/a/b" gives "/a"; "/a", "/" and a text without a slash all give "/".
QString MemoryFileSystemProvider::ParentOf(const QString& path)
{
    const qsizetype i = path.lastIndexOf(QLatin1Char('/'));
    return i <= 0 ? QStringLiteral("/") : path.left(i);
}

QString MemoryFileSystemProvider::NameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The caller holds m_mutex. Missing parents are added first, by recursion that ends at the root. A
// node already at the path is replaced, but nodes below it stay, as they are separate map entries.
// Links in the path are not followed here, which is why CreateDirectory resolves its path first.
void MemoryFileSystemProvider::AddNodeLocked(const QString& path, Node node)
{
    const QString parent = ParentOf(path);
    if (path != QLatin1String("/") && !m_nodes.contains(Key(parent)))
        AddNodeLocked(parent, Node { NameOf(parent), true, {}, {}, std::nullopt });
    m_nodes.insert(Key(path), std::move(node));
}

void MemoryFileSystemProvider::AddFolder(const QString& path)
{
    std::lock_guard lock(m_mutex);
    AddNodeLocked(path, Node { NameOf(path), true, {}, {}, std::nullopt });
}

void MemoryFileSystemProvider::AddFile(const QString& path, const QByteArray& content, DateTimeOffset modified)
{
    std::lock_guard lock(m_mutex);
    AddNodeLocked(path, Node { NameOf(path), false, content, modified, std::nullopt });
}

void MemoryFileSystemProvider::AddFolderLink(const QString& path, const QString& targetFolder)
{
    std::lock_guard lock(m_mutex);
    AddNodeLocked(path, Node { NameOf(path), true, {}, {}, targetFolder });
}

// The raw name may hold slashes or dots that would change the key, so the node is stored under a
// made-up one: the first such child of "/a" sits at "/a/raw-1", the next at "/a/raw-2". Only
// Node::Name carries the raw text.
void MemoryFileSystemProvider::AddListedName(const QString& folder, const QString& rawName, const QByteArray& content)
{
    std::lock_guard lock(m_mutex);
    m_rawNames[Key(folder)].append(rawName);
    AddNodeLocked(folder + QStringLiteral("/raw-") + QString::number(m_rawNames[Key(folder)].size()),
        Node { rawName, false, content, {}, std::nullopt });
}

// The last part is not followed, so a path that ends at a link means the link itself. With "/l"
// linking to "/t", "/l/x" becomes "/t/x" but "/l" stays "/l". Parts without a node are kept as
// they are, so the result also serves for names yet to be created. Each step uses up one part, so
// links in a circle cannot make it run forever.
QString MemoryFileSystemProvider::Resolve(const QString& path) const
{
    // Walks down the path; a folder link in the middle continues at its target.
    const QStringList parts = VfsPath::Normalize(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        current += QLatin1Char('/') + parts[i];
        const auto it = m_nodes.constFind(Key(current));
        if (it != m_nodes.cend() && it->LinkTarget && i + 1 < parts.size())
            current = VfsPath::Normalize(*it->LinkTarget);
    }
    return current.isEmpty() ? QStringLiteral("/") : current;
}

// Call with m_mutex held, and use the pointer only until the lock is released or the map changes.
// Null means there is no such node.
const MemoryFileSystemProvider::Node* MemoryFileSystemProvider::Find(const QString& path) const
{
    const auto it = m_nodes.constFind(Key(Resolve(path)));
    return it == m_nodes.cend() ? nullptr : &*it;
}

// The entry carries the path the caller asked by, not the resolved one, so what is reached through
// a link keeps the link's path.
FileSystemEntry MemoryFileSystemProvider::EntryOf(const QString& path, const Node& node) const
{
    FileSystemEntry entry { node.Name, PathOf(path), node.IsFolder ? 0 : static_cast<qint64>(node.Content.size()),
        node.Modified, node.Modified, FileEntryAttributes::None, node.IsFolder, node.LinkTarget.has_value() };
    entry.ModifiedIsApproximate = m_approximateTimes;
    return entry;
}

bool MemoryFileSystemProvider::Has(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return Find(path) != nullptr;
}

// An empty file gives an empty array; nullopt means missing, a folder or a folder link.
std::optional<QByteArray> MemoryFileSystemProvider::Content(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = Find(path);
    if (!node || node->IsFolder)
        return std::nullopt;
    return node->Content;
}

// A missing path and a node whose time was never set both give the default time.
DateTimeOffset MemoryFileSystemProvider::ModifiedOf(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = Find(path);
    return node ? node->Modified : DateTimeOffset();
}

QStringList MemoryFileSystemProvider::Log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

QList<qint64> MemoryFileSystemProvider::WriteSizes(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return m_writes.value(Key(path));
}

void MemoryFileSystemProvider::FailOn(Op op, const QString& path, std::function<void()> thrower)
{
    std::lock_guard lock(m_mutex);
    // The -1 switches the byte limit off. Faults add up, run in the order they were set, and stay
    // in force for later calls.
    m_faults[FaultKey(op, Key(path))].append(Fault { std::move(thrower), -1, nullptr });
}

void MemoryFileSystemProvider::DropAfter(Op op, const QString& path, qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_faults[FaultKey(op, Key(path))].append(Fault { nullptr, bytes, nullptr });
}

std::shared_ptr<MemoryFileSystemProvider::Stall> MemoryFileSystemProvider::StallOn(Op op, const QString& path)
{
    auto stall = std::make_shared<Stall>();
    std::lock_guard lock(m_mutex);
    // Test and fault share one Stall, so the test sees Reached and releases the very object that
    // Hit waits on.
    m_faults[FaultKey(op, Key(path))].append(Fault { nullptr, -1, stall });
    return stall;
}

void MemoryFileSystemProvider::Hit(Op op, const QString& path, CancellationToken token, qint64 bytesSoFar)
{
    // Copied so that the faults run without the lock: a stalled operation would otherwise block
    // other threads out of the provider, including a test that wants to look at the tree
    // meanwhile. The path is matched as the caller gave it, without following links.
    QList<Fault> faults;
    {
        std::lock_guard lock(m_mutex);
        faults = m_faults.value(FaultKey(op, Key(path)));
    }
    for (const Fault& fault : faults) {
        if (fault.StallPoint) {
            fault.StallPoint->Reached.Set();
            fault.StallPoint->Released.WaitOrCancel(token);
        }
        // Operations that pass no byte count arrive with -1, which is above no limit, so only Read
        // and Write can drop.
        if (fault.DropAfterBytes >= 0 && bytesSoFar > fault.DropAfterBytes)
            throw IoError(QStringLiteral("Connection dropped while transferring '%1'.").arg(path));
        if (fault.Thrower)
            fault.Thrower();
    }
    // Comes last, so a fault that throws wins over a cancelled token. Without any fault this still
    // stops a cancelled operation before it changes the tree.
    ThrowIfCancellationRequested(token);
}

void MemoryFileSystemProvider::Record(const QString& line)
{
    std::lock_guard lock(m_mutex);
    m_log.append(line);
}

void MemoryFileSystemProvider::RecordWrite(const QString& path, qint64 size)
{
    std::lock_guard lock(m_mutex);
    m_writes[Key(path)].append(size);
}

// The first moment a write shows in the tree: until then a new file does not exist and an
// overwritten one keeps its old content. The path is resolved now, at Close, while the log keeps
// the path as it was opened.
void MemoryFileSystemProvider::Commit(const QString& path, const QByteArray& content)
{
    std::lock_guard lock(m_mutex);
    const QString real = Resolve(path);
    Node& node = m_nodes[Key(real)];
    node.Name = NameOf(real);
    node.IsFolder = false;
    node.Content = content;
    node.Modified = DateTimeOffset::UtcNow();
    m_log.append(QStringLiteral("commit ") + path);
}

QList<FileSystemEntry> MemoryFileSystemProvider::Enumerate(const VfsPath& directory, CancellationToken token)
{
    Hit(Op::Enumerate, directory.Path(), token);
    std::lock_guard lock(m_mutex);
    // Logged before the folder is looked up, so a listing that fails for want of a folder is in
    // the log too; one stopped by Hit is not.
    m_log.append(QStringLiteral("list ") + directory.Path());
    const Node* node = Find(directory.Path());
    if (!node || !node->IsFolder)
        throw DirectoryNotFoundError(QStringLiteral("No folder '%1'.").arg(directory.Path()));
    // Resolve leaves a link at the end of the path alone, but the children are stored below its
    // target, so the last step is made here.
    QString real = Key(Resolve(directory.Path()));
    if (node->LinkTarget)
        real = Key(*node->LinkTarget);
    // For "/a" the prefix is "/a/": "/a/b" is listed, "/ab" does not match, and "/a/b/c" is
    // skipped for its further slash. For the root the size check leaves out the root's own key.
    const QString prefix = real == QLatin1String("/") ? real : real + QLatin1Char('/');
    QList<FileSystemEntry> result;
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
        if (!it.key().startsWith(prefix) || it.key().size() == prefix.size()
            || it.key().indexOf(QLatin1Char('/'), prefix.size()) >= 0)
            continue;
        // Built on the folder as the caller named it, so children seen through a link are listed
        // below the link. The last part comes from the key, so a child from AddListedName has its
        // raw name only in the entry's name, not in its path.
        const QString childPath = directory.Append(NameOf(it.key())).Path();
        FileSystemEntry entry = EntryOf(childPath, *it);
        result.append(entry);
    }
    return result;
}

bool MemoryFileSystemProvider::Exists(const VfsPath& path, CancellationToken token)
{
    Hit(Op::Exists, path.Path(), token);
    std::lock_guard lock(m_mutex);
    return Find(path.Path()) != nullptr;
}

std::optional<FileSystemEntry> MemoryFileSystemProvider::GetEntry(const VfsPath& path, CancellationToken token)
{
    Hit(Op::GetEntry, path.Path(), token);
    std::lock_guard lock(m_mutex);
    const Node* node = Find(path.Path());
    if (!node)
        return std::nullopt;
    return EntryOf(path.Path(), *node);
}

std::unique_ptr<ReadStream> MemoryFileSystemProvider::OpenRead(const VfsPath& path, CancellationToken token)
{
    Hit(Op::OpenRead, path.Path(), token);
    std::lock_guard lock(m_mutex);
    const Node* node = Find(path.Path());
    if (!node || node->IsFolder)
        throw FileNotFoundError(QStringLiteral("No file '%1'.").arg(path.Path()));
    m_log.append(QStringLiteral("open-read ") + path.Path());
    return std::make_unique<MemoryReadStream>(*this, path.Path(), node->Content, token);
}

std::unique_ptr<WriteStream> MemoryFileSystemProvider::OpenWrite(
    const VfsPath& path, bool overwrite, CancellationToken token)
{
    Hit(Op::OpenWrite, path.Path(), token);
    std::lock_guard lock(m_mutex);
    const Node* parent = Find(ParentOf(path.Path()));
    if (!parent || !parent->IsFolder)
        throw DirectoryNotFoundError(QStringLiteral("No folder for '%1'.").arg(path.Path()));
    // These checks run at open and leave the tree untouched; the stream changes it only at Close.
    if (const Node* existing = Find(path.Path())) {
        if (existing->IsFolder)
            throw IoError(QStringLiteral("'%1' is a folder.").arg(path.Path()));
        if (!overwrite)
            throw IoError(QStringLiteral("'%1' exists.").arg(path.Path()));
    }
    m_log.append(QStringLiteral("open-write ") + path.Path());
    return std::make_unique<MemoryWriteStream>(*this, path.Path(), token);
}

void MemoryFileSystemProvider::CreateDirectory(const VfsPath& path, CancellationToken token)
{
    Hit(Op::CreateDirectory, path.Path(), token);
    std::lock_guard lock(m_mutex);
    if (const Node* existing = Find(path.Path())) {
        if (!existing->IsFolder)
            throw IoError(QStringLiteral("'%1' is a file.").arg(path.Path()));
        // An existing folder, or a link to one, counts as success and leaves no "mkdir" in the
        // log.
        return;
    }
    m_log.append(QStringLiteral("mkdir ") + path.Path());
    AddNodeLocked(Resolve(path.Path()), Node { path.Name(), true, {}, {}, std::nullopt });
}

void MemoryFileSystemProvider::Delete(const VfsPath& path, bool permanent, CancellationToken token)
{
    // Refused before Hit, so such a call triggers no Delete fault and is not logged.
    if (!permanent)
        throw NotSupportedError(QStringLiteral("No recycle bin here."));
    Hit(Op::Delete, path.Path(), token);
    // Runs before the lock is taken and while the node is still there, so the spy can read the
    // content about to go. It is called, and the delete logged, even when the path does not exist.
    if (m_beforeDelete)
        m_beforeDelete(path.Path());
    std::lock_guard lock(m_mutex);
    m_log.append(QStringLiteral("delete ") + path.Path());
    // A link goes alone; a folder with everything below it.
    const QString parentReal = Resolve(ParentOf(path.Path()));
    const QString key = Key(parentReal == QLatin1String("/") ? QLatin1Char('/') + path.Name()
                                                             : parentReal + QLatin1Char('/') + path.Name());
    const auto it = m_nodes.find(key);
    if (it == m_nodes.end())
        return;
    // Has to be read before the erase, which makes the iterator invalid.
    const bool recurse = it->IsFolder && !it->LinkTarget;
    m_nodes.erase(it);
    if (recurse) {
        // The slash at the end keeps siblings apart: deleting "/a" removes "/a/b" but not "/ab".
        const QString prefix = key + QLatin1Char('/');
        for (auto child = m_nodes.begin(); child != m_nodes.end();)
            child = child.key().startsWith(prefix) ? m_nodes.erase(child) : std::next(child);
    }
}

std::unique_ptr<WriteStream> MemoryFileSystemProvider::OpenOverwriteInPlace(
    const VfsPath& path, CancellationToken token)
{
    if (!m_inPlaceWrites)
        return IFileSystemProvider::OpenOverwriteInPlace(path, token);
    // Takes the OpenWrite route, so it meets that operation's faults and log lines, and the old
    // content stays until Close.
    return OpenWrite(path, true, token);
}

bool MemoryFileSystemProvider::DeleteEmptyDirectory(const VfsPath& path, CancellationToken token)
{
    Hit(Op::Delete, path.Path(), token);
    std::lock_guard lock(m_mutex);
    const QString key = Key(Resolve(path.Path()));
    const auto it = m_nodes.find(key);
    // A folder that is already gone counts as removed; false is kept for one that still has
    // children.
    if (it == m_nodes.end())
        return true;
    if (!it->IsFolder || it->LinkTarget)
        throw IoError(QStringLiteral("'%1' is not a folder.").arg(path.Path()));
    const QString prefix = key == QLatin1String("/") ? key : key + QLatin1Char('/');
    // The node right after "/a" in key order need not be a child, since "/a-b" sorts before
    // "/a/b"; the search therefore starts at "/a/". For the root it finds the root's own key, so
    // the root is reported as not empty and stays.
    const auto child = m_nodes.lowerBound(prefix);
    if (child != m_nodes.end() && child.key().startsWith(prefix))
        return false;
    m_log.append(QStringLiteral("rmdir ") + path.Path());
    m_nodes.erase(it);
    return true;
}

void MemoryFileSystemProvider::Rename(const VfsPath&, const VfsPath&, CancellationToken)
{
    // Throws whatever the arguments, without looking at faults or the token.
    throw NotSupportedError(QStringLiteral("Rename is not part of this test provider."));
}

void MemoryFileSystemProvider::SetModifiedTime(const VfsPath& path, DateTimeOffset time, CancellationToken token)
{
    if (!m_setTimeSupported)
        IFileSystemProvider::SetModifiedTime(path, time, token);
    Hit(Op::SetModifiedTime, path.Path(), token);
    std::lock_guard lock(m_mutex);
    // Sets the time of files and folders alike; for a path that ends at a link, that of the link
    // and not of its target.
    const auto it = m_nodes.find(Key(Resolve(path.Path())));
    if (it == m_nodes.end())
        throw FileNotFoundError(QStringLiteral("No file '%1'.").arg(path.Path()));
    it->Modified = time;
}

} // namespace Norvane::Testing
