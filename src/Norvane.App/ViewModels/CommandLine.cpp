/*
 * Sorts a typed line into a folder change, which the panel carries out, and anything else, which
 * goes to the command runner if the panel shows a local folder. Only a folder change returns the
 * panel's own future; the other paths return a finished one, so it says nothing about when a
 * started command ends.
 */
#include "Norvane.App/ViewModels/CommandLine.h"

#include "Norvane.App/Services/ICommandRunner.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"

namespace Norvane {

namespace {

const QString LocalScheme = QStringLiteral("file");

QString TrimQuotes(QString text)
{
    // Quotes are stripped from each end separately, so an unpaired one goes too.
    while (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return text;
}

} // namespace

std::optional<VfsPath> CommandLine::ResolveCdTarget(const std::optional<VfsPath>& folder, const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text == QLatin1String(".."))
        return folder ? folder->Parent() : std::nullopt;
    // Only a leading "/" roots a path here ("a:b" is a legal name); it is read as the path
    // box reads it.
    if (text.startsWith(QLatin1Char('/')))
        return FilePanelViewModel::TypedPath(folder, text);
    if (!folder)
        return std::nullopt;
    return folder->Append(text);
}

QFuture<void> CommandLine::Execute(const QString& text, FilePanelViewModel* panel, ICommandRunner* runner)
{
    const std::optional<VfsPath> folder = panel ? panel->CurrentPath() : std::nullopt;
    // The space is part of the test: "CD docs" navigates, while "cdrom" and a bare "cd" go on to
    // the runner.
    if (text.size() > 2 && text.left(2).compare(QLatin1String("cd"), Qt::CaseInsensitive) == 0
        && text.at(2) == QLatin1Char(' ')) {
        const std::optional<VfsPath> target = ResolveCdTarget(folder, TrimQuotes(text.mid(3).trimmed()));
        if (!target || panel == nullptr)
            return QtFuture::makeReadyFuture();
        return panel->NavigateCoreAsync(*target, true);
    }
    if (runner && folder && folder->Scheme() == LocalScheme)
        runner->Run(text, folder->ToLocalPath());
    return QtFuture::makeReadyFuture();
}

} // namespace Norvane
