/*
 * Turns a NorvaneConfig into a JSON tree and back, with the keys of each record named in one
 * place. A Fields overload walks a record and hands each key with its field to a visitor: Writer
 * appends members to an object, Blanker empties the fields, Reader fills them from an object.
 * Lists recurse, because Records builds an inner visitor for each element and calls Fields again
 * for that element's type. Records inside a list are blanked before they are read, while the root
 * keeps the defaults of a new NorvaneConfig for keys the file lacks. A value of the wrong type
 * throws InvalidDataError with the full path of the setting, so loading stops at the first one.
 */
#include "Norvane.Core/Config/ConfigSerializer.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Json/JsonReader.h"
#include "Norvane.Core/Json/JsonWriter.h"

#include <concepts>
#include <limits>
#include <type_traits>

namespace Norvane {

namespace detail {
namespace {

// Lets one Fields template accept a record both as const (writing) and as mutable (reading,
// blanking). It also keeps the overloads apart: they share the same signature, and without the
// constraint a call would be ambiguous.
template <typename T, typename U>
concept RecordOf = std::same_as<std::remove_const_t<T>, U>;

// Each record's keys, in file order, listed once for reading, writing and blanking.
template <typename V, RecordOf<TabConfig> R> void Fields(V& v, R& r)
{
    v.Text("path", r.Path);
    v.Flag("pinned", r.Pinned);
}

template <typename V, RecordOf<TabSetConfig> R> void Fields(V& v, R& r)
{
    v.Text("name", r.Name);
    // Blanker has a Records method for optional lists alone, so a list nested in a record has to
    // be a std::optional<QList<...>> to compile.
    v.Records("left", r.Left);
    v.Records("right", r.Right);
    v.Integer("leftActive", r.LeftActive);
    v.Integer("rightActive", r.RightActive);
}

template <typename V, RecordOf<KeyBindingConfig> R> void Fields(V& v, R& r)
{
    v.Text("gesture", r.Gesture);
    v.Text("action", r.Action);
}

template <typename V, RecordOf<ColorRuleConfig> R> void Fields(V& v, R& r)
{
    v.Text("mask", r.Mask);
    v.Text("color", r.Color);
}

template <typename V, RecordOf<PaletteEntryConfig> R> void Fields(V& v, R& r)
{
    v.Text("class", r.Class);
    v.Text("color", r.Color);
}

template <typename V, RecordOf<MacroConfig> R> void Fields(V& v, R& r)
{
    v.Text("name", r.Name);
    v.Texts("steps", r.Steps);
}

template <typename V, RecordOf<ToolbarButtonConfig> R> void Fields(V& v, R& r)
{
    v.Text("actionId", r.ActionId);
    v.Text("kind", r.Kind);
    v.Text("command", r.Command);
    v.Text("arguments", r.Arguments);
    v.Text("label", r.Label);
    v.Text("icon", r.Icon);
}

template <typename V, RecordOf<ColumnConfig> R> void Fields(V& v, R& r)
{
    v.Text("key", r.Key);
    v.Flag("visible", r.Visible);
    v.Number("width", r.Width);
}

template <typename V, RecordOf<QuickFolderConfig> R> void Fields(V& v, R& r)
{
    v.Text("key", r.Key);
    v.Text("name", r.Name);
    v.Text("path", r.Path);
    v.Flag("visible", r.Visible);
}

template <typename V, RecordOf<NetworkConnectionConfig> R> void Fields(V& v, R& r)
{
    v.Text("id", r.Id);
    v.Text("name", r.Name);
    v.Text("group", r.Group);
    v.Text("protocol", r.Protocol);
    v.Text("host", r.Host);
    v.Integer("port", r.Port);
    v.Text("username", r.Username);
    v.Flag("anonymous", r.Anonymous);
    v.Text("privateKeyPath", r.PrivateKeyPath);
    v.Flag("showInDriveList", r.ShowInDriveList);
}

template <typename V, RecordOf<BookmarkConfig> R> void Fields(V& v, R& r)
{
    v.Text("name", r.Name);
    v.Text("path", r.Path);
    v.Text("category", r.Category);
}

// A root setting sits behind a getter and a setter. It goes through a local copy, so that
// a key the file lacks leaves the default in place.
template <typename V, RecordOf<NorvaneConfig> C, typename T, typename S>
void Setting(V& v, const char* key, C& config, T (NorvaneConfig::*get)() const, S set)
{
    // The getter may return a reference; stripping it gives a copy that the visitor can change.
    // The copy's type then picks the visitor method: bool, int, or else an optional string, since
    // Reader::Text binds to exactly that type. A setting of another type needs a branch of its
    // own.
    std::remove_cvref_t<T> value = (config.*get)();
    if constexpr (std::is_same_v<decltype(value), bool>)
        v.Flag(key, value);
    else if constexpr (std::is_same_v<decltype(value), int>)
        v.Integer(key, value);
    else
        v.Text(key, value);
    // When writing, the config is const and the setter call is compiled out. When reading, the
    // setter runs even for an absent key and is then given back the value its getter returned.
    if constexpr (!std::is_const_v<C>)
        (config.*set)(std::move(value));
}

template <typename V, RecordOf<NorvaneConfig> C> void Fields(V& v, C& c)
{
    using N = NorvaneConfig;
    Setting(v, "version", c, &N::Version, &N::SetVersion);
    Setting(v, "theme", c, &N::Theme, &N::SetTheme);
    Setting(v, "language", c, &N::Language, &N::SetLanguage);
    Setting(v, "showHiddenFiles", c, &N::ShowHiddenFiles, &N::SetShowHiddenFiles);
    Setting(v, "defaultSortColumn", c, &N::DefaultSortColumn, &N::SetDefaultSortColumn);
    Setting(v, "defaultSortAscending", c, &N::DefaultSortAscending, &N::SetDefaultSortAscending);
    Setting(v, "confirmDelete", c, &N::ConfirmDelete, &N::SetConfirmDelete);
    Setting(v, "confirmExit", c, &N::ConfirmExit, &N::SetConfirmExit);
    Setting(v, "deleteToRecycleBin", c, &N::DeleteToRecycleBin, &N::SetDeleteToRecycleBin);
    Setting(v, "transferSpeedLimitKBps", c, &N::TransferSpeedLimitKBps, &N::SetTransferSpeedLimitKBps);
    Setting(v, "externalEditorPath", c, &N::ExternalEditorPath, &N::SetExternalEditorPath);
    Setting(v, "leftPanelPath", c, &N::LeftPanelPath, &N::SetLeftPanelPath);
    Setting(v, "rightPanelPath", c, &N::RightPanelPath, &N::SetRightPanelPath);
    // Lists have no setter: the accessor must return a reference to the config's own list, because
    // Reader appends straight into it.
    v.Records("leftTabs", c.LeftTabs());
    v.Records("rightTabs", c.RightTabs());
    Setting(v, "leftActiveTab", c, &N::LeftActiveTab, &N::SetLeftActiveTab);
    Setting(v, "rightActiveTab", c, &N::RightActiveTab, &N::SetRightActiveTab);
    v.Records("tabSets", c.TabSets());
    v.Records("keymap", c.Keymap());
    v.Records("colorRules", c.ColorRules());
    v.Records("bookmarks", c.Bookmarks());
    v.Records("macros", c.Macros());
    v.Records("toolbar", c.Toolbar());
    v.Records("columns", c.Columns());
    v.Records("connections", c.Connections());
    v.Records("quickFolders", c.QuickFolders());
    v.Records("palette", c.Palette());
}

// Adds members to the object it refers to, in the order Fields visits them; that object must
// outlive the Writer.
class Writer
{
public:
    explicit Writer(JsonValue& object)
        : m_object(object)
    {
    }

