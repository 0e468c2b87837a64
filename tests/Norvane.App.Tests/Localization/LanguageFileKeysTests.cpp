#include "Norvane.Core/Json/JsonReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

using namespace Norvane;

namespace {

// The literal keys that source text passes to Tr/TrFormat (second argument, or the first
// when it is a literal) and to a
// service's Translate/Format (first argument). Keys built at run time ("action." + id)
// cannot be checked here.
QSet<QString> KeysUsedIn(const QString& source)
{
    static const QRegularExpression helperCall(QStringLiteral(R"(\bTr(?:Format)?\s*\()"));
    static const QRegularExpression memberCall(QStringLiteral(R"((?:->|\.)\s*(?:Translate|Format)\s*\()"));
    static const QRegularExpression literal(QStringLiteral(
        R"re(^\s*(?:(?:QStringLiteral|QLatin1String|QString::fromUtf8|QString::fromLatin1)\s*\(\s*)?u?"((?:[^"\\]|\\.)*)")re"));
    QSet<QString> keys;
    const auto keyAt = [&](qsizetype position) {
        const auto m = literal.match(QStringView(source).mid(position));
        if (m.hasMatch())
            keys.insert(m.captured(1));
    };
    for (auto it = helperCall.globalMatch(source); it.hasNext();) {
        qsizetype i = it.next().capturedEnd();
        // A window's own Tr(key, fallback) has no service: its first argument is the key.
        if (const auto first = literal.match(QStringView(source).mid(i)); first.hasMatch()) {
            keys.insert(first.captured(1));
            continue;
        }
        // Skip the first argument (the service) to the comma at the call's own level.
        int depth = 0;
        for (; i < source.size(); ++i) {
            const QChar c = source.at(i);
            if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'))
                ++depth;
            else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
                if (depth-- == 0)
                    break;
            } else if (c == QLatin1Char(',') && depth == 0) {
                keyAt(i + 1);
                break;
            }
        }
    }
    for (auto it = memberCall.globalMatch(source); it.hasNext();)
        keyAt(it.next().capturedEnd());
    return keys;
}

// The repository root: NORVANE_SOURCE_DIR when set, else three folders above this file.
QString SourceDir()
{
    const QString fromEnvironment = qEnvironmentVariable("NORVANE_SOURCE_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QDir dir = QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir();
    dir.cd(QStringLiteral("../../.."));
    return dir.absolutePath();
}

TEST(LanguageFileKeys, TheScannerFindsLiteralKeysOfEveryCallForm)
{
    const QString sample = QStringLiteral(R"(
        Tr(m_localization, QStringLiteral("panel.renameFailed"), QStringLiteral("Rename failed"));
        TrFormat(Service(a, b), u"op.copyMsg"_s, QStringLiteral("Copy {0}?"), count);
        m_localization->Format(QStringLiteral("conn.failed"), {host});
        service.Translate("menu.file", std::nullopt);
        Tr("tab.close", "Close tab");
        Tr(m_localization, QStringLiteral("action.") + id, name);
        TextFormat::Format(QLocale::c(), pattern, args);
    )");
    EXPECT_EQ(KeysUsedIn(sample),
        (QSet<QString> { QStringLiteral("panel.renameFailed"), QStringLiteral("op.copyMsg"),
            QStringLiteral("conn.failed"), QStringLiteral("menu.file"), QStringLiteral("tab.close"),
            QStringLiteral("action.") }));
}

TEST(LanguageFileKeys, EveryLiteralKeyInTheSourcesHasAnEnglishText)
{
    const QString root = SourceDir();
    QFile file(root + QStringLiteral("/lang/en.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    // The shipped file is read strictly, as the program reads it.
    const JsonValue english = JsonReader::ParseStrict(file.readAll());
    ASSERT_TRUE(english.IsObject());
    EXPECT_EQ(english.Find(QStringLiteral("_meta.englishName"))->ToString(), QStringLiteral("English"));

    QStringList missing;
    QDirIterator it(root + QStringLiteral("/src"), { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
        QDirIterator::Subdirectories);
    int filesScanned = 0;
    while (it.hasNext()) {
        QFile source(it.next());
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        ++filesScanned;
        for (const QString& key : KeysUsedIn(QString::fromUtf8(source.readAll()))) {
            // A key that ends in a dot is the prefix of keys built at run time.
            if (key.endsWith(QLatin1Char('.')))
                continue;
            const JsonValue* text = english.Find(key);
            if (!text || !text->IsString())
                missing << key + QStringLiteral(" (") + it.filePath().mid(root.size() + 1) + QLatin1Char(')');
        }
    }
    EXPECT_GT(filesScanned, 0);
    EXPECT_TRUE(missing.isEmpty()) << "keys missing from lang/en.json:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

} // namespace
