/*
 * Loads the language files into one table per code, then answers lookups from the current table,
 * the English one and the fallback, in that order. The constructor does all the loading;
 * afterwards only the current index and code change. Translate can therefore read the tables
 * without a lock, through the atomic index. SetLanguage switches under the mutex and raises the
 * event once the lock is released.
 */
#include "Norvane.App/Localization/JsonLocalizationService.h"

#include "Norvane.Core/Json/JsonReader.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/Text/TextFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <optional>

namespace Norvane {

namespace detail {
namespace {

const QString English = QStringLiteral("en");

// Makes codes compare without regard to case. Storing and looking up must both go through it, or
// "DE" would miss the table of "de".
QString CodeKey(const QString& code)
{
    QString key = code;
    for (QChar& c : key)
        c = QChar(OrdinalUpper(c.unicode()));
    return key;
}

// One language file's texts, or nothing when it cannot be read or is not a JSON object.
std::optional<QHash<QString, QString>> ReadLanguageFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    // readAll returns whatever it got before an error, so this keeps a partly read file from being
    // used.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    JsonReadOptions options = JsonReadOptions::Strict();
    options.SkipByteOrderMark = true;
    JsonValue root;
    // Only malformed JSON is skipped here; any other exception leaves the constructor.
    try {
        root = JsonReader::Parse(content, options);
    } catch (const FormatError&) {
        return std::nullopt;
    }
    if (!root.IsObject())
        return std::nullopt;
    QHash<QString, QString> texts;
    for (qsizetype i = 0; i < root.MemberCount(); ++i) {
        const JsonValue& value = root.ValueAt(i);
        // A member that is not a string is left out, so its key is looked up as if the file did
        // not have it.
        if (value.IsString())
            texts.insert(root.KeyAt(i), value.ToString());
    }
    return texts;
}

} // namespace
} // namespace detail

JsonLocalizationService::JsonLocalizationService(const QStringList& directories, const QString& initialLanguage)
{
    using namespace detail;
    for (const QString& folder : directories) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            LoadFolder(folder);
    }

    for (const Language& language : m_tables) {
        // A file without its "_meta" names is listed under its code.
        const auto name = [&](const QString& key) { return language.Texts.value(key, language.Code); };
        m_languages.append(
            { language.Code, name(QStringLiteral("_meta.nativeName")), name(QStringLiteral("_meta.englishName")) });
    }
    // English is settled before the names are compared; languages with equal names keep their
    // loading order.
    std::stable_sort(m_languages.begin(), m_languages.end(), [](const LanguageInfo& a, const LanguageInfo& b) {
        const bool aEnglish = a.Code == English;
        const bool bEnglish = b.Code == English;
        if (aEnglish != bEnglish)
            return aEnglish;
        return CompareOrdinalIgnoreCase(a.EnglishName, b.EnglishName) < 0;
    });

    // Both are -1 when no English file was loaded, and Translate checks for that before indexing.
    m_english = IndexOf(English);
    m_current = m_english;
    // An unknown initial language leaves English current and the code at its default "en".
    if (!initialLanguage.trimmed().isEmpty()) {
        if (const int index = IndexOf(initialLanguage); index >= 0) {
            m_current = index;
            m_currentCode = initialLanguage;
        }
    }
}

void JsonLocalizationService::LoadFolder(const QString& folder)
{
    using namespace detail;
    const QDir dir(folder);
    // Matched here rather than by a name filter: the filter compiles a regular expression, the
    // first of the process, which cost several ms of every start.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& fileName : files) {
        if (!fileName.endsWith(QLatin1String(".json")))
            continue;
        // Five is the length of ".json": "de.json" gives "de", and a file named just ".json" gives
        // an empty code and is skipped.
        const QString code = fileName.chopped(5);
        if (code.isEmpty())
            continue;
        auto texts = ReadLanguageFile(dir.filePath(fileName));
        if (!texts)
            continue;
        // Merges key by key: with a=1, b=2 loaded first and b=3 later, the table holds a=1, b=3.
        // The code keeps the spelling of the first file.
        if (const int index = IndexOf(code); index >= 0) {
            for (auto it = texts->cbegin(); it != texts->cend(); ++it)
                m_tables[size_t(index)].Texts.insert(it.key(), it.value());
        } else {
            // The size is taken before the push, so it is the index that the new table is about to
            // get: 0 for the first.
            m_byCode.insert(CodeKey(code), int(m_tables.size()));
            m_tables.push_back({ code, std::move(*texts) });
        }
    }
}

int JsonLocalizationService::IndexOf(const QString& code) const
{
    return m_byCode.value(detail::CodeKey(code), -1);
}

QString JsonLocalizationService::Translate(const QString& key, const std::optional<QString>& fallback) const
{
    if (key.isEmpty())
        return fallback.value_or(QString());
    // Loaded once, so that a switch on another thread cannot change the index between the check
    // and the lookup.
    const int current = m_current.load();
    if (current >= 0) {
        const auto& texts = m_tables[size_t(current)].Texts;
        if (auto it = texts.constFind(key); it != texts.cend())
            return *it;
    }
    // Skipped when English is current, since that table has just been searched.
    if (m_english >= 0 && m_english != current) {
        const auto& texts = m_tables[size_t(m_english)].Texts;
        if (auto it = texts.constFind(key); it != texts.cend())
            return *it;
    }
    return fallback.value_or(key);
}

QString JsonLocalizationService::Format(const QString& key, const QVariantList& arguments) const
{
    // QLocale() is the application's default locale, which SetLanguage does not change.
    return TextFormat::FormatOrPattern(QLocale(), Translate(key), arguments);
}

void JsonLocalizationService::SetLanguage(const QString& code)
{
    if (code.trimmed().isEmpty())
        return;
    const int index = IndexOf(code);
    if (index < 0)
        return;
    {
        std::lock_guard lock(m_codeMutex);
        // Compared under the same lock as the write, so that two threads asking for the same new
        // language raise the event once.
        if (EqualsOrdinalIgnoreCase(code, m_currentCode))
            return;
        m_currentCode = code;
        m_current = index;
    }
    // Raised outside the lock because a handler may call CurrentLanguage, which takes the same
    // mutex and would deadlock.
    m_languageChanged.Raise();
}

QString JsonLocalizationService::CurrentLanguage() const
{
    // SetLanguage may replace the string on another thread, so even copying it needs the lock.
    std::lock_guard lock(m_codeMutex);
    return m_currentCode;
}

} // namespace Norvane
