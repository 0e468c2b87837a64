/*
 * Exercises the localization proxy and its bindings against two small JSON catalogues written to a
 * temporary folder. The checks depend on their order: the proxy is process-wide, so its state
 * before Initialize can be observed only once per process. After that, a single SetLanguage call
 * on the shared service has to reach bound labels, an action's tool tip and a plain observer
 * alike.
 */
#include "Norvane.App/Localization/JsonLocalizationService.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

using namespace Norvane;

namespace {

// The proxy is process-wide, so one test walks through its whole life in order.
TEST(LocalizationProxy, BindingsShowBareKeysBeforeInitialisationAndFollowLanguageChangesAfter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [name, content] : { std::pair { "en.json", R"({"menu.file": "File", "common.cancel": "Cancel"})" },
             std::pair { "de.json", R"({"menu.file": "Datei", "common.cancel": "Abbrechen"})" } }) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    auto service = std::make_shared<JsonLocalizationService>(QStringList { dir.path() }, QStringLiteral("en"));

    // Holds only while no earlier test in the same process has initialised the proxy.
    ASSERT_EQ(LocalizationProxy::Instance(), nullptr);
    QLabel early;
    TrBinding::Bind(&early, "text", QStringLiteral("menu.file"));
    EXPECT_EQ(early.text(), QStringLiteral("menu.file"));

    LocalizationProxy::Initialize(service);
    LocalizationProxy* proxy = LocalizationProxy::Instance();
    ASSERT_NE(proxy, nullptr);
    LocalizationProxy::Initialize(std::make_shared<JsonLocalizationService>(QStringList {}, QString()));
    EXPECT_EQ(LocalizationProxy::Instance(), proxy) << "a second Initialize replaced the proxy";

    QLabel label;
    QAction action;
    TrBinding::Bind(&label, "text", QStringLiteral("menu.file"));
    TrBinding::Bind(&action, "toolTip", QStringLiteral("common.cancel"));
    // This label dies while its binding is registered, so the language changes below also check
    // that a binding does not touch a destroyed target.
    auto dropped = std::make_unique<QLabel>();
    TrBinding::Bind(dropped.get(), "text", QStringLiteral("menu.file"));
    dropped.reset();
    EXPECT_EQ(label.text(), QStringLiteral("File"));
    EXPECT_EQ(proxy->Text(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));

    QStringList seen;
    Subscription subscription = proxy->Observe(QStringLiteral("common.cancel"), [&](const QString& t) { seen << t; });
    // Observe delivers the current text at once, so one entry is there before any language change.
    EXPECT_EQ(seen, QStringList { QStringLiteral("Cancel") });

    service->SetLanguage(QStringLiteral("de"));
    EXPECT_EQ(label.text(), QStringLiteral("Datei"));
    EXPECT_EQ(action.toolTip(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(early.text(), QStringLiteral("menu.file")) << "bound before initialisation: stays the key";
    EXPECT_EQ(seen, (QStringList { QStringLiteral("Cancel"), QStringLiteral("Abbrechen") }));

    subscription.Reset();
    // Resetting an already reset subscription must be harmless.
    subscription.Reset();
    service->SetLanguage(QStringLiteral("en"));
    // The count stays at two because the change back to English no longer reaches the observer,
    // while the label is still bound and follows.
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(label.text(), QStringLiteral("File"));
}

} // namespace
