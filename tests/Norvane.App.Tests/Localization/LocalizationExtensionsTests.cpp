/*
 * Checks the free helpers that translate and format through an optional service. With a null
 * service they use the caller's fallback and format it independently of culture; with a service,
 * formatting leaves both text and culture to it. A small table-backed service with German number
 * rules plays that part, so a decimal comma or point shows which path was taken.
 */
#include "Norvane.App/Localization/LocalizationExtensions.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace Norvane;

namespace {

// A service with one fixed table, formatting in a chosen culture, to check what the helpers
// hand to a service and what they do without one.
class TableService final : public ILocalizationService
{
public:
    QHash<QString, QString> Texts;
    // Fixed, so the results do not depend on the machine's locale.
    QLocale Culture = QLocale(QStringLiteral("de_DE"));
    // LanguageChanged returns a reference, so the event has to live as long as the service.
    Event<> Changed;

    QList<LanguageInfo> Languages() const override { return {}; }
    QString Translate(const QString& key, const std::optional<QString>& fallback) const override
    {
        // An empty key is settled before the table is searched.
        if (key.isEmpty())
            return fallback.value_or(QString());
        if (auto it = Texts.find(key); it != Texts.end())
            return *it;
        return fallback.value_or(key);
    }
    QString Format(const QString& key, const QVariantList& arguments) const override
    {
        // No fallback is passed on, so a missing key becomes its own pattern: "x.missing" comes
        // back as "x.missing".
        return TextFormat::FormatOrPattern(Culture, Translate(key, std::nullopt), arguments);
    }
    void SetLanguage(const QString&) override { }
    Event<>& LanguageChanged() override { return Changed; }
};

TEST(LocalizationExtensions, TrUsesTheFallbackOnlyWhereTheServiceHasNothing)
{
    TableService service;
    service.Texts.insert(QStringLiteral("common.ok"), QStringLiteral("Jawohl"));
    EXPECT_EQ(Tr(nullptr, QStringLiteral("common.ok"), QStringLiteral("OK")), QStringLiteral("OK"));
    EXPECT_EQ(Tr(&service, QStringLiteral("common.ok"), QStringLiteral("OK")), QStringLiteral("Jawohl"));
    EXPECT_EQ(Tr(&service, QStringLiteral("common.missing"), QStringLiteral("Missing")), QStringLiteral("Missing"));
}

TEST(LocalizationExtensions, TrFormatFormatsTheFallbackInvariantlyWithoutAService)
{
    EXPECT_EQ(TrFormat(nullptr, QStringLiteral("x.size"), QStringLiteral("{0} of {1} MB"), 1.5, 12000),
        QStringLiteral("1.5 of 12000 MB"));
    // Items that do not fit the arguments leave the text as it is.
    EXPECT_EQ(
        TrFormat(nullptr, QStringLiteral("x.bad"), QStringLiteral("{0} and {1}"), 1), QStringLiteral("{0} and {1}"));
}

TEST(LocalizationExtensions, TrFormatWithAServiceIgnoresTheFallback)
{
    TableService service;
    service.Texts.insert(QStringLiteral("x.size"), QStringLiteral("{0} von {1} MB"));
    EXPECT_EQ(TrFormat(&service, QStringLiteral("x.size"), QStringLiteral("{0} of {1} MB"), 1.5, 12000),
        QStringLiteral("1,5 von 12000 MB"));
    EXPECT_EQ(TrFormat(&service, QStringLiteral("x.missing"), QStringLiteral("{0} of {1}"), 1, 2),
        QStringLiteral("x.missing"));
}

} // namespace
