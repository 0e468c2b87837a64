/*
 * Merges the user's key bindings with a table of built-in ones into one key map. Build reads the
 * user's entries first and notes each chord as bound or removed, then adds the defaults whose
 * chord is in neither list. The chord decides, not the action, so giving an action a new key
 * leaves its default keys in place.
 */
#include "Norvane.App/Input/DefaultKeymap.h"

#include "Norvane.Core/Config/KeyBindingConfig.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/NameComparer.h"

#include <QLoggingCategory>

#include <algorithm>
#include <array>

namespace Norvane {

namespace {

Q_LOGGING_CATEGORY(lcKeymap, "norvane.keymap")

struct DefaultBinding
{
    const char* Gesture;
    const char* ActionId;
};

// The size must equal the number of rows: a larger one would still compile and leave null gestures
// at the end for CreateDefaults to parse.
constexpr std::array<DefaultBinding, 54> DefaultBindings { {
    { "Tab", "panel.switch" },
    { "F5", "file.copy" },
    { "F6", "file.move" },
    { "F7", "file.makeDirectory" },
    { "Shift+F4", "file.createFile" },
    { "Shift+F6", "file.rename" },
    { "F8", "file.delete" },
    { "Delete", "file.delete" },
    { "Shift+F8", "file.deletePermanently" },
    { "Shift+Delete", "file.deletePermanently" },
    { "+", "mark.selectByMask" },
    { "-", "mark.unselectByMask" },
    { "*", "mark.invert" },
    { "Ctrl+A", "mark.all" },
    { "Insert", "mark.toggle" },
    { "Space", "mark.toggleWithSize" },
    { "Up", "cursor.up" },
    { "Down", "cursor.down" },
    { "PageUp", "cursor.pageUp" },
    { "PageDown", "cursor.pageDown" },
    { "Home", "cursor.top" },
    { "End", "cursor.bottom" },
    { "Enter", "panel.enter" },
    { "Back", "panel.navigateUp" },
    { "Alt+Left", "panel.back" },
    { "Alt+Right", "panel.forward" },
    { "Ctrl+R", "panel.refresh" },
    { "Ctrl+L", "panel.editPath" },
    { "Ctrl+S", "panel.toggleFilter" },
    { "Ctrl+T", "panel.newTab" },
    { "Ctrl+W", "panel.closeTab" },
    { "Ctrl+P", "panel.pinTab" },
    { "Ctrl+Shift+T", "panel.tabSets" },
    // Many window managers take Alt+F1, Alt+F2 and Alt+F7 first; the function-key bar's Alt
    // layer still offers these actions.
    { "Alt+F1", "panel.driveLeft" },
    { "Alt+F2", "panel.driveRight" },
    { "F3", "file.view" },
    { "Ctrl+F3", "file.filterLines" },
    { "F4", "file.edit" },
    { "Alt+F7", "search.files" },
    { "Ctrl+M", "file.multiRename" },
    { "Alt+F5", "archive.pack" },
    { "Alt+F6", "archive.unpack" },
    { "Alt+Enter", "file.properties" },
    { "Ctrl+Z", "file.editComment" },
    { "Ctrl+D", "bookmark.open" },
    { "Ctrl+Shift+D", "bookmark.addCurrent" },
    { "Ctrl+Shift+P", "view.commandPalette" },
    { "Ctrl+Shift+R", "macro.record" },
    { "Ctrl+Q", "view.quickView" },
    { "Ctrl+J", "view.jobList" },
    { "Ctrl+Tab", "panel.nextTab" },
    { "Ctrl+Shift+Tab", "panel.previousTab" },
    { "Ctrl+PageDown", "panel.nextTab" },
    { "Ctrl+PageUp", "panel.previousTab" },
} };

bool IsBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// Compares the parsed steps of the chords, not the text they were written as.
bool AnyMatches(const QList<KeyChord>& chords, const KeyChord& chord)
{
    return std::any_of(chords.begin(), chords.end(), [&](const KeyChord& c) { return c.Matches(chord.Steps()); });
}

} // namespace

// Nothing here catches a parse failure, so a malformed gesture in the table would make Build fail
// as a whole, unlike a malformed user entry.
QList<KeyBinding> DefaultKeymap::CreateDefaults()
{
    QList<KeyBinding> bindings;
    bindings.reserve(qsizetype(DefaultBindings.size()));
    for (const auto& binding : DefaultBindings)
        bindings.append(KeyBinding {
            KeyChord::Parse(QString::fromLatin1(binding.Gesture)), QString::fromLatin1(binding.ActionId) });
    return bindings;
}

Keymap DefaultKeymap::Build(const QList<KeyBindingConfig>& userBindings)
{
    QList<KeyBinding> result;
    QList<KeyChord> bound;
    QList<KeyChord> removed;
    for (const KeyBindingConfig& user : userBindings) {
        if (IsBlank(user.Gesture))
            continue;
        std::optional<KeyChord> chord;
        // A gesture that cannot be parsed costs only its own entry; the others still load, and the
        // default for the intended key stays.
        try {
            chord = KeyChord::Parse(*user.Gesture);
        } catch (const NorvaneError& error) {
            qCWarning(lcKeymap).noquote() << QStringLiteral("Skipping the key binding '%1' -> '%2': %3")
                                                 .arg(*user.Gesture, user.Action.value_or(QString()), error.Message());
            continue;
        }
        // A gesture with a blank action or "none" in any case frees the key: "F8" with "None"
        // takes F8 from file.delete, which keeps its Delete key. Only defaults are affected; a
        // user binding of the same chord stays.
        if (IsBlank(user.Action) || EqualsOrdinalIgnoreCase(*user.Action, QStringLiteral("none"))) {
            removed.append(*chord);
        } else {
            // The action id is not checked here, and two user entries for one chord both enter the
            // result in their given order.
            result.append(KeyBinding { *chord, *user.Action });
            bound.append(*chord);
        }
    }
    // If the user binds F5 to file.view, the default F5 for file.copy is dropped and file.copy has
    // no key left, while file.view also keeps F3.
    for (const KeyBinding& binding : CreateDefaults())
        if (!AnyMatches(bound, binding.Chord) && !AnyMatches(removed, binding.Chord))
            result.append(binding);
    return Keymap(std::move(result));
}

} // namespace Norvane
