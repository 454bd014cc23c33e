#pragma once

namespace tarnwick {

class TDBObjectFactory;

// The two connection questions the main window asks of the factory.
class TDBFacade
{
public:
    explicit TDBFacade(TDBObjectFactory *factory) : FFactory(factory) {}

    // Disconnects; true when the connection is no longer open.
    bool Logoff();
    [[nodiscard]] bool IsConnected() const;

private:
    TDBObjectFactory *FFactory; // not owned
};

} // namespace tarnwick