    // No value leaves the key out, while an empty string is still written. In a record, Blanker
    // makes the absent key read back as no value again.
    void Text(const char* key, const std::optional<QString>& value)
    {
        if (value)
            m_object.AppendMember(QString::fromLatin1(key), JsonValue(*value));
    }
    // Written even when false, zero or equal to the default, because a key absent from a record
    // reads as false or 0. A visible column whose key was left out would come back hidden.
    void Flag(const char* key, bool value) { m_object.AppendMember(QString::fromLatin1(key), JsonValue(value)); }
    void Integer(const char* key, int value) { m_object.AppendMember(QString::fromLatin1(key), JsonValue(value)); }
    void Number(const char* key, double value) { m_object.AppendMember(QString::fromLatin1(key), JsonValue(value)); }

    // An empty list is written as an empty array, which keeps it distinct from a list without a
    // value.
    void Texts(const char* key, const std::optional<QStringList>& values)
    {
        if (!values)
            return;
        JsonValue array = JsonValue::MakeArray();
        for (const QString& text : *values)
            array.Append(JsonValue(text));
        m_object.AppendMember(QString::fromLatin1(key), std::move(array));
    }

    template <typename R> void Records(const char* key, const std::optional<QList<R>>& records)
    {
        if (records)
            Records(key, *records);
    }

