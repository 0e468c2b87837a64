#pragma once

#include <QObject>
#include <QString>

#include <utility>

namespace Norvane {

// The base of every view model: each property has its own NOTIFY signal, and every change
// is also announced once by name through PropertyChanged, for code that watches a model
// generically (tests, bindings kept in tables).
class ViewModelBase : public QObject
{
    Q_OBJECT

public:
    explicit ViewModelBase(QObject* parent = nullptr);
    ~ViewModelBase() override;

signals:
    void PropertyChanged(const QString& name);

protected:
    // Stores the value and, only when it differs, emits the property's own signal and then
    // PropertyChanged(name). Returns whether it changed.
    template <typename T, typename U, typename Model>
    bool SetField(T& field, U&& value, void (Model::*notify)(), const char* name)
    {
        if (field == value)
            return false;
        field = std::forward<U>(value);
        (static_cast<Model*>(this)->*notify)();
        emit PropertyChanged(QString::fromLatin1(name));
        return true;
    }

    // For properties computed from others: emits the property's signal and the by-name one.
    template <typename Model> void RaisePropertyChanged(void (Model::*notify)(), const char* name)
    {
        (static_cast<Model*>(this)->*notify)();
        emit PropertyChanged(QString::fromLatin1(name));
    }
};

} // namespace Norvane
