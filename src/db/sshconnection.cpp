/*
 * Runs an SSH tunnel with libssh. A session is opened, the server's host key is checked against
 * two known-hosts files, the user is authenticated, and a loopback listening socket is handed to a
 * worker thread that forwards each accepted client through its own direct-tcpip channel.
 * ConnectTunnel drives these steps in a fixed order, each relying on the session state the one
 * before leaves, and tears everything down on the first failure. While ServeForwards runs it is
 * the only code touching the session; the owning thread stops it by writing a byte into a pipe and
 * joins it before the session is freed. Each forwarded client is a TForwardLink, whose buffers
 * Pump and ReadClient move between socket and channel without blocking.
 */
#include "db/sshconnection.h"

#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "db/cryptolibs.h"
#include "db/dbconnection.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tarnwick {

namespace {

// Guards gAsker, which every TSSHConnection shares: SetHostKeyAsker writes it and CheckHostKey
// copies it.
std::mutex gAskerMutex;
TSSHConnection::THostKeyAsker gAsker;

// Size of the stack buffer Pump and ReadClient each use for one read.
constexpr qsizetype ChunkSize = 32 * 1024;
// How much of a channel's data waits for a slow local client before the
// channel is left unread (and the server stops sending).
constexpr qsizetype ClientBacklog = 1024 * 1024;

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct TKeyFree
{
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using TKeyHandle = std::unique_ptr<ssh_key_struct, TKeyFree>;

struct TEventFree
{
    void operator()(ssh_event event) const { ssh_event_free(event); }
};

// The big-endian length-prefixed pieces of an SSH wire-format blob.
class TBlobReader
{
public:
    // Holds a reference, not a copy, so the blob must outlive the reader.
    explicit TBlobReader(const QByteArray &blob) : FBlob(blob) {}
    bool Next(QByteArray &piece)
    {
        // Fewer than four bytes left means there is no further length prefix.
        if (FBlob.size() - FPos < 4)
            return false;
        const auto *p = reinterpret_cast<const uchar *>(FBlob.constData() + FPos);
        const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        // A declared length that runs past the end is refused rather than clipped, so a truncated
        // blob yields false instead of a short piece.
        if (length > quint32(FBlob.size() - FPos - 4))
            return false;
        piece = FBlob.mid(FPos + 4, qsizetype(length));
        FPos += 4 + qsizetype(length);
        return true;
    }

private:
    const QByteArray &FBlob;
    qsizetype FPos = 0;
};

// Counts the significant bits of an SSH mpint. Leading zero bytes (mpints prepend one when the top
// bit is set) are skipped; then each byte after the first adds 8 and the first adds its own bit
// length. For bytes 00 80 00 the zero is skipped, the last byte gives 8 and 0x80 adds 8, so the
// result is 16. Empty or all-zero input gives 0.
int IntegerBits(const QByteArray &mpint)
{
    qsizetype i = 0;
    while (i < mpint.size() && mpint[i] == 0)
        ++i;
    if (i == mpint.size())
        return 0;
    int bits = int(mpint.size() - i - 1) * 8;
    for (uchar top = uchar(mpint[i]); top; top >>= 1)
        ++bits;
    return bits;
}

// A local client's connection and its channel, with what waits in either
// direction.
struct TForwardLink
{
    // Fd is the accepted client socket and Channel its direct-tcpip channel; the link owns both,
    // and Close releases them.
    int Fd = -1;
    ssh_channel Channel = nullptr;
    // ToChannel holds client bytes not yet written to the channel; ToClient holds channel bytes
    // not yet sent to the client.
    QByteArray ToChannel;
    QByteArray ToClient;
    // ClientEof means the client ended its sending side, and EofSent means that end was passed to
    // the channel. ChannelEof means the server's side ended, and ClientShut means the client
    // socket was shut for writing. Dead marks a finished or failed link, which is closed on the
    // next loop pass.
    bool ClientEof = false;
    bool EofSent = false;
    bool ChannelEof = false;
    bool ClientShut = false;
    bool Dead = false;

    // Releases both ends and sets Fd to -1, the mark ServeForwards uses to erase links; a second
    // call finds nothing to release.
    void Close()
    {
        if (Channel) {
            if (ssh_channel_is_open(Channel))
                ssh_channel_close(Channel);
            ssh_channel_free(Channel);
            Channel = nullptr;
        }
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
};

// Moves what can move without waiting; sets progress when a byte moved.
void Pump(TForwardLink &link, bool &progress)
{
    if (!link.ToChannel.isEmpty()) {
        // Writes no more than the channel window, so the write does not wait for the server to
        // enlarge it. Whatever does not fit stays queued for a later pass.
        const qsizetype room = qMin<qsizetype>(link.ToChannel.size(), ssh_channel_window_size(link.Channel));
        if (room > 0) {
            const int written = ssh_channel_write(link.Channel, link.ToChannel.constData(), uint32_t(room));
            if (written < 0) {
                link.Dead = true;
                return;
            }
            link.ToChannel.remove(0, written);
            progress = progress || written > 0;
        }
    }
    // The client's end is forwarded only after every byte it sent earlier has gone out, so the
    // server sees all the data before the EOF.
    if (link.ClientEof && link.ToChannel.isEmpty() && !link.EofSent) {
        ssh_channel_send_eof(link.Channel);
        link.EofSent = true;
    }
    char buffer[ChunkSize];
    // Reading stops once ToClient holds ClientBacklog bytes; the unread data then stays in libssh
    // and throttles the server. The loop also ends at EOF, on an error, or when nothing is waiting
    // (a 0 read without EOF).
    while (!link.ChannelEof && link.ToClient.size() < ClientBacklog) {
        const int n = ssh_channel_read_nonblocking(link.Channel, buffer, sizeof buffer, 0);
        if (n > 0) {
            link.ToClient.append(buffer, n);
            progress = true;
        } else if (n == SSH_EOF || (n == 0 && ssh_channel_is_eof(link.Channel))) {
            link.ChannelEof = true;
        } else if (n < 0) {
            link.Dead = true;
            return;
        } else {
            break;
        }
    }
    while (!link.ToClient.isEmpty()) {
        // MSG_NOSIGNAL turns a vanished client into an EPIPE error instead of a SIGPIPE that would
        // end the process. MSG_DONTWAIT makes a full socket buffer stop the loop with EAGAIN,
        // leaving the rest for a POLLOUT wake.
        const ssize_t sent = ::send(link.Fd, link.ToClient.constData(), size_t(link.ToClient.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                link.Dead = true;
            break;
        }
        link.ToClient.remove(0, sent);
        progress = true;
    }
    // The client gets its end of data only after all channel data has been delivered, whether the
    // channel ended with EOF or was closed.
    if ((link.ChannelEof || ssh_channel_is_closed(link.Channel)) && link.ToClient.isEmpty() && !link.ClientShut) {
        ::shutdown(link.Fd, SHUT_WR);
        link.ClientShut = true;
    }
    // The link is finished once both directions are over: the client side is shut, and the channel
    // has received EOF or is closed.
    if (link.ClientShut && (link.EofSent || ssh_channel_is_closed(link.Channel)))
        link.Dead = true;
}

void ReadClient(TForwardLink &link)
{
    char buffer[ChunkSize];
    // One nonblocking read per wake. ServeForwards asks for client input only while ToChannel is
    // empty, so at most one chunk waits ahead of the channel.
    const ssize_t n = ::recv(link.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0)
        link.ToChannel.append(buffer, qsizetype(n));
    else if (n == 0)
        link.ClientEof = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        link.Dead = true;
}

struct TForwardTarget
{
    QByteArray Host;
    int Port = 0;
};

void Accept(int listenFd, ssh_session session, const TForwardTarget &target, std::vector<TForwardLink> &links,
            std::atomic<int> &forwarded)
{
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // The client socket is nonblocking from the start, as Pump and ReadClient require.
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    TForwardLink link;
    link.Fd = fd;
    link.Channel = ssh_channel_new(session);
    // Kept as the origin address if inet_ntop fails. The peer's address and port are reported to
    // the server as the channel's origin.
    char peerHost[INET_ADDRSTRLEN] = "127.0.0.1";
    ::inet_ntop(AF_INET, &peer.sin_addr, peerHost, sizeof peerHost);
    // A channel the server refuses (nothing listens at the far end) leaves
    // the client with a closed connection, as a refused port would.
    if (!link.Channel
        || ssh_channel_open_forward(link.Channel, target.Host.constData(), target.Port, peerHost,
                                    ntohs(peer.sin_port)) != SSH_OK) {
        link.Close();
        return;
    }
    // Counted only once the channel opens, so ForwardedConnections leaves refused clients out.
    ++forwarded;
    links.push_back(std::move(link));
}

// The forwarding loop: the only user of the session while it runs.
void ServeForwards(ssh_session session, int listenFd, int wakeFd, TForwardTarget target, std::atomic<int> *forwarded)
{
    std::unique_ptr<ssh_event_struct, TEventFree> event(ssh_event_new());
    // Through the event the session's socket is read into its channels even
    // while every channel waits for a slow client, so poll never spins on it.
    ssh_event_add_session(event.get(), session);
    std::vector<TForwardLink> links;
    const int sshFd = ssh_get_fd(session);
    // Each pass moves data, drops finished links, polls, then reads clients and accepts new ones.
    for (;;) {
        bool progress = false;
        for (TForwardLink &link : links)
            Pump(link, progress);
        // Read once per pass, so every link sees the same answer; once the session is down, every
        // link is closed.
        const bool sessionUp = ssh_is_connected(session);
        for (TForwardLink &link : links) {
            if (link.Dead || !sessionUp)
                link.Close();
        }
        // Closed links have Fd -1 and are removed here, before the poll list is built, so that
        // fds[i + 3] matches links[i].
        std::erase_if(links, [](const TForwardLink &link) { return link.Fd < 0; });

        // The first three slots are fixed: the wake pipe, the listening socket and the session
        // socket. poll ignores a negative fd, so a lost session leaves its slot ignored.
        std::vector<pollfd> fds{{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}, {sessionUp ? sshFd : -1, POLLIN, 0}};
        for (const TForwardLink &link : links) {
            // Client input is requested only while ToChannel is empty and the client has not
            // ended; output is requested only when bytes wait for the client.
            const short events = short((!link.ClientEof && link.ToChannel.isEmpty() ? POLLIN : 0)
                                       | (link.ToClient.isEmpty() ? 0 : POLLOUT));
            fds.push_back({link.Fd, events, 0});
        }
        // A pass that moved data polls without waiting so it can keep moving; an idle pass waits
        // at most 500 ms. Any poll failure other than EINTR ends the loop.
        if (::poll(fds.data(), nfds_t(fds.size()), progress ? 0 : 500) < 0 && errno != EINTR)
            break;
        // Any event on the wake pipe, such as the byte DisconnectTunnel writes, ends the loop; the
        // byte is never read.
        if (fds[0].revents)
            break;
        // Lets libssh read the session socket and sort incoming data into the channels, where
        // Pump's nonblocking reads find it.
        if (fds[2].revents)
            ssh_event_dopoll(event.get(), 0);
        for (size_t i = 0; i < links.size(); ++i) {
            if (fds[i + 3].revents & (POLLIN | POLLHUP | POLLERR))
                ReadClient(links[i]);
        }
        // Accepting comes after the client reads because Accept appends to links, while the reads
        // index links by poll slot.
        if (fds[1].revents & POLLIN) {
            if (sessionUp)
                Accept(listenFd, session, target, links, *forwarded);
            else
                ::close(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        }
    }
    // On exit every channel is closed while the session still exists; DisconnectTunnel frees the
    // session only after this thread is joined.
    for (TForwardLink &link : links)
        link.Close();
    ssh_event_remove_session(event.get(), session);
}

// The server key's MD5 fingerprint as hex from ssh_get_hexa, or empty when hashing fails.
QString Fingerprint(ssh_key key)
{
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_MD5, &hash, &length) != SSH_OK)
        return QString();
    char *hex = ssh_get_hexa(hash, length);
    const QString result = QString::fromLatin1(hex);
    ssh_string_free_char(hex);
    ssh_clean_pubkey_hash(&hash);
    return result;
}

// The key's wire-format blob, obtained by decoding libssh's base64 export. It is empty on failure,
// which SshKeyBits turns into 0.
QByteArray KeyBlob(ssh_key key)
{
    char *base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK)
        return QByteArray();
    const QByteArray result = QByteArray::fromBase64(QByteArray(base64));
    ssh_string_free_char(base64);
    return result;
}

// Turns any refused option into a TError carrying libssh's text.
void SetOption(ssh_session session, ssh_options_e option, const void *value)
{
    if (ssh_options_set(session, option, value) != SSH_OK)
        throw TError(QStringLiteral("Can not set up the SSH session: ") + QString::fromUtf8(ssh_get_error(session)));
}

// Points both store options at one file and asks libssh how the server's key compares with it.
enum ssh_known_hosts_e KnownIn(ssh_session session, const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    // Both entries name the file, so exactly this file decides.
    SetOption(session, SSH_OPTIONS_KNOWNHOSTS, path.constData());
    SetOption(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, path.constData());
    return ssh_session_is_known_server(session);
}

} // namespace

// unique_ptr calls this only for a non-null session. A connected session is disconnected before it
// is freed.
void TSshSessionFree::operator()(ssh_session_struct *session) const
{
    if (ssh_is_connected(session))
        ssh_disconnect(session);
    ssh_free(session);
}

// An RSA blob holds the type "ssh-rsa", the exponent e and the modulus n, so two reads after the
// type reach n, whose bit count is the key length. DSA's first field is p. Curve keys carry no
// size, so it comes from the type name: ed25519 and nistp256 give 256. Unknown types give 0.
int SshKeyBits(const QByteArray &blob)
{
    TBlobReader reader(blob);
    QByteArray type, piece;
    if (!reader.Next(type))
        return 0;
    if (type == "ssh-rsa") // e, then the modulus n
        return reader.Next(piece) && reader.Next(piece) ? IntegerBits(piece) : 0;
    if (type == "ssh-dss") // p first
        return reader.Next(piece) ? IntegerBits(piece) : 0;
    if (type.endsWith("nistp256") || type.endsWith("nistp256@openssh.com") || type.contains("ed25519"))
        return 256;
    if (type.contains("nistp384"))
        return 384;
    if (type.contains("nistp521"))
        return 521;
    if (type.contains("ed448"))
        return 448;
    return 0;
}

TSSHConnection::TSSHConnection() = default;

TSSHConnection::~TSSHConnection()
{
    DisconnectTunnel();
}

void TSSHConnection::SetHostKeyAsker(THostKeyAsker asker)
{
    const std::lock_guard lock(gAskerMutex);
    gAsker = std::move(asker);
}

QString TSSHConnection::KnownHostsPath()
{
    return GetAppDataFolder(QStringLiteral("Tarnwick")) + QStringLiteral("known_hosts");
}

QString TSSHConnection::UserKnownHostsPath()
{
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

QString TSSHConnection::ServerName() const
{
    // A port of 0 or below means the default 22. A host on port 2222 becomes [host]:2222, the form
    // known_hosts files use for ports other than 22.
    const int port = Port > 0 ? Port : 22;
    return port == 22 ? Host : QStringLiteral("[%1]:%2").arg(Host).arg(port);
}

void TSSHConnection::ConnectTunnel()
{
    // Starts with nothing open, so calling it again reconnects.
    DisconnectTunnel();
    try {
        OpenSession();
        CheckHostKey();
        Authenticate();
        ChooseLocalPort();
        Listen();
    } catch (...) {
        DisconnectTunnel();
        throw;
    }
    // The worker starts only after every step that can fail has passed.
    Forward();
}

void TSSHConnection::ConnectTunnelFor(TDBConnection *connection)
{
    RemotePort = connection->Port;
    ConnectTunnel();
    connection->Server = QStringLiteral("127.0.0.1");
    connection->Port = LocalPort;
}

void TSSHConnection::OpenSession()
{
    if (Host.trimmed().isEmpty())
        throw TError(QStringLiteral("No SSH server is given: the logon asks for a tunnel, but its SSH host is empty."));
    // Only the upper bound is checked here; zero and negative ports fall back to 22 below.
    if (Port > 65535)
        throw TError(QStringLiteral("The SSH port %1 is out of range: ports go from 1 to 65535.").arg(Port));
    // ssh_init runs once per process, however many tunnels are opened, on the thread that opens
    // the first one.
    static std::once_flag initialised;
    std::call_once(initialised, [] { ssh_init(); });
    FSession.reset(ssh_new());
    if (!FSession)
        throw TError(QStringLiteral("Can not create an SSH session."));
    ssh_session session = FSession.get();
    const QByteArray host = Host.toUtf8();
    const QByteArray user = UserName.toUtf8();
    const unsigned int port = Port > 0 ? unsigned(Port) : 22;
    // In seconds, as libssh takes this option.
    const long timeout = 15;
    // The task file says where to go; the user's OpenSSH client settings
    // (and root's, under cron) must not redirect it.
    const bool processConfig = false;
    SetOption(session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    SetOption(session, SSH_OPTIONS_HOST, host.constData());
    SetOption(session, SSH_OPTIONS_PORT, &port);
    if (!user.isEmpty())
        SetOption(session, SSH_OPTIONS_USER, user.constData());
    SetOption(session, SSH_OPTIONS_TIMEOUT, &timeout);
    // Given explicitly because config processing is off; public-key authentication looks there for
    // default identities.
    const QByteArray sshDir = QFile::encodeName(QDir::homePath() + QStringLiteral("/.ssh"));
    SetOption(session, SSH_OPTIONS_SSH_DIR, sshDir.constData());
    // The known keys of both stores steer which host key the server is asked
    // for, so a stored key is compared with a key of its own type.
    const QByteArray store = QFile::encodeName(KnownHostsPath());
    const QByteArray userStore = QFile::encodeName(UserKnownHostsPath());
    SetOption(session, SSH_OPTIONS_KNOWNHOSTS, store.constData());
    SetOption(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, userStore.constData());
    // Makes the TCP connection and runs the key exchange; the host key is judged afterwards, in
    // CheckHostKey.
    if (ssh_connect(session) != SSH_OK)
        throw TError(QStringLiteral("Can not connect to SSH server ") + ServerName() + QStringLiteral(": ")
                     + QString::fromUtf8(ssh_get_error(session)));
}

void TSSHConnection::CheckHostKey()
{
    ssh_session session = FSession.get();
    ssh_key rawKey = nullptr;
    if (ssh_get_server_publickey(session, &rawKey) != SSH_OK)
        throw TError(QStringLiteral("Can not read the key of SSH server ") + ServerName() + QStringLiteral(": ")
                     + QString::fromUtf8(ssh_get_error(session)));
    const TKeyHandle key(rawKey);
    const QString fingerprint = Fingerprint(key.get());
    const int bits = SshKeyBits(KeyBlob(key.get()));
    const QString store = KnownHostsPath();
    QString storedIn = store;
    // The application's store is asked first. Only an unknown or not-found result falls through to
    // the user's own file; a match, a mismatch or an error in the first store is final.
    enum ssh_known_hosts_e state = KnownIn(session, store);
    if (state != SSH_KNOWN_HOSTS_OK && state != SSH_KNOWN_HOSTS_CHANGED && state != SSH_KNOWN_HOSTS_OTHER
        && state != SSH_KNOWN_HOSTS_ERROR) {
        storedIn = UserKnownHostsPath();
        state = KnownIn(session, storedIn);
    }
    // The application store is restored as the known-hosts file, so an accepted key is written
    // there and never into the user's own file.
    const QByteArray storePath = QFile::encodeName(store);
    SetOption(session, SSH_OPTIONS_KNOWNHOSTS, storePath.constData());
    // For a 2048-bit RSA key this reads "MD5 fingerprint <hex>, 2048 bits".
    const QString described = QStringLiteral("MD5 fingerprint %1, %2 bits").arg(fingerprint).arg(bits);
    switch (state) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        // A changed key, or a key of another type for this host, refuses the connect. The text
        // names the store holding the old key, so the suggested ssh-keygen command edits the right
        // file.
        throw TError(QStringLiteral("The key of SSH server ") + ServerName() + QStringLiteral(" (") + described
                     + QStringLiteral(") differs from the key stored for it in ") + storedIn
                     + QStringLiteral(". Someone may be intercepting the connection, so it is refused. If the "
                                      "server's key was changed on purpose, remove the old key with: ssh-keygen -R '")
                     + ServerName() + QStringLiteral("' -f '") + storedIn
                     + QStringLiteral("', then accept the new key."));
    case SSH_KNOWN_HOSTS_ERROR:
        throw TError(QStringLiteral("Can not check the key of SSH server ") + ServerName() + QStringLiteral(": ")
                     + QString::fromUtf8(ssh_get_error(session)));
    default:
        break;
    }
    // Copied under the lock and called outside it, so an open dialog does not block
    // SetHostKeyAsker on other threads.
    THostKeyAsker asker;
    {
        const std::lock_guard lock(gAskerMutex);
        asker = gAsker;
    }
    if (!asker)
        throw TError(QStringLiteral("The key of SSH server ") + ServerName() + QStringLiteral(" is not known (")
                     + described + QStringLiteral("), and a command-line run can not ask whether to trust it. "
                                                  "To accept it, check the fingerprint and connect once with: ssh -p ")
                     + QString::number(Port > 0 ? Port : 22) + QLatin1Char(' ')
                     + (UserName.isEmpty() ? QString() : UserName + QLatin1Char('@')) + Host
                     + QStringLiteral(" (answering yes stores it in ~/.ssh/known_hosts), or add it to ") + store
                     + QLatin1Char('.'));
    const QString question = QStringLiteral("The authenticity of server can not be verified.\r\n"
                                            "Fingerprint for the key received from server: ")
        + fingerprint + QStringLiteral(".\r\nKey length: ") + QString::number(bits)
        + QStringLiteral(" bits.\r\nAre you sure you want to continue connecting?");
    if (!asker(question))
        throw TError(QStringLiteral("The key of SSH server ") + ServerName() + QStringLiteral(" (") + described
                     + QStringLiteral(") was not accepted."));
    // Reached only after the user accepts; the key goes into the application store selected above.
    if (ssh_session_update_known_hosts(session) != SSH_OK)
        throw TError(QStringLiteral("Can not store the key of SSH server ") + ServerName() + QStringLiteral(" in ")
                     + store + QStringLiteral(": ") + QString::fromUtf8(ssh_get_error(session)));
}

void TSSHConnection::Authenticate()
{
    ssh_session session = FSession.get();
    int rc;
    // An exact, case-sensitive match; any other value, including an empty one, uses public keys.
    if (Authentication == QLatin1String("Password")) {
        const QByteArray password = Password.toUtf8();
        rc = ssh_userauth_password(session, nullptr, password.constData());
    } else {
        // With null arguments libssh tries the agent and the default identity files for the
        // session's user.
        rc = ssh_userauth_publickey_auto(session, nullptr, nullptr);
    }
    if (rc == SSH_AUTH_SUCCESS)
        return;
    // libssh's text names methods, never the password itself.
    throw TError(QStringLiteral("SSH server ") + ServerName() + QStringLiteral(" refused the logon of user '") + UserName
                 + QStringLiteral("': ") + QString::fromUtf8(ssh_get_error(session)));
}

void TSSHConnection::ChooseLocalPort()
{
    int busy = 0;
    // Steps upward from LocalPort past ports that IsPortListening reports. With 4217 and 4218
    // busy, it ends at 4219. The twentieth busy port fails the connect and leaves LocalPort at the
    // last port tried.
    while (IsPortListening(LocalPort)) {
        if (++busy == 20)
            throw TError(QStringLiteral("Can not use SSH tunneling: bing listen port error."));
        ++LocalPort;
    }
}

void TSSHConnection::Listen()
{
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListenFd < 0)
        throw TError(QStringLiteral("Can not use SSH tunneling: ") + SystemError(errno));
    const int on = 1;
    ::setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(LocalPort));
    // The loopback address only: a tunnel that other machines could reach
    // would hand them the database behind our SSH logon.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FListenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(FListenFd, SOMAXCONN) != 0)
        throw TError(QStringLiteral("Can not use SSH tunneling: listening on 127.0.0.1:%1 fails: %2")
                         .arg(LocalPort)
                         .arg(SystemError(errno)));
    // The wake pipe: ServeForwards polls the read end, and DisconnectTunnel writes to the other
    // end. On failure, ConnectTunnel's cleanup closes what was opened.
    if (::pipe2(FWakeFds, O_CLOEXEC) != 0)
        throw TError(QStringLiteral("Can not use SSH tunneling: ") + SystemError(errno));
}

void TSSHConnection::Forward()
{
    // Reset before the thread starts, so the count covers this tunnel only.
    FForwarded = 0;
    // The forward target is Host itself, resolved on the SSH server's side, together with the
    // database port.
    TForwardTarget target{Host.toUtf8(), RemotePort};
    // The thread gets the raw session pointer while FSession keeps ownership; DisconnectTunnel
    // joins the thread before resetting FSession.
    FThread = std::thread(ServeForwards, FSession.get(), FListenFd, FWakeFds[0], std::move(target), &FForwarded);
}

void TSSHConnection::DisconnectTunnel()
{
    // The byte wakes the worker's poll. The write is retried only when a signal interrupted it.
    if (FThread.joinable()) {
        const char stop = 1;
        while (::write(FWakeFds[1], &stop, 1) < 0 && errno == EINTR) {
        }
        FThread.join();
    }
    // Each descriptor is set to -1 after closing, so a repeated call, such as the destructor's
    // after an explicit disconnect, closes nothing twice.
    for (int *fd : {&FListenFd, &FWakeFds[0], &FWakeFds[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    // Last, after the join, because the worker used the session until it returned.
    FSession.reset();
}

} // namespace tarnwick