    // Each record gets its own object and inner Writer, which is how a tab set comes to hold its
    // tabs. The object is moved into the array after Fields is done with it, since the inner
    // Writer still refers to it until then.
    template <typename R> void Records(const char* key, const QList<R>& records)
    {
        JsonValue array = JsonValue::MakeArray();
        for (const R& record : records) {
            JsonValue object = JsonValue::MakeObject();
            Writer inner(object);
            Fields(inner, record);
            array.Append(std::move(object));
        }
        m_object.AppendMember(QString::fromLatin1(key), std::move(array));
    }

private:
    JsonValue& m_object;
};

// Gives every field of a record "no value": what a record read from a file starts from,
// so that a missing key never takes the default of a record the system creates itself.
class Blanker
{
public:
    // A colour rule read from a file with just a "color" key ends up with no mask, not with the
    // "*" that ColorRuleConfig starts with.
    void Text(const char*, std::optional<QString>& value) { value.reset(); }
    void Flag(const char*, bool& value) { value = false; }
    void Integer(const char*, int& value) { value = 0; }
    void Number(const char*, double& value) { value = 0; }
    void Texts(const char*, std::optional<QStringList>& values) { values.reset(); }
    template <typename R> void Records(const char*, std::optional<QList<R>>& records) { records.reset(); }
};

// Looks up the keys that Fields names, so other keys in the file are ignored and the file's own
// order doesn't matter. An absent key leaves its field as it was.
class Reader
{
public:
    Reader(const JsonValue& object, QString path)
        : m_object(object)
        , m_path(std::move(path))
    {
    }

    void Text(const char* key, std::optional<QString>& value)
    {
        const JsonValue* v = Find(key);
        if (!v)
            return;
        // An explicit null clears the value, unlike an absent key: at the root, the first replaces
        // the default with no value and the second keeps it.
        if (v->IsNull())
            value.reset();
        else if (v->IsString())
            value = v->ToString();
        else
            Fail(key, QStringLiteral("a string"), *v);
    }

    void Flag(const char* key, bool& value)
    {
        const JsonValue* v = Find(key);
        if (!v)
            return;
        // Null has no case of its own here, nor in Integer and Number, so it is refused like any
        // other wrong type.
        if (!v->IsBool())
            Fail(key, QStringLiteral("true or false"), *v);
        value = v->ToBool();
    }

