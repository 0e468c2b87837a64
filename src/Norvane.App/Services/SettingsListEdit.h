#pragma once

#include "Norvane.Core/Config/IConfigService.h"

#include <utility>

namespace Norvane {

// Changes one list of the live settings and saves them. When the save fails (a full disk, a
// read-only folder, a store that refuses saves after an unreadable file at start-up) the list
// is put back as it was before the failure passes on: the live list never holds what the file
// does not. `change` edits the list it is given and answers whether it changed anything.
template <typename List, typename Change> bool ChangeListAndSave(IConfigService& config, List& list, Change change)
{
    List before = list;
    if (!change(list))
        return false;
    try {
        config.Store().Save(config.Current());
    } catch (...) {
        list = std::move(before);
        throw;
    }
    return true;
}

} // namespace Norvane
