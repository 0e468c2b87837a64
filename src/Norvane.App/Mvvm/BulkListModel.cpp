/*
 * Defines the list model base's constructor and destructor, which add no work.
 */
#include "Norvane.App/Mvvm/BulkListModel.h"

namespace Norvane {

BulkListModel::BulkListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

BulkListModel::~BulkListModel() = default;

} // namespace Norvane
