#pragma once

#include "Norvane.App/Localization/ILocalizationService.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

namespace Norvane {

// Texts from JSON language files: one flat object per language, "<code>.json", each string
// member one text. The folders are read once, here, in the given order, so a later folder
// (the user's) overrides single keys of an earlier one (the program's) and adds languages.
// Missing folders and unreadable or malformed files are skipped without a message.
class JsonLocalizationService final : public ILocalizationService
{
public:
    // `directories` lowest priority first; `initialLanguage` is used when a file provides it.
    JsonLocalizationService(const QStringList& directories, const QString& initialLanguage);

    QList<LanguageInfo> Languages() const override { return m_languages; }
    QString Translate(const QString& key, const std::optional<QString>& fallback = std::nullopt) const override;
    QString Format(const QString& key, const QVariantList& arguments) const override;
    void SetLanguage(const QString& code) override;
    Event<>& LanguageChanged() override { return m_languageChanged; }

    // The code of the current language, as it was passed to SetLanguage.
    QString CurrentLanguage() const;

private:
    struct Language
    {
        QString Code;
        QHash<QString, QString> Texts;
    };

    void LoadFolder(const QString& folder);
    int IndexOf(const QString& code) const;

    std::vector<Language> m_tables;
    QHash<QString, int> m_byCode; // code upper-cased ordinally -> index into m_tables
    QList<LanguageInfo> m_languages;
    int m_english = -1;
    // The tables never change after construction; only the current language does.
    std::atomic<int> m_current { -1 };
    mutable std::mutex m_codeMutex;
    QString m_currentCode = QStringLiteral("en");
    Event<> m_languageChanged;
};

} // namespace Norvane
