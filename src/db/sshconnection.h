#pragma once

#include "app/tobject.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

struct ssh_session_struct;

namespace tarnwick {

class TDBConnection;

struct TSshSessionFree
{
    void operator()(ssh_session_struct *session) const;
};
using TSshSessionHandle = std::unique_ptr<ssh_session_struct, TSshSessionFree>;

// An SSH tunnel in front of a database server: one SSH session, and a socket
// listening on 127.0.0.1:LocalPort whose connections are each forwarded
// through a direct-tcpip channel to Host:RemotePort as seen from the SSH
// server. The forwarding runs on a thread of its own while the tunnel is
// open; every other call belongs to the thread that opened it.
class TSSHConnection : public TObject
{
public:
    TSSHConnection();
    // Closes the tunnel.
    ~TSSHConnection() override;
    TARNWICK_CLASS(TSSHConnection)
    TSSHConnection(const TSSHConnection &) = delete;
    TSSHConnection &operator=(const TSSHConnection &) = delete;

    QString Host;
    int Port = 0;
    QString UserName;
    QString Password; // plain; never written to a log or an error text
    // "Password" selects password authentication, anything else public keys.
    QString Authentication = QStringLiteral("Password");
    // The local end; keeps the port last chosen, so the next search starts there.
    int LocalPort = 4217;
    // The database port on the SSH host.
    int RemotePort = 0;

    // Asked when the server's key is in no store: gets the question and
    // returns true to accept (and store) the key. The window sets one; without
    // one (a command-line run) an unknown key fails the connect with a text
    // that says how to accept it.
    using THostKeyAsker = std::function<bool(const QString &question)>;
    static void SetHostKeyAsker(THostKeyAsker asker);

    // Closes what is open, connects and authenticates the session, checks the
    // host key, chooses LocalPort and starts forwarding. Raises TError; on
    // failure the tunnel is closed.
    void ConnectTunnel();
    // ConnectTunnel towards the connection's port; then points the connection
    // at the tunnel's local end (server "127.0.0.1", port LocalPort).
    void ConnectTunnelFor(TDBConnection *connection);
    // Stops forwarding, closes every forwarded connection and the session.
    void DisconnectTunnel();
    // Whether the tunnel listens and forwards.
    [[nodiscard]] bool Connected() const { return FThread.joinable(); }
    // Forwarded connections served so far (since ConnectTunnel).
    [[nodiscard]] int ForwardedConnections() const { return FForwarded.load(); }

    // The key store: "known_hosts" in the application-data folder "Tarnwick"
    // (created when missing).
    [[nodiscard]] static QString KnownHostsPath();
    // The user's own OpenSSH known-hosts file, also trusted.
    [[nodiscard]] static QString UserKnownHostsPath();

private:
    void OpenSession();
    void Authenticate();
    void CheckHostKey();
    void ChooseLocalPort();
    void Listen();
    void Forward();
    [[nodiscard]] QString ServerName() const;

    TSshSessionHandle FSession;
    int FListenFd = -1;
    int FWakeFds[2] = {-1, -1};
    std::thread FThread;
    std::atomic<int> FForwarded{0};
};

// The length in bits of a public key given as its SSH wire-format blob
// (RSA and DSA from their modulus, the curves from their name); 0 when the
// blob cannot be read.
[[nodiscard]] int SshKeyBits(const QByteArray &blob);

} // namespace tarnwick
