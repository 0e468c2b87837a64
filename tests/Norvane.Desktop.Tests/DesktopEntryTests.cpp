/*
 * Runs the external desktop-file-validate tool over the program's desktop entry, then reads the
 * same file as an INI file to check its Exec and Type keys.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>

namespace {

const QString EntryFile = QStringLiteral(NORVANE_SOURCE_DIR "/src/Norvane.Desktop/Assets/norvane.desktop");

TEST(DesktopEntry, PassesTheValidatorAndStartsTheProgram)
{
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), { EntryFile });
    ASSERT_TRUE(validate.waitForFinished(30000)) << "desktop-file-validate is missing (desktop-file-utils)";
    // The streamed text is evaluated only when the check fails, so after a success the output is
    // still unread for the next check.
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    // Anything the validator prints is at least a hint worth fixing.
    EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty());

    QSettings entry(EntryFile, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("norvane"));
    EXPECT_EQ(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
}

} // namespace
