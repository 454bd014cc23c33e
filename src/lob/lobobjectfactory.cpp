/*
 * Implements the factory by forwarding: the cell text goes to the free function of the same name,
 * and the importer and exporter are new objects returned to the caller to own.
 */
#include "lob/lobobjectfactory.h"

#include "lob/lobcelltext.h"
#include "lob/lobexporter.h"
#include "lob/lobimporter.h"

namespace tarnwick {

QString TLobObjectFactory::GetLobCellText(TFieldType fieldType) const
{
    return tarnwick::GetLobCellText(fieldType);
}

std::unique_ptr<TLobImporter> TLobObjectFactory::CreateImporter(TDBObjectFactory *factory) const
{
    return std::make_unique<TLobImporter>(factory);
}

std::unique_ptr<TLobExporter> TLobObjectFactory::CreateExporter(TDBObjectFactory *factory) const
{
    return std::make_unique<TLobExporter>(factory);
}

} // namespace tarnwick
