/*
 * Checks the links that Binding makes between a model's properties or a command and a widget.
 * Values flow from NameModel to the widget through its change signals, and with TwoWay also back
 * through the property's setter. The tests cover the first value, later changes, the end of a link
 * and the properties it refuses. NameModel declares Q_OBJECT in a source file, so the generated
 * moc code is included at the end.
 */
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Desktop/Views/Binding.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Norvane;

namespace {

// A model with one text that refuses blanks around it, as models that normalise input do.
class NameModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName NOTIFY NameChanged)
    Q_PROPERTY(int Count READ Count NOTIFY CountChanged)
public:
    QString Name() const { return m_name; }
    void SetName(const QString& name)
    {
        const QString trimmed = name.trimmed();
        ++m_writes;
        // An unchanged value sends no signal. This ends the round trip of a two-way link, where a
        // signal updates the box and the box writes back.
        if (trimmed == m_name)
            return;
        m_name = trimmed;
        emit NameChanged();
    }
    int Count() const { return m_count; }
    void SetCount(int count)
    {
        m_count = count;
        emit CountChanged();
    }
    int Writes() const { return m_writes; }

signals:
    void NameChanged();
    void CountChanged();

private:
    QString m_name;
    int m_count = 0;
    int m_writes = 0;
};

TEST(Binding, OneWayFollowsTheModelThroughAConverter)
{
    NameModel model;
    QLabel label;
    // The converter already runs on linking, giving "0", and again on each signal: 21 becomes
    // "42".
    Binding::OneWay(&model, "Count", &label, "text", [](const QVariant& v) { return QString::number(v.toInt() * 2); });
    EXPECT_EQ(label.text(), QStringLiteral("0"));
    model.SetCount(21);
    EXPECT_EQ(label.text(), QStringLiteral("42"));
}

TEST(Binding, TwoWayWritesTypingBackAndShowsWhatTheModelKept)
{
    NameModel model;
    model.SetName(QStringLiteral("start"));
    QLineEdit edit;
    Binding::TwoWay(&model, "Name", &edit, "text");
    EXPECT_EQ(edit.text(), QStringLiteral("start"));
    edit.clear();
    // Each key writes the text so far, so the model passes through "d", "do" and "doc" before
    // "docs".
    QTest::keyClicks(&edit, QStringLiteral("docs"));
    EXPECT_EQ(model.Name(), QStringLiteral("docs"));
    model.SetName(QStringLiteral("other"));
    EXPECT_EQ(edit.text(), QStringLiteral("other"));
    // The model trims: the box shows the model's value, not the blanks typed.
    edit.setText(QStringLiteral(" x "));
    EXPECT_EQ(model.Name(), QStringLiteral("x"));
    EXPECT_EQ(edit.text(), QStringLiteral("x"));
}

TEST(Binding, ALinkEndsWithEitherSideAndUnknownPropertiesAreRefused)
{
    auto model = std::make_unique<NameModel>();
    QLineEdit edit;
    Binding::TwoWay(model.get(), "Name", &edit, "text");
    // The model goes first while the box lives on, so the box's next change meets a link that must
    // already be gone.
    model.reset();
    edit.setText(QStringLiteral("after")); // no write to a model that is gone
    EXPECT_THROW(Binding::OneWay(&edit, "nothing", &edit, "text"), ArgumentError);
    NameModel other;
    // A one-way source without a change signal could never update.
    QLabel label;
    EXPECT_THROW(Binding::OneWay(&label, "text", &edit, "text"), ArgumentError);
    // A label's text has no change signal, so as the target of a two-way link it could not report
    // edits.
    EXPECT_THROW(Binding::TwoWay(&other, "Name", &label, "text"), ArgumentError);
}

TEST(Binding, AButtonRunsItsCommandAndIsEnabledWhileItCan)
{
    bool allowed = false;
    int runs = 0;
    Command command([&] { ++runs; }, [&] { return allowed; });
    QPushButton button;
    Binding::ToCommand(&button, &command);
    EXPECT_FALSE(button.isEnabled());
    allowed = true;
    // The command cannot see the captured flag change, so the button stays disabled until this
    // call makes it ask again.
    command.RaiseCanExecuteChanged();
    EXPECT_TRUE(button.isEnabled());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

} // namespace

#include "BindingTests.moc"
