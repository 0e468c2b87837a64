#include "Norvane.Desktop/Dialogs/AboutDialog.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/DetachedProcess.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/NorvaneVersion.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Norvane {

namespace {

constexpr const char* LegalNotice = "© 2026 the Norvane Varnock authors. All rights reserved.";

// The program's mark, drawn in the accent colour: stands in when the icon cannot be read.
QPixmap Mark(int size, qreal ratio)
{
    // Allocated in device pixels but painted in logical ones: size 56 at ratio 2 gives a 112x112
    // pixmap, while the drawing below still uses 0 to 56. This keeps the mark sharp on scaled
    // displays.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeResources::Instance().Color(QStringLiteral("Brush.Accent")));
    painter.drawRoundedRect(QRectF(0, 0, size, size), 12, 12);
    QFont font;
    // Half the side in pixels, not points, so the letters keep their proportion to the square at
    // either size used here: 28 for 56 and 16 for 32.
    font.setPixelSize(size / 2);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("NV"));
    return pixmap;
}

} // namespace

AboutDialog::AboutDialog(const ILocalizationService* localization, QWidget* owner)
    : ModalDialog(owner, 460, 12)
{
    SetSize(460, 440, false);
    // Bound to the key rather than set once, so the title is not a fixed string.
    TrBinding::Bind(this, "windowTitle", QStringLiteral("about.title"));
    Body()->setContentsMargins(24, 20, 24, 20);

    auto* head = new QHBoxLayout();
    head->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("AppIcon"));
    icon->setFixedSize(56, 56);
    // The main window's own icon; a build without an SVG reader draws the mark instead.
    const QIcon appIcon(QStringLiteral(":/Assets/varnock.svg"));
    // The pixmap itself is tested, not the icon object, because an icon can exist and still render
    // nothing.
    QPixmap image = appIcon.pixmap(QSize(56, 56), devicePixelRatioF());
    if (image.isNull())
        image = Mark(56, devicePixelRatioF());
    icon->setPixmap(image);
    setWindowIcon(appIcon.isNull() ? QIcon(Mark(32, 1.0)) : appIcon);
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    auto* product = new QLabel(QStringLiteral("Norvane Varnock"), this);
    QFont font = product->font();
    font.setPixelSize(22);
    font.setWeight(QFont::Bold);
    product->setFont(font);
    names->addWidget(product);
    // No key is passed, since the text is composed from the version below.
    m_versionText = KeyLabel(this, nullptr, "secondary", 13);
    m_versionText->setObjectName(QStringLiteral("VersionText"));
    m_versionText->setText(VersionLine(localization, QString::fromLatin1(NORVANE_VERSION)));
    names->addWidget(m_versionText);
    head->addLayout(names, 1);
    Body()->addLayout(head);

    Body()->addWidget(KeyLabel(this, "about.tagline", nullptr));
    auto* site = new QHBoxLayout();
    site->setSpacing(10);
    site->addWidget(KeyLabel(this, "about.websiteLabel", "secondary"), 0, Qt::AlignVCenter);
    m_websiteButton = new QPushButton(this);
    m_websiteButton->setObjectName(QStringLiteral("WebsiteButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then take Enter away from Close.
    m_websiteButton->setAutoDefault(false);
    // Only the host is shown; the click opens the full address.
    m_websiteButton->setText(QUrl(QString::fromLatin1(WebsiteUrl)).host());
    m_websiteButton->setCursor(Qt::PointingHandCursor);
    // A link: a click does not take the focus, so Enter afterwards is still Close.
    m_websiteButton->setFocusPolicy(Qt::TabFocus);
    m_websiteButton->setMinimumWidth(0);
    // The accent colour is expanded into the style sheet text, so the sheet has to be rebuilt
    // whenever the theme changes. It runs once now for the first look and again on each Changed
    // signal.
    const auto linkLook = [button = m_websiteButton] {
        button->setStyleSheet(ThemeResources::Instance().ExpandStyleSheet(QStringLiteral(
            "QPushButton { padding: 0; border: none; background: transparent; color: @Accent; min-width: 0; }")));
    };
    linkLook();
    // The theme object can outlive the dialog; naming the button as context drops the connection
    // when the button is destroyed.
    connect(&ThemeResources::Instance(), &ThemeResources::Changed, m_websiteButton, linkLook);
    connect(m_websiteButton, &QPushButton::clicked, this, [this] { OnWebsiteClick(); });
    site->addWidget(m_websiteButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
    site->addStretch(1);
    Body()->addLayout(site);

    auto* feedback = new QWidget(this);
    feedback->setObjectName(QStringLiteral("FeedbackPanel"));
    feedback->setAttribute(Qt::WA_StyledBackground);
    feedback->setProperty("themeRole", QStringLiteral("panel"));
    // The selector names the panel itself, so the border rule does not spread to the label inside
    // it.
    feedback->setStyleSheet(QStringLiteral("QWidget#FeedbackPanel { border: none; border-radius: 4px; }"));
    auto* inner = new QVBoxLayout(feedback);
    inner->setContentsMargins(10, 8, 10, 8);
    QLabel* feedbackText = KeyLabel(feedback, "about.feedback", nullptr, 12);
    feedbackText->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    inner->addWidget(feedbackText);
    Body()->addWidget(feedback);
    Body()->addWidget(KeyLabel(this, "about.credits", "secondary", 11));
    m_copyrightText = KeyLabel(this, nullptr, "secondary", 11);
    m_copyrightText->setObjectName(QStringLiteral("CopyrightText"));
    // The literal holds a non-ASCII sign, so it must be read as UTF-8; fromLatin1 would garble it.
    m_copyrightText->setText(QString::fromUtf8(LegalNotice));
    Body()->addWidget(m_copyrightText);
    // Takes up the spare height, which keeps the content together at the top.
    Body()->addStretch(1);

    QHBoxLayout* row = AddButtonRow(8);
    m_closeButton = AddButton(row, "CloseButton", "common.close", 90);
    // The same button serves as default and as cancel, as there is nothing here to refuse.
    SetDefaultButton(m_closeButton);
    SetCancelButton(m_closeButton);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

QString AboutDialog::ShortVersion(const QString& version)
{
    const QStringList parts = version.trimmed().split(QLatin1Char('.'));
    QStringList shown;
    for (const QString& part : parts) {
        bool number = false;
        part.toUInt(&number);
        if (!number)
            break;
        shown << part;
    }
    // Reached for an empty string as well, because splitting it yields one empty part, which is no
    // number.
    if (shown.isEmpty())
        return QStringLiteral("1.0.0");
    while (shown.size() < 3)
        shown << QStringLiteral("0");
    return shown.mid(0, 3).join(QLatin1Char('.'));
}

QString AboutDialog::VersionLine(const ILocalizationService* localization, const QString& version)
{
    // With the English pattern, version "2.1" reads "Version 2.1.0".
    return TrFormat(
        localization, QStringLiteral("about.version"), QStringLiteral("Version {0}"), ShortVersion(version));
}

void AboutDialog::OnWebsiteClick()
{
    // Not waited for; a desktop without a browser just shows nothing happen.
    try {
        Platform::StartDetached(QStringLiteral("xdg-open"), { QString::fromLatin1(WebsiteUrl) }, QString());
    } catch (const IoError&) {
    } catch (const InvalidOperationError&) {
    }
}

} // namespace Norvane
