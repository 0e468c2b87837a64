#include "Norvane.Desktop/Themes/ThemeResources.h"

#include "Norvane.Desktop/Themes/ShellStyle.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>

namespace Norvane {

namespace {

// A token as a style sheet colour (alpha kept).
QString Css(const QColor& c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A translucent token laid over an opaque one, for palette roles that must be opaque.
QColor Over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
        top.blueF() * a + bottom.blueF() * (1 - a));
}

} // namespace

ThemeResources& ThemeResources::Instance()
{
    static ThemeResources* instance = new ThemeResources(QCoreApplication::instance());
    return *instance;
}

ThemeResources::ThemeResources(QObject* parent)
    : QObject(parent)
{
}

void ThemeResources::SetVariant(ThemeVariant variant)
{
    if (m_variant == variant)
        return;
    m_variant = variant;
    emit Changed();
}

QColor ThemeResources::Color(const QString& key) const
{
    if (auto it = m_overrides.constFind(key); it != m_overrides.cend())
        return *it;
    return ThemeTokens::Find(m_variant, key).value_or(QColor());
}

void ThemeResources::SetOverride(const QString& key, const QColor& color)
{
    if (m_overrides.value(key) == color && m_overrides.contains(key))
        return;
    m_overrides.insert(key, color);
    emit Changed();
}

void ThemeResources::RemoveOverride(const QString& key)
{
    if (m_overrides.remove(key) > 0)
        emit Changed();
}

bool ThemeResources::IsDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightness()
        < palette.color(QPalette::Active, QPalette::WindowText).lightness();
}

QPalette ThemeResources::BuildPalette() const
{
    const auto c = [this](const char* key) { return Color(QLatin1String(key)); };
    const QColor window = c("Brush.Bg.Window");
    const QColor panel = c("Brush.Bg.Panel");
    const QColor text = c("Brush.Text.Primary");
    const QColor secondary = c("Brush.Text.Secondary");
    const QColor border = c("Brush.Border.Panel");

    QPalette p;
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, disabled ? secondary : text);
        p.setColor(group, QPalette::Base, panel);
        p.setColor(group, QPalette::AlternateBase, Over(c("Brush.Row.Alt"), panel));
        p.setColor(group, QPalette::Text, disabled ? secondary : text);
        p.setColor(group, QPalette::Button, panel);
        p.setColor(group, QPalette::ButtonText, disabled ? secondary : text);
        p.setColor(group, QPalette::BrightText, text);
        p.setColor(group, QPalette::PlaceholderText, secondary);
        p.setColor(group, QPalette::ToolTipBase, panel);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Link, c("Brush.Accent"));
        p.setColor(group, QPalette::Highlight,
            Over(c(group == QPalette::Active ? "Brush.Sel.Active" : "Brush.Sel.Inactive"), panel));
        p.setColor(group, QPalette::HighlightedText, text);
        p.setColor(group, QPalette::Light, Over(c("Brush.Row.Alt"), panel));
        p.setColor(group, QPalette::Midlight, border);
        p.setColor(group, QPalette::Mid, border);
        p.setColor(group, QPalette::Dark, border);
        p.setColor(group, QPalette::Shadow, window);
    }
    return p;
}

