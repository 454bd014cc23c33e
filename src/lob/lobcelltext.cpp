/*
 * Maps a LOB cell's field type to the grid's picture number text.
 */
#include "lob/lobcelltext.h"

namespace tarnwick {

QString GetLobCellText(TFieldType fieldType)
{
    return fieldType == ftMemo ? QStringLiteral("5") : QStringLiteral("1");
}

} // namespace tarnwick
