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

class Writer
{
public:
    explicit Writer(JsonValue& object)
        : m_object(object)
    {
    }

    void Text(const char* key, const std::optional<QString>& value)
    {
        if (value)
            m_object.AppendMember(QString::fromLatin1(key), JsonValue(*value));
    }
    void Flag(const char* key, bool value) { m_object.AppendMember(QString::fromLatin1(key), JsonValue(value)); }
    void Integer(const char* key, int value) { m_object.AppendMember(QString::fromLatin1(key), JsonValue(value)); }
    void Number(const char* key, double value) { m_object.AppendMember(QString::fromLatin1(key), JsonValue(value)); }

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
    void Text(const char*, std::optional<QString>& value) { value.reset(); }
    void Flag(const char*, bool& value) { value = false; }
    void Integer(const char*, int& value) { value = 0; }
    void Number(const char*, double& value) { value = 0; }
    void Texts(const char*, std::optional<QStringList>& values) { values.reset(); }
    template <typename R> void Records(const char*, std::optional<QList<R>>& records) { records.reset(); }
};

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
        if (!v->IsBool())
            Fail(key, QStringLiteral("true or false"), *v);
        value = v->ToBool();
    }

    void Integer(const char* key, int& value)
    {
        const JsonValue* v = Find(key);
        if (!v)
            return;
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
            if (!element.IsString())
                Fail(ElementPath(key, i), QStringLiteral("a string"), element);
            values->append(element.ToString());
        }
    }

    template <typename R> void Records(const char* key, std::optional<QList<R>>& records)
    {
        if (!Find(key))
            return;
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
            Fields(blanker, record);
            Reader inner(element, path);
            Fields(inner, record);
            records.append(std::move(record));
        }
    }

private:
    const JsonValue* Find(const char* key) const
    {
        return m_object.Find(QString::fromLatin1(key), JsonValue::KeyMatch::IgnoreCase);
    }

    QString Path(const QString& key) const { return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key; }

    QString ElementPath(const char* key, qsizetype index) const
    {
        return QStringLiteral("%1[%2]").arg(Path(QString::fromLatin1(key))).arg(index);
    }

    [[noreturn]] void Fail(const char* key, const QString& expected, const JsonValue& found) const
    {
        Fail(Path(QString::fromLatin1(key)), expected, found);
    }

    [[noreturn]] static void Fail(const QString& path, const QString& expected, const JsonValue& found)
    {
        throw InvalidDataError(QStringLiteral("The setting '%1' must be %2, not %3.")
                                   .arg(path, expected, JsonValue::TypeName(found.GetType())));
    }

    const JsonValue& m_object;
    QString m_path;
};

} // namespace
} // namespace detail

JsonValue ConfigSerializer::ToJson(const NorvaneConfig& c)
{
    JsonValue root = JsonValue::MakeObject();
    detail::Writer w(root);
    w.Integer("version", c.Version());
    w.Text("theme", c.Theme());
    w.Text("language", c.Language());
    w.Flag("showHiddenFiles", c.ShowHiddenFiles());
    w.Text("defaultSortColumn", c.DefaultSortColumn());
    w.Flag("defaultSortAscending", c.DefaultSortAscending());
    w.Flag("confirmDelete", c.ConfirmDelete());
    w.Flag("confirmExit", c.ConfirmExit());
    w.Flag("deleteToRecycleBin", c.DeleteToRecycleBin());
    w.Integer("transferSpeedLimitKBps", c.TransferSpeedLimitKBps());
    w.Text("externalEditorPath", c.ExternalEditorPath());
    w.Text("leftPanelPath", c.LeftPanelPath());
    w.Text("rightPanelPath", c.RightPanelPath());
    w.Records("leftTabs", c.LeftTabs());
    w.Records("rightTabs", c.RightTabs());
    w.Integer("leftActiveTab", c.LeftActiveTab());
    w.Integer("rightActiveTab", c.RightActiveTab());
    w.Records("tabSets", c.TabSets());
    w.Records("keymap", c.Keymap());
    w.Records("colorRules", c.ColorRules());
    w.Records("bookmarks", c.Bookmarks());
    w.Records("macros", c.Macros());
    w.Records("toolbar", c.Toolbar());
    w.Records("columns", c.Columns());
    w.Records("connections", c.Connections());
    w.Records("quickFolders", c.QuickFolders());
    w.Records("palette", c.Palette());
    return root;
}

QByteArray ConfigSerializer::Serialize(const NorvaneConfig& config)
{
    return JsonWriter::Write(ToJson(config), JsonWriteOptions::Pretty());
}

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
    auto c = std::make_unique<NorvaneConfig>();
    detail::Reader r(root, QString());

    // Simple settings go through a local so that a missing key keeps the default.
    auto integer = [&](const char* key, int current, void (NorvaneConfig::*set)(int)) {
        r.Integer(key, current);
        (c.get()->*set)(current);
    };
    auto flag = [&](const char* key, bool current, void (NorvaneConfig::*set)(bool)) {
        r.Flag(key, current);
        (c.get()->*set)(current);
    };
    auto text
        = [&](const char* key, std::optional<QString> current, void (NorvaneConfig::*set)(std::optional<QString>)) {
              r.Text(key, current);
              (c.get()->*set)(std::move(current));
          };

    integer("version", c->Version(), &NorvaneConfig::SetVersion);
    text("theme", c->Theme(), &NorvaneConfig::SetTheme);
    text("language", c->Language(), &NorvaneConfig::SetLanguage);
    flag("showHiddenFiles", c->ShowHiddenFiles(), &NorvaneConfig::SetShowHiddenFiles);
    text("defaultSortColumn", c->DefaultSortColumn(), &NorvaneConfig::SetDefaultSortColumn);
    flag("defaultSortAscending", c->DefaultSortAscending(), &NorvaneConfig::SetDefaultSortAscending);
    flag("confirmDelete", c->ConfirmDelete(), &NorvaneConfig::SetConfirmDelete);
    flag("confirmExit", c->ConfirmExit(), &NorvaneConfig::SetConfirmExit);
    flag("deleteToRecycleBin", c->DeleteToRecycleBin(), &NorvaneConfig::SetDeleteToRecycleBin);
    integer("transferSpeedLimitKBps", c->TransferSpeedLimitKBps(), &NorvaneConfig::SetTransferSpeedLimitKBps);
    text("externalEditorPath", c->ExternalEditorPath(), &NorvaneConfig::SetExternalEditorPath);
    text("leftPanelPath", c->LeftPanelPath(), &NorvaneConfig::SetLeftPanelPath);
    text("rightPanelPath", c->RightPanelPath(), &NorvaneConfig::SetRightPanelPath);
    r.Records("leftTabs", c->LeftTabs());
    r.Records("rightTabs", c->RightTabs());
    integer("leftActiveTab", c->LeftActiveTab(), &NorvaneConfig::SetLeftActiveTab);
    integer("rightActiveTab", c->RightActiveTab(), &NorvaneConfig::SetRightActiveTab);
    r.Records("tabSets", c->TabSets());
    r.Records("keymap", c->Keymap());
    r.Records("colorRules", c->ColorRules());
    r.Records("bookmarks", c->Bookmarks());
    r.Records("macros", c->Macros());
    r.Records("toolbar", c->Toolbar());
    r.Records("columns", c->Columns());
    r.Records("connections", c->Connections());
    r.Records("quickFolders", c->QuickFolders());
    r.Records("palette", c->Palette());
    return c;
}

} // namespace Norvane