// The focus ring is the accent colour, two pixels wide, on every control that takes the
// keyboard: the base style's own focus hint is a faint dotted line or nothing at all. The ring
// is the focus's alone: the button Enter presses (the default) is filled with the selection
// colour instead, so a person who moved the focus to another button sees both apart.
// Spin boxes have no frame rule here: a sheet that draws their frame leaves the base style
// too little room for the arrows; the style draws them and their ring, the sheet only makes
// them tall enough for two buttons.
// Widgets name their part of the look with the dynamic property "themeRole" ("panel",
// "secondary", "heading", "accent") and a panel shows its focus with "active" = true.
QString ThemeResources::BuildStyleSheet() const
{
    QString sheet = QStringLiteral(R"(
QWidget { color: @Text.Primary; }
QMainWindow, QDialog { background-color: @Bg.Window; }
QWidget[themeRole="panel"], QAbstractItemView, QLineEdit, QComboBox, QPlainTextEdit, QTextEdit,
QMenuBar, QToolBar, QStatusBar, QTabBar, QToolTip {
    background-color: @Bg.Panel; border: 1px solid @Border.Panel;
}
QWidget[themeRole="panel"][active="true"] { background-color: @Bg.PanelActive; border: 1px solid @Border.Active; }
QLabel[themeRole="secondary"], QLabel:disabled, QCheckBox:disabled { color: @Text.Secondary; }
QLabel[themeRole="heading"] { color: @Text.Primary; font-weight: bold; }
QLabel[themeRole="accent"] { color: @Accent; }
QAbstractItemView {
    alternate-background-color: @Row.Alt; selection-background-color: @Sel.Active; selection-color: @Text.Primary;
}
QAbstractItemView:!focus { selection-background-color: @Sel.Inactive; }
QHeaderView::section {
    background-color: @Bg.Panel; color: @Text.Secondary; border: none; border-bottom: 1px solid @Border.Panel;
    padding: 2px 6px;
}
QHeaderView::section:hover { background-color: @Row.Alt; }
QPushButton, QToolButton {
    background-color: @Bg.Panel; border: 1px solid @Border.Panel; border-radius: 3px; padding: 4px 12px;
}
QPushButton:hover, QToolButton:hover, QLineEdit:focus { border-color: @Accent; }
QPushButton:default { background-color: @Sel.Active; }
QPushButton:disabled { color: @Text.Secondary; }
QPushButton:default:disabled { background-color: @Bg.Panel; }
QMenu { background-color: @Bg.Panel; border: 1px solid @Border.Panel; }
QMenu::item:selected, QMenuBar::item:selected { background-color: @Sel.Active; }
QMenu::separator { height: 1px; background: @Border.Panel; }
QProgressBar { background-color: @Bg.Panel; border: 1px solid @Border.Panel; border-radius: 3px; text-align: center; }
QProgressBar::chunk { background-color: @Accent; }
QTabBar::tab { padding: 4px 10px; border-bottom: 2px solid transparent; }
QTabBar::tab:selected { border-bottom-color: @Accent; }
QSplitter::handle { background-color: @Border.Panel; }
QSpinBox { min-height: 20px; }
QCheckBox, QRadioButton { border: 2px solid transparent; border-radius: 3px; padding: 1px 2px; }
QPushButton:focus, QToolButton:focus { border: 2px solid @Accent; padding: 3px 11px; }
QCheckBox:focus, QRadioButton:focus { border-color: @Accent; }
QComboBox:focus, QAbstractItemView:focus { border: 2px solid @Accent; }
)");
    return ExpandStyleSheet(std::move(sheet));
}

QString ThemeResources::ExpandStyleSheet(QString sheet) const
{
    const auto c = [this](const char* key) { return Css(Color(QLatin1String(key))); };
    // Longest keys first, so that "@Bg.PanelActive" is not read as "@Bg.Panel" + "Active".
    QList<const ThemeToken*> tokens;
    for (const ThemeToken& token : ThemeTokens::All())
        tokens.append(&token);
    std::sort(tokens.begin(), tokens.end(),
        [](const ThemeToken* a, const ThemeToken* b) { return qstrlen(a->Key) > qstrlen(b->Key); });
    for (const ThemeToken* token : tokens) {
        const QString key = QLatin1String(token->Key);
        sheet.replace(QLatin1Char('@') + key.mid(6), c(token->Key));
    }
    return sheet;
}

void ThemeResources::ApplyToApplication() const
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Once a style sheet is set, the application's style wraps ours and owns it as a child.
    QStyle* style = QApplication::style();
    if (!qobject_cast<ShellStyle*>(style) && !style->findChild<ShellStyle*>(QString(), Qt::FindDirectChildrenOnly))
        QApplication::setStyle(new ShellStyle);
    QApplication::setPalette(BuildPalette());
    app->setStyleSheet(BuildStyleSheet());
}

} // namespace Norvane