    void Integer(const char* key, int& value)
    {
        const JsonValue* v = Find(key);
        if (!v)
            return;
        // Read as 64 bits so that the range is tested before narrowing: 3000000000 exceeds
        // 2147483647 and throws instead of wrapping. The 0 for a non-integer is never stored, as
        // the next test rejects it first.
        const qint64 wide = v->IsInteger() ? v->ToInt64() : 0;
        if (!v->IsInteger() || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
            Fail(key, QStringLiteral("a 32-bit integer"), *v);
        value = static_cast<int>(wide);
    }

    void Number(const char* key, double& value)
    {
        const JsonValue* v = Find(key);
        if (!v)
            return;
        if (!v->IsNumber())
            Fail(key, QStringLiteral("a number"), *v);
        value = v->ToDouble();
    }

    void Texts(const char* key, std::optional<QStringList>& values)
    {
        const JsonValue* v = Find(key);
        if (!v)
            return;
        // Set before the null test, so a key that is present with null gives an empty list and an
        // absent key leaves the field alone.
        values = QStringList();
        if (v->IsNull())
            return;
        if (!v->IsArray())
            Fail(key, QStringLiteral("an array"), *v);
        for (qsizetype i = 0; i < v->Size(); ++i) {
            const JsonValue& element = v->At(i);
            // A step without a value names no action; it is dropped rather than kept.
            if (element.IsNull())
                continue;
            // The index is the position in the file, dropped nulls included: in ["a", null, 5] the
            // error names element 2.
            if (!element.IsString())
                Fail(ElementPath(key, i), QStringLiteral("a string"), element);
            values->append(element.ToString());
        }
    }

    template <typename R> void Records(const char* key, std::optional<QList<R>>& records)
    {
        if (!Find(key))
            return;
        // Starts from a fresh list, so earlier content is replaced here, whereas the overload
        // below adds to what the list already holds.
        records = QList<R>();
        Records(key, *records);
    }

    // Appends the file's records in file order. A null list reads as empty and a null
    // element is dropped: an empty record would stand for nothing the user made.
    template <typename R> void Records(const char* key, QList<R>& records)
    {
        const JsonValue* v = Find(key);
        if (!v || v->IsNull())
            return;
        if (!v->IsArray())
            Fail(key, QStringLiteral("an array"), *v);
        for (qsizetype i = 0; i < v->Size(); ++i) {
            const JsonValue& element = v->At(i);
            if (element.IsNull())
                continue;
            const QString path = ElementPath(key, i);
            if (!element.IsObject())
                Fail(path, QStringLiteral("an object"), element);
            R record;
            Blanker blanker;
            // Must come before the inner Reader, which doesn't touch fields whose keys are absent;
            // those would otherwise keep the defaults of R.
            Fields(blanker, record);
            Reader inner(element, path);
            Fields(inner, record);
            records.append(std::move(record));
        }
    }

private:
    const JsonValue* Find(const char* key) const
    {
        // Errors show the key as Fields spells it, whatever letter case the file uses.
        return m_object.Find(QString::fromLatin1(key), JsonValue::KeyMatch::IgnoreCase);
    }

    QString Path(const QString& key) const { return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key; }

    // Paths grow with the nesting: the root's empty path gives "tabSets[1]", the Reader for that
    // element gives "tabSets[1].left[0]", and the one below it reports "tabSets[1].left[0].path".
    QString ElementPath(const char* key, qsizetype index) const
    {
        return QStringLiteral("%1[%2]").arg(Path(QString::fromLatin1(key))).arg(index);
    }

    // Takes a bare key and puts this Reader's path before it. The QString overload expects a
    // complete path, such as one from ElementPath, and adds nothing.
    [[noreturn]] void Fail(const char* key, const QString& expected, const JsonValue& found) const
    {
        Fail(Path(QString::fromLatin1(key)), expected, found);
    }

    [[noreturn]] static void Fail(const QString& path, const QString& expected, const JsonValue& found)
    {
        throw InvalidDataError(QStringLiteral("The setting '%1' must be %2, not %3.")
                                   .arg(path, expected, JsonValue::TypeName(found.GetType())));
    }

    // Refers into the parsed tree, also for the inner Readers, so the tree must stay alive and
    // unchanged while reading.
    const JsonValue& m_object;
    QString m_path;
};

} // namespace
} // namespace detail

JsonValue ConfigSerializer::ToJson(const NorvaneConfig& config)
{
    JsonValue root = JsonValue::MakeObject();
    detail::Writer writer(root);
    detail::Fields(writer, config);
    return root;
}

QByteArray ConfigSerializer::Serialize(const NorvaneConfig& config)
{
    return JsonWriter::Write(ToJson(config), JsonWriteOptions::Pretty());
}

// Errors from the parser and from FromJson pass through to the caller, as does the nullptr for a
// null document.
std::unique_ptr<NorvaneConfig> ConfigSerializer::Deserialize(const QByteArray& utf8)
{
    return FromJson(JsonReader::ParseTolerant(utf8));
}

std::unique_ptr<NorvaneConfig> ConfigSerializer::FromJson(const JsonValue& root)
{
    if (root.IsNull())
        return nullptr;
    if (!root.IsObject())
        throw InvalidDataError(
            QStringLiteral("The settings must be an object, not %1.").arg(JsonValue::TypeName(root.GetType())));
    // Begins with the defaults of a new config. If a value is refused midway, the exception
    // destroys this object, so the caller never sees a half-read one.
    auto config = std::make_unique<NorvaneConfig>();
    detail::Reader reader(root, QString());
    detail::Fields(reader, *config);
    return config;
}

} // namespace Norvane
