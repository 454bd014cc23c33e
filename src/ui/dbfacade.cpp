/*
 * Forwards the main window's connection questions to the factory's logon and connection objects,
 * and Logoff reports success by asking the connection whether it is still connected.
 */
#include "ui/dbfacade.h"

#include "db/dbconnection.h"
#include "db/dblogon.h"
#include "db/dbobjectfactory.h"

namespace tarnwick {

bool TDBFacade::Logoff()
{
    FFactory->GetDBLogon()->Logoff();
    return !FFactory->GetConnection()->Connected();
}

bool TDBFacade::IsConnected() const
{
    return FFactory->GetConnection()->Connected();
}

} // namespace tarnwick
