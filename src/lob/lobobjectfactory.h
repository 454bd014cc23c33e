#pragma once

#include "app/tobject.h"
#include "db/fieldtypes.h"

#include <QString>
#include <memory>

namespace tarnwick {

class TDBObjectFactory;
class TLobExporter;
class TLobImporter;

// The one source of LOB converters, and the LOB cell question of the query
// window. One per application (TTarnwick::LobObjectFactory()).
class TLobObjectFactory : public TObject
{
public:
    TARNWICK_CLASS(TLobObjectFactory)

    // "5" for the one-byte memo type (ftMemo), "1" for every other type.
    [[nodiscard]] virtual QString GetLobCellText(TFieldType fieldType) const;
    // Nothing to show in this program.
    virtual void ShowSupportInfo() {}
    // A new importer on `factory` (nullptr: the application's); the caller owns it.
    [[nodiscard]] virtual std::unique_ptr<TLobImporter> CreateImporter(TDBObjectFactory *factory = nullptr) const;
    // A new exporter on `factory` (nullptr: the application's); the caller owns it.
    [[nodiscard]] std::unique_ptr<TLobExporter> CreateExporter(TDBObjectFactory *factory = nullptr) const;
};

} // namespace tarnwick
