#pragma once

#include "Norvane.Desktop/Dialogs/ModalDialog.h"

namespace Norvane {

class ILocalizationService;

// The about box: name, version, what the program is, the maker's site, credits and the
// legal notice. Its one button closes it on Enter and on Escape.
class AboutDialog : public ModalDialog
{
    Q_OBJECT
public:
    // The maker's site: opened by the link, its host shown as the link's text.
    static constexpr const char* WebsiteUrl = "https://norvane.example/varnock";

    explicit AboutDialog(const ILocalizationService* localization, QWidget* owner = nullptr);

    // Major, minor and build of a dotted version; "1.0.0" when there is none.
    static QString ShortVersion(const QString& version);
    // The text of the version line for this build.
    static QString VersionLine(const ILocalizationService* localization, const QString& version);

    QLabel* VersionText() const { return m_versionText; }
    QLabel* CopyrightText() const { return m_copyrightText; }
    QPushButton* WebsiteButton() const { return m_websiteButton; }
    QPushButton* CloseButton() const { return m_closeButton; }
    bool Result() const { return true; }

private:
    void OnWebsiteClick();

    QLabel* m_versionText = nullptr;
    QLabel* m_copyrightText = nullptr;
    QPushButton* m_websiteButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};

} // namespace Norvane
