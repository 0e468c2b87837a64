/*
 * Passes the parent to QObject, so a given parent owns the model.
 */
#include "Norvane.App/Mvvm/ViewModelBase.h"

namespace Norvane {

ViewModelBase::ViewModelBase(QObject* parent)
    : QObject(parent)
{
}

ViewModelBase::~ViewModelBase() = default;

} // namespace Norvane
