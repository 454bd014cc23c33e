#pragma once

#include "db/fieldtypes.h"

#include <QString>

namespace tarnwick {

// The picture number a grid shows for a LOB cell that is not empty: "5" for
// the one-byte memo type (ftMemo), "1" for every other type (BLOB, wide memo
// and the rest). An empty LOB shows picture 0 without asking.
[[nodiscard]] QString GetLobCellText(TFieldType fieldType);

} // namespace tarnwick
