// The SSH tunnel against a real OpenSSH server started here on 127.0.0.1,
// with its own host keys, configuration and a temporary account; a small TCP
// echo server stands in for a database port.
#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "db/dbconnection.h"
#include "db/dblogon.h"
#include "db/dbobjectfactory.h"
#include "db/sqlitedblogonoption.h"
#include "db/sshconnection.h"
#include "task/cmdlinetestutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The sshd binary is run by this absolute path, and initTestCase stops when it is absent.
const QString Sshd = QStringLiteral("/usr/sbin/sshd");
// Every temporary account is named with this prefix followed by the pid of the run that created
// it; RemoveStaleUsers relies on that layout to find the owning process.
const QString UserPrefix = QStringLiteral("tnwssh");

// Runs a tool to completion, feeding `input` on stdin and then closing it so tools that read stdin
// see its end. It waits up to 20 s to start and 60 s to finish, and returns -1 if the tool did not
// start or did not exit normally, otherwise its exit code.
int RunTool(const QString &program, const QStringList &args, const QByteArray &input = {}, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(20000))
        return -1;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int ListenOn(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the local port the kernel assigned to a bound socket, converted from network to host
// order.
quint16 BoundPort(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    return ntohs(a.sin_port);
}

int ConnectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `data` on a new connection to the port, half-closes, and returns
// what comes back until the far end closes.
QByteArray RoundTrip(quint16 port, const QByteArray &data)
{
    // A failed connect yields a marker text instead of data, so a comparison against the sent
    // bytes fails visibly rather than passing on an empty result.
    const int fd = ConnectTo(port);
    if (fd < 0)
        return QByteArray("<connect failed>");
    // Sending runs on its own thread while this thread reads. With megabytes in flight, the echo
    // side sends back while we still send; writing everything first would fill both socket buffers
    // and neither side would progress.
    std::thread writer([fd, &data] {
        for (qsizetype at = 0; at < data.size();) {
            // Writes in pieces of at most 16 KiB. MSG_NOSIGNAL turns a peer reset into an error
            // return instead of SIGPIPE, which ends the loop.
            const ssize_t n = ::send(fd, data.constData() + at, size_t(qMin<qsizetype>(16384, data.size() - at)),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += n;
        }
        ::shutdown(fd, SHUT_WR);
    });
    QByteArray back;
    char buffer[65536];
    // Reads until recv returns 0 (the far end closed after our half-close) or an error.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        back.append(buffer, qsizetype(n));
    writer.join();
    ::close(fd);
    return back;
}

QByteArray RandomBytes(qsizetype size)
{
    // fillRange writes size / 4 random 32-bit words into the buffer.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Echoes every connection until its client half-closes.
class TEchoServer
{
public:
    // The listener is bound to an ephemeral loopback port at construction. Each accepted
    // connection gets its own worker thread that copies every received chunk straight back.
    TEchoServer() : FFd(ListenOn(0))
    {
        FAccept = std::thread([this] {
            // The loop ends when accept4 fails, which the destructor causes by shutting down the
            // listening socket.
            for (int c; (c = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                // The lock covers the append to FWorkers while the accept thread is the one adding
                // threads.
                const std::lock_guard lock(FMutex);
                FWorkers.emplace_back([c] {
                    char buffer[8192];
                    for (ssize_t n; (n = ::recv(c, buffer, sizeof buffer, 0)) > 0;) {
                        // send may write only part of a chunk, so the rest is resent from `at`
                        // until the whole chunk is echoed.
                        for (ssize_t at = 0; at < n;) {
                            const ssize_t sent = ::send(c, buffer + at, size_t(n - at), MSG_NOSIGNAL);
                            if (sent <= 0)
                                break;
                            at += sent;
                        }
                    }
                    ::close(c);
                });
            }
        });
    }
    // Shutting down the listener first wakes the blocked accept4 so FAccept can be joined. Each
    // worker is joined afterwards, and it ends only once its client has closed or half-closed.
    ~TEchoServer()
    {
        ::shutdown(FFd, SHUT_RDWR);
        FAccept.join();
        for (std::thread &t : FWorkers)
            t.join();
        ::close(FFd);
    }
    // The port clients connect to; Configure uses it as the tunnel's remote port.
    [[nodiscard]] quint16 Port() const { return BoundPort(FFd); }

private:
    // Listening socket; the accept thread reads it until the destructor shuts it down.
    int FFd;
    std::thread FAccept;
    std::mutex FMutex;
    std::vector<std::thread> FWorkers;
};

} // namespace

// Test case against a real sshd on loopback. initTestCase creates the account, the keys, the echo
// server and the server; init resets both known-hosts files and the host-key asker before each
// test function.
class TestSshTunnel : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Account name, UserPrefix plus this process's pid; it is empty until initTestCase sets it,
    // and cleanupTestCase deletes the account only when it is set.
    QString FUser;
    // Random password set with chpasswd for FUser.
    QString FPassword;
    // Loopback port sshd listens on, taken from FreePort before the first StartSshd; restarts
    // reuse it.
    quint16 FSshPort = 0;
    // The sshd process, run in the foreground so this object can stop or kill it.
    QProcess FSshd;
    // Everything sshd printed, appended on readyRead; commandLineRunThroughTunnel searches it for
    // the logon line.
    QByteArray FSshdLog;
    // Stands in for a database port as the tunnel's far end; it is destroyed in cleanupTestCase.
    std::unique_ptr<TEchoServer> FEcho;
    // How often the installed host-key asker was called since init.
    int FAsked = 0;
    // The last question text the asker received.
    QString FQuestion;

    // Every file the tests write lives under the temporary directory, which is removed when the
    // object is destroyed.
    QString Path(const QString &name) const { return FDir.filePath(name); }

    // A host key made by ssh-keygen; its public line and the fingerprint and
    // length that ssh-keygen reports for it.
    struct THostKey
    {
        // Private key path; ssh-keygen writes the public key next to it with ".pub" appended.
        QString File;
        // The ".pub" line, "<type> <base64> <comment>", trimmed of its newline.
        QByteArray PublicLine;
        // Colon-separated MD5 fingerprint without its "MD5:" prefix.
        QString Md5;
        // Key length in bits as ssh-keygen -l prints it; 0 when key generation failed.
        int Bits = 0;
    };
    // FKey is the server's real host key. FOtherKey is never served and plays a changed key.
    THostKey FKey, FOtherKey;

    // Generates a 2048-bit RSA key with an empty passphrase (-N with an empty argument). It then
    // asks ssh-keygen -l for its MD5 fingerprint and length. On a failed generation only File is
    // set, which initTestCase's checks catch.
    THostKey MakeKey(const QString &name)
    {
        THostKey key;
        key.File = Path(name);
        if (RunTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"),
                                                   QStringLiteral("-b"), QStringLiteral("2048"), QStringLiteral("-N"),
                                                   QString(), QStringLiteral("-f"), key.File})
            != 0)
            return key;
        // ReadBytes is a helper from an included header.
        key.PublicLine = ReadBytes(key.File + QStringLiteral(".pub")).trimmed();
        QByteArray out;
        RunTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("md5"),
                                               QStringLiteral("-f"), key.File + QStringLiteral(".pub")},
                {}, &out);
        // "2048 MD5:aa:bb:... comment (RSA)"
        const QList<QByteArray> parts = out.split(' ');
        // For "2048 MD5:aa:bb:..." the first field gives Bits 2048.
        key.Bits = parts.value(0).toInt();
        // mid(4) drops the four letters "MD5:", leaving 16 hex pairs and thus 15 colons, which
        // initTestCase checks.
        key.Md5 = QString::fromLatin1(parts.value(1).mid(4));
        return key;
    }

    // Writes a config that allows only password logon for FUser and TCP forwarding, then starts
    // sshd with -D to stay in the foreground and -e to log to stderr. It polls the port every 50
    // ms, at most 200 times (about 10 s), and stops early if sshd exits.
    void StartSshd(const THostKey &key)
    {
        // Each start rewrites the same config file, so a restart after serverGoneMidTunnel uses
        // the same port and key.
        const QString config = Path(QStringLiteral("sshd_config"));
        WriteBytes(config, QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile none\n"
                                          "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                                          "PubkeyAuthentication no\nPermitRootLogin no\nAllowUsers %3\n"
                                          "AllowTcpForwarding yes\nAuthorizedKeysFile none\nLogLevel VERBOSE\n")
                               .arg(FSshPort)
                               .arg(key.File, FUser)
                               .toUtf8());
        // Merging stderr into stdout makes sshd's -e log visible to the readyRead handler and to
        // the failure message.
        FSshd.setProcessChannelMode(QProcess::MergedChannels);
        FSshd.start(Sshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
        QVERIFY(FSshd.waitForStarted(20000));
        for (int i = 0; i < 200; ++i) {
            const int fd = ConnectTo(FSshPort);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            if (FSshd.state() == QProcess::NotRunning)
                break;
            QTest::qWait(50);
        }
        // The failure message carries whatever sshd printed so far, for example a config error.
        QFAIL(qPrintable(QStringLiteral("sshd did not start: ") + QString::fromUtf8(FSshd.readAll())));
    }

    // Asks sshd to stop with SIGTERM and falls back to SIGKILL after 10 s. A process that is not
    // running is left alone.
    void StopSshd()
    {
        if (FSshd.state() == QProcess::NotRunning)
            return;
        FSshd.terminate();
        if (!FSshd.waitForFinished(10000))
            FSshd.kill();
        FSshd.waitForFinished(10000);
    }

    // A free port of 127.0.0.1 (bound and released).
    static quint16 FreePort()
    {
        // Binding port 0 lets the kernel choose; the socket is closed at once so the port can be
        // used by the caller.
        const int fd = ListenOn(0);
        const quint16 port = BoundPort(fd);
        ::close(fd);
        return port;
    }

    // The processes started by a process, and theirs, from /proc.
    static std::vector<pid_t> Descendants(pid_t parent)
    {
        // Recursive walk: for each direct child of `parent` found in /proc, that child's own
        // descendants are added right after it.
        std::vector<pid_t> found;
        // Non-numeric entries such as "self" give toInt() == 0 and are dropped by the pid > 0
        // check.
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : entries) {
            const pid_t pid = pid_t(entry.toInt());
            // ReadBytes is a helper from an included header.
            const QByteArray stat = ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid));
            // "pid (name) state ppid ..."; the name may hold blanks.
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            // After the last ')' plus its blank, the text starts at the state field, so fields[0]
            // is the state and fields[1] the parent pid.
            if (pid > 0 && fields.size() > 1 && fields[1].toInt() == parent) {
                found.push_back(pid);
                for (const pid_t child : Descendants(pid))
                    found.push_back(child);
            }
        }
        return found;
    }

    // Accounts left by runs that died before their clean-up (their process
    // is gone); never an account of a run still going.
    static void RemoveStaleUsers()
    {
        // Scans /etc/passwd for names that start with UserPrefix. The text after the prefix is
        // read as the pid of the run that made the account; for example "tnwssh4242" gives 4242.
        const QList<QByteArray> lines = ReadBytes(QStringLiteral("/etc/passwd")).split('\n');
        for (const QByteArray &line : lines) {
            const QString name = QString::fromUtf8(line.left(line.indexOf(':')));
            if (!name.startsWith(UserPrefix))
                continue;
            const int pid = name.mid(UserPrefix.size()).toInt();
            // kill with signal 0 sends nothing and only checks existence; ESRCH means no such
            // process, so only accounts whose run is gone are removed.
            if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
                RunTool(QStringLiteral("userdel"), {name});
        }
    }

    // Points a tunnel at the test server as FUser, forwarding to the echo server. sshPort 0 means
    // the server's own port.
    void Configure(TSSHConnection &ssh, quint16 sshPort = 0) const
    {
        ssh.Host = QStringLiteral("127.0.0.1");
        ssh.Port = sshPort ? sshPort : FSshPort;
        ssh.UserName = FUser;
        ssh.Password = FPassword;
        ssh.RemotePort = FEcho->Port();
    }

    QString StoreLine(const THostKey &key) const
    {
        const QList<QByteArray> parts = key.PublicLine.split(' ');
        return QStringLiteral("[127.0.0.1]:%1 %2 %3\n")
            .arg(FSshPort)
            .arg(QString::fromLatin1(parts.value(0)), QString::fromLatin1(parts.value(1)));
    }

    // The user's own OpenSSH known-hosts file, which the tunnel is expected to consult after its
    // own store.
    static QString UserKnownHosts() { return QDir::homePath() + QStringLiteral("/.ssh/known_hosts"); }

    // Installs a host-key asker that counts each call, keeps the question and returns `answer`.
    // Passing nullptr to SetHostKeyAsker instead plays "no one to ask".
    void AcceptAndCount(bool answer)
    {
        TSSHConnection::SetHostKeyAsker([this, answer](const QString &question) {
            ++FAsked;
            FQuestion = question;
            return answer;
        });
    }

    // A task file that exports table docs through the tunnel.
    QString WriteTask(const QString &name, const QString &db, const QString &out, const QString &password) const
    {
        // The task file is removed first so earlier sections written by SaveToIni do not carry
        // over into this task.
        const QString task = Path(name);
        QFile::remove(task);
        // Task keys as the command-line tool reads them: table docs, blob column data, file names
        // taken from title with the extension bin, and the output folder.
        WriteBytes(task, QStringLiteral("[Export]\nTable=docs\nLobField=data\nNameType=0\nNameField=title\n"
                                        "ExtType=1\nExt=bin\nUnloadFolder=%1\n")
                             .arg(out)
                             .toUtf8());
        // The source database logon with SSH enabled is saved under [SourceDB] in the same file.
        // The password here is the one used for the SSH logon.
        TSqliteDBLogonOption logon;
        logon.Database = db;
        logon.UseUnicode = QStringLiteral("True");
        logon.UseSSH = true;
        logon.SSHOption->SSHHost = QStringLiteral("127.0.0.1");
        logon.SSHOption->SSHPort = FSshPort;
        logon.SSHOption->SSHUserName = FUser;
        logon.SSHOption->SSHPassword = password;
        logon.SaveToIni(task, QStringLiteral("SourceDB"));
        return task;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void questionAskedOnceThenKeyStored();
    void bytesRoundTripOnSeveralConnections();
    void localPortSearch();
    void refusedRemotePortClosesOnlyThatConnection();
    void serverGoneMidTunnel();
    void userKnownHostsAccepted_data();
    void userKnownHostsAccepted();
    void logonFailures_data();
    void logonFailures();
    void commandLineRunThroughTunnel();
};

// Needs root to create the account and set its password. It also builds two host keys, starts the
// echo server and then sshd, in that order, because StartSshd needs FUser, FKey and FSshPort.
void TestSshTunnel::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("The SSH tunnel tests create a temporary account with a known password for sshd, which needs root.");
    QVERIFY2(QFile::exists(Sshd), "sshd is missing: scripts/setup-deps.sh installs openssh-server");
    QVERIFY(FDir.isValid());
    // Registers the SQLite classes so TDBObjectFactory("SQLite") and the command-line runs can
    // create them.
    RegisterSqliteClasses();
    // sshd refuses to start without its privilege-separation folder.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    // Clears accounts left by earlier runs that crashed before cleanupTestCase, then creates this
    // run's own account.
    RemoveStaleUsers();
    FUser = UserPrefix + QString::number(::getpid());
    // The alphabet leaves out l, o, O, I, 0 and 1. The password is "Pw" followed by 20 random
    // characters from this alphabet.
    const QString letters = QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789-_.+");
    FPassword = QStringLiteral("Pw");
    for (int i = 0; i < 20; ++i)
        FPassword += letters.at(QRandomGenerator::global()->bounded(int(letters.size())));
    // useradd with -M (no home folder), -N (no group of its own) and a nologin shell. Port
    // forwarding still works because no command is run.
    QCOMPARE(RunTool(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-s"),
                                                 QStringLiteral("/usr/sbin/nologin"), FUser}),
             0);
    // chpasswd reads "user:password" lines from stdin.
    QCOMPARE(RunTool(QStringLiteral("chpasswd"), {}, (FUser + QLatin1Char(':') + FPassword + QLatin1Char('\n')).toUtf8()),
             0);
    FKey = MakeKey(QStringLiteral("host_rsa"));
    FOtherKey = MakeKey(QStringLiteral("other_rsa"));
    // Checks that the key really exists: 2048 bits and a 16-byte fingerprint, which has 15 colons.
    QVERIFY(FKey.Bits == 2048 && FKey.Md5.count(QLatin1Char(':')) == 15);
    QVERIFY(!FOtherKey.PublicLine.isEmpty());
    FEcho = std::make_unique<TEchoServer>();
    // Collects sshd's output as it arrives; tests read FSshdLog rather than FSshd directly.
    connect(&FSshd, &QProcess::readyRead, this, [this] { FSshdLog += FSshd.readAll(); });
    FSshPort = FreePort();
    StartSshd(FKey);
}

// Clearing the asker first keeps the global callback from outliving this object. sshd is stopped
// before the account is deleted.
void TestSshTunnel::cleanupTestCase()
{
    TSSHConnection::SetHostKeyAsker(nullptr);
    StopSshd();
    FEcho.reset();
    if (!FUser.isEmpty())
        RunTool(QStringLiteral("userdel"), {FUser});
}

// Each test function starts with the server key unknown to both stores, a zeroed counter and an
// asker that accepts.
void TestSshTunnel::init()
{
    QFile::remove(TSSHConnection::KnownHostsPath());
    QFile::remove(UserKnownHosts());
    FAsked = 0;
    FQuestion.clear();
    AcceptAndCount(true);
}

// First connect asks exactly once with the question text checked here. Accepting it stores the
// key, so a second tunnel connects without asking.
void TestSshTunnel::questionAskedOnceThenKeyStored()
{
    // A new connection's default local port.
    QCOMPARE(TSSHConnection().LocalPort, 4217);
    TSSHConnection ssh;
    Configure(ssh);
    ssh.ConnectTunnel();
    QCOMPARE(FAsked, 1);
    QCOMPARE(FQuestion, QStringLiteral("The authenticity of server can not be verified.\r\n"
                                       "Fingerprint for the key received from server: %1.\r\n"
                                       "Key length: 2048 bits.\r\n"
                                       "Are you sure you want to continue connecting?")
                            .arg(FKey.Md5));
    QCOMPARE(RoundTrip(quint16(ssh.LocalPort), "through"), QByteArray("through"));
    ssh.DisconnectTunnel();
    // The store must contain the key's base64 field, the second field of the public line.
    QVERIFY(ReadBytes(TSSHConnection::KnownHostsPath()).contains(FKey.PublicLine.split(' ').value(1)));

    TSSHConnection again;
    Configure(again);
    again.ConnectTunnel();
    QCOMPARE(FAsked, 1);
}

// Six parallel connections of about 3 MiB each, checked byte for byte, then an empty one. After
// DisconnectTunnel the local port must refuse connections.
void TestSshTunnel::bytesRoundTripOnSeveralConnections()
{
    TSSHConnection ssh;
    Configure(ssh);
    ssh.ConnectTunnel();
    QVERIFY(ssh.Connected());
    const auto port = quint16(ssh.LocalPort);
    // Larger than the channel windows, so flow control is exercised both ways.
    std::vector<QByteArray> sent;
    std::vector<std::future<QByteArray>> back;
    for (int i = 0; i < 6; ++i) {
        // Sizes grow by 4093 per connection; for example i = 5 gives 3,145,728 + 20,465 =
        // 3,166,193 bytes.
        sent.push_back(RandomBytes(3 * 1024 * 1024 + i * 4093));
        back.push_back(std::async(std::launch::async, RoundTrip, port, sent.back()));
    }
    for (size_t i = 0; i < sent.size(); ++i) {
        const QByteArray got = back[i].get();
        QVERIFY2(got == sent[i], qPrintable(QStringLiteral("connection %1: %2 of %3 bytes came back")
                                                .arg(i)
                                                .arg(got.size())
                                                .arg(sent[i].size())));
    }
    // Counts the six data connections; the empty exchange below comes after this check.
    QCOMPARE(ssh.ForwardedConnections(), 6);
    // An empty exchange closes cleanly too.
    QCOMPARE(RoundTrip(port, QByteArray()), QByteArray());

    ssh.DisconnectTunnel();
    QVERIFY(!ssh.Connected());
    const int fd = ConnectTo(port);
    if (fd >= 0)
        ::close(fd);
    QVERIFY2(fd < 0, "the local port still listens after DisconnectTunnel");
}

// Expects the tunnel to try LocalPort and the ports after it in turn, 20 ports in all, and to keep
// the port it found for the next connect.
void TestSshTunnel::localPortSearch()
{
    // A run of 21 free ports, so that neither parallel runs nor the system
    // interferes with the counting.
    quint16 base = 0;
    // Each run starts in its own area chosen by pid, stepping by 97. For example pid 12345 starts
    // at 20000 + 145 * 100 = 34500.
    for (quint16 candidate = 20000 + quint16(::getpid() % 200) * 100; candidate < 60000 && !base; candidate += 97) {
        bool free = true;
        // Checks 21 ports, base..base+20, so that neither the expected pick (base+2) nor anything
        // up to the 20-port limit is busy for another reason.
        for (quint16 p = candidate; p < candidate + 21 && free; ++p)
            free = !IsPortListening(p);
        if (free)
            base = candidate;
    }
    QVERIFY(base);
    // Occupies base and base+1, so the search should land on base+2.
    std::vector<int> taken{ListenOn(base), ListenOn(base + 1)};
    QVERIFY(taken[0] >= 0 && taken[1] >= 0);
    TSSHConnection ssh;
    Configure(ssh);
    ssh.LocalPort = base;
    ssh.ConnectTunnel();
    QCOMPARE(ssh.LocalPort, base + 2);
    QCOMPARE(RoundTrip(base + 2, "third"), QByteArray("third"));
    ssh.DisconnectTunnel();
    for (int fd : taken)
        ::close(fd);
    taken.clear();

    // The next connect starts at the port chosen last, though lower ones are free now.
    ssh.ConnectTunnel();
    QCOMPARE(ssh.LocalPort, base + 2);
    ssh.DisconnectTunnel();

    ssh.LocalPort = base;
    // Occupies all 20 ports from base. base+20 stays free, so success here would mean the search
    // went past 20 ports.
    for (quint16 p = base; p < base + 20; ++p)
        taken.push_back(ListenOn(p));
    try {
        ssh.ConnectTunnel();
        QFAIL("connected with 20 busy ports");
    } catch (const TError &e) {
        // Compares the exact message text that TSSHConnection raises.
        QCOMPARE(e.Message(), QStringLiteral("Can not use SSH tunneling: bing listen port error."));
    }
    QVERIFY(!ssh.Connected());
    for (int fd : taken)
        ::close(fd);
}

// A released free port as the remote end makes sshd's forward fail. The client on the local port
// only sees the connection closed, while the SSH session stays up.
void TestSshTunnel::refusedRemotePortClosesOnlyThatConnection()
{
    TSSHConnection ssh;
    Configure(ssh);
    ssh.RemotePort = FreePort();
    ssh.ConnectTunnel();
    const int refused = ConnectTo(quint16(ssh.LocalPort));
    QVERIFY(refused >= 0);
    char byte;
    // recv returning 0 means an orderly close, not a hang or reset.
    QCOMPARE(::recv(refused, &byte, 1, 0), ssize_t(0));
    ::close(refused);
    QVERIFY(ssh.Connected());
    // Calling ConnectTunnel again with the echo port must make the same object forward to the new
    // target.
    ssh.RemotePort = FEcho->Port();
    ssh.ConnectTunnel();
    QCOMPARE(RoundTrip(quint16(ssh.LocalPort), "after"), QByteArray("after"));
}

// Kills sshd and its session processes with SIGKILL while one forwarded connection is open. That
// connection and any new one must end by closing, and DisconnectTunnel must return.
void TestSshTunnel::serverGoneMidTunnel()
{
    TSSHConnection ssh;
    Configure(ssh);
    ssh.ConnectTunnel();
    const int open = ConnectTo(quint16(ssh.LocalPort));
    QVERIFY(open >= 0);
    QCOMPARE(::send(open, "x", 1, MSG_NOSIGNAL), ssize_t(1));
    char byte;
    // One byte echoed back shows the path works before the server dies.
    QCOMPARE(::recv(open, &byte, 1, 0), ssize_t(1));
    // The server and its session processes die at once, as on a crash.
    for (const pid_t pid : Descendants(pid_t(FSshd.processId())))
        ::kill(pid, SIGKILL);
    // The session children are killed before sshd itself; once sshd is reaped its children would
    // no longer be found under its pid.
    FSshd.kill();
    FSshd.waitForFinished(10000);
    QCOMPARE(::recv(open, &byte, 1, 0), ssize_t(0));
    ::close(open);
    // The tunnel still answers, by closing; and closes without hanging.
    const int late = ConnectTo(quint16(ssh.LocalPort));
    // The listener may already be gone (connect fails) or may accept and close at once; both count
    // as an answer.
    if (late >= 0) {
        QCOMPARE(::recv(late, &byte, 1, 0), ssize_t(0));
        ::close(late);
    }
    ssh.DisconnectTunnel();
    // Restarts the server on the same port and key for the test functions that follow.
    StartSshd(FKey);
}

void TestSshTunnel::userKnownHostsAccepted_data()
{
    // Extra ssh-keyscan options: none writes host names in plain form, -H hashes them.
    QTest::addColumn<QStringList>("scanOptions");
    QTest::newRow("plain names") << QStringList{};
    QTest::newRow("hashed names, as OpenSSH writes them") << QStringList{QStringLiteral("-H")};
}

// With no asker installed, a successful tunnel proves the key was found in ~/.ssh/known_hosts, in
// plain or hashed form.
void TestSshTunnel::userKnownHostsAccepted()
{
    QFETCH(QStringList, scanOptions);
    QByteArray scanned;
    QCOMPARE(RunTool(QStringLiteral("ssh-keyscan"),
                     scanOptions + QStringList{QStringLiteral("-p"), QString::number(FSshPort), QStringLiteral("127.0.0.1")},
                     {}, &scanned),
             0);
    // Checks that the scan returned the server's real key before relying on it.
    QVERIFY(scanned.contains(FKey.PublicLine.split(' ').value(1)));
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.ssh"));
    WriteBytes(UserKnownHosts(), scanned);
    TSSHConnection::SetHostKeyAsker(nullptr);
    TSSHConnection ssh;
    Configure(ssh);
    ssh.ConnectTunnel();
    QCOMPARE(RoundTrip(quint16(ssh.LocalPort), "known"), QByteArray("known"));
}

void TestSshTunnel::logonFailures_data()
{
    // "right" or "other" writes FKey or FOtherKey to the tunnel's own store; empty writes nothing.
    QTest::addColumn<QString>("storeLine");
    // The same choice for ~/.ssh/known_hosts.
    QTest::addColumn<QString>("userLine");
    // 1 accepts and 0 cancels when asked.
    QTest::addColumn<int>("answer"); // -1: no one to ask
    // Empty means the account's real password.
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("sshPort"); // 0: the server's, -1: a closed one
    // A fragment the error message must contain.
    QTest::addColumn<QString>("expected");
    // Expected number of questions asked.
    QTest::addColumn<int>("asked");

    // Each row fails the logon at the SSH stage. Only "cancel" reaches the asker, so its count is
    // 1.
    QTest::newRow("cancel") << QString() << QString() << 0 << QString() << 0 << QStringLiteral("was not accepted")
                            << 1;
    QTest::newRow("no one to ask") << QString() << QString() << -1 << QString() << 0
                                   << QStringLiteral("can not ask whether to trust it. To accept it") << 0;
    QTest::newRow("wrong password") << QStringLiteral("right") << QString() << 1 << QStringLiteral("not-the-password")
                                    << 0 << QStringLiteral("refused the logon of user") << 0;
    QTest::newRow("unreachable host") << QString() << QString() << 1 << QString() << -1
                                      << QStringLiteral("Can not connect to SSH server") << 0;
    QTest::newRow("changed key in our store") << QStringLiteral("other") << QString() << 1 << QString() << 0
                                              << QStringLiteral("Someone may be intercepting") << 0;
    QTest::newRow("changed key in ~/.ssh/known_hosts")
        << QString() << QStringLiteral("other") << 1 << QString() << 0 << QStringLiteral("Someone may be intercepting")
        << 0;
    QTest::newRow("no host") << QString() << QString() << 1 << QString() << 0 << QStringLiteral("No SSH server is given")
                             << 0;
    // 70000 goes to the logon option as is, and the message must name it.
    QTest::newRow("port out of range") << QString() << QString() << 1 << QString() << 70000
                                       << QStringLiteral("The SSH port 70000 is out of range") << 0;
    // Our store decides first: a changed key there is refused whatever the
    // user's file says.
    QTest::newRow("changed in our store, right in ~/.ssh")
        << QStringLiteral("other") << QStringLiteral("right") << -1 << QString() << 0
        << QStringLiteral("Someone may be intercepting") << 0;
}

// Builds the key stores and asker for the row, saves an SQLite logon with SSH to an ini, and logs
// on through the factory. Each row must fail with the common prefix and its fragment, leave
// nothing connected and leave the tunnel's store unchanged.
void TestSshTunnel::logonFailures()
{
    QFETCH(QString, storeLine);
    QFETCH(QString, userLine);
    QFETCH(int, answer);
    QFETCH(QString, password);
    QFETCH(int, sshPort);
    QFETCH(QString, expected);
    QFETCH(int, asked);
    // Maps a row's column to a known-hosts line: "other" gives FOtherKey, any other non-empty
    // value gives FKey, and empty gives nothing.
    const auto line = [this](const QString &which) {
        return which.isEmpty() ? QByteArray() : StoreLine(which == QLatin1String("other") ? FOtherKey : FKey).toUtf8();
    };
    if (!storeLine.isEmpty())
        WriteBytes(TSSHConnection::KnownHostsPath(), line(storeLine));
    if (!userLine.isEmpty()) {
        QDir().mkpath(QDir::homePath() + QStringLiteral("/.ssh"));
        WriteBytes(UserKnownHosts(), line(userLine));
    }
    if (answer < 0)
        TSSHConnection::SetHostKeyAsker(nullptr);
    else
        AcceptAndCount(answer == 1);
    // Read after the row's own writes, so the final comparison proves that only the logon attempt
    // left the store unchanged.
    const QByteArray storeBefore = ReadBytes(TSSHConnection::KnownHostsPath());

    const QString db = Path(QStringLiteral("failures.db"));
    // Exec is a helper from an included header. The table makes sure the database file exists, so
    // the failure comes from SSH alone.
    Exec(db, QStringLiteral("create table if not exists t(x);"));
    TSqliteDBLogonOption option;
    option.Database = db;
    option.UseSSH = true;
    option.SSHOption->SSHHost = QStringLiteral("127.0.0.1");
    // sshPort 0 gives the server's port, a negative value gives a released port where nothing
    // listens, and any other value is used as is (70000 in one row).
    option.SSHOption->SSHPort = sshPort == 0 ? FSshPort : sshPort < 0 ? FreePort() : sshPort;
    // The row's tag is the only signal for an empty host.
    if (QByteArray(QTest::currentDataTag()) == "no host")
        option.SSHOption->SSHHost.clear();
    option.SSHOption->SSHUserName = FUser;
    option.SSHOption->SSHPassword = password.isEmpty() ? FPassword : password;
    const QString ini = Path(QStringLiteral("failures.elt"));
    QFile::remove(ini);
    option.SaveToIni(ini, QStringLiteral("SourceDB"));

    TDBObjectFactory factory(QStringLiteral("SQLite"));
    TDBLogon *logon = factory.GetDBLogon();
    try {
        logon->LogonFromIni(ini, QStringLiteral("SourceDB"));
        QFAIL("logged on");
    } catch (const TError &e) {
        const QString prefix = QStringLiteral("Can not via ini login database ") + db + QStringLiteral(". At SSH connect: ");
        QVERIFY2(e.Message().startsWith(prefix) && e.Message().contains(expected), qPrintable(e.Message()));
        // The message must not quote the password used, whether the real one or the row's wrong
        // one.
        QVERIFY(!e.Message().contains(option.SSHOption->SSHPassword));
    }
    QCOMPARE(FAsked, asked);
    QVERIFY(!logon->IsConnected());
    QVERIFY(!logon->GetSSHConnection()->Connected());
    // Nothing was accepted on the way.
    QCOMPARE(ReadBytes(TSSHConnection::KnownHostsPath()), storeBefore);
}

// Runs the command-line tool through the tunnel four times: unknown key with no asker, key
// accepted from ~/.ssh, wrong password, and a changed key in the tunnel's store. Every run is also
// checked for password leaks.
void TestSshTunnel::commandLineRunThroughTunnel()
{
    const QString db = Path(QStringLiteral("docs.db"));
    // Two rows with blob data; the export should write one file per row, named from title.
    Exec(db, QStringLiteral("create table docs (id integer primary key, title text, data blob);"
                            "insert into docs values (1, 'hello', x'68656c6c6f');"
                            "insert into docs values (2, 'bytes', x'00ff10');"));
    const QString out = Path(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString log = Path(QStringLiteral("run.log"));
    const QString task = WriteTask(QStringLiteral("tunnel.elt"), db, out, FPassword);
    const QStringList args{QStringLiteral("task=") + task, QStringLiteral("logfile=") + log};
    // A password leaks if it shows up in the tool's stderr or anywhere in the log file.
    const auto leaks = [&](const TRun &r, const QString &password) {
        return r.err.contains(password) || ReadBytes(log).contains(password.toUtf8());
    };

    // Nobody to ask on the command line: the unknown key fails the run, and
    // the message says how to accept it.
    TRun r = RunTarnwick(args);
    QCOMPARE(r.exitCode, 1);
    // The hint must name an ssh command with this port and user, and the key's MD5 fingerprint.
    QVERIFY2(r.err.contains(QStringLiteral("Can not via ini login database ") + db + QStringLiteral(". At SSH connect: "))
                 && r.err.contains(QStringLiteral("ssh -p %1 %2@127.0.0.1").arg(FSshPort).arg(FUser))
                 && r.err.contains(FKey.Md5),
             qPrintable(r.err));
    QVERIFY(!leaks(r, FPassword));
    // A failed logon must not have exported anything.
    QVERIFY(QDir(out).isEmpty());

    // Accepted by the user's own known-hosts file, as `ssh` writes it.
    QByteArray scanned;
    QCOMPARE(RunTool(QStringLiteral("ssh-keyscan"),
                     {QStringLiteral("-H"), QStringLiteral("-p"), QString::number(FSshPort), QStringLiteral("127.0.0.1")},
                     {}, &scanned),
             0);
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.ssh"));
    WriteBytes(UserKnownHosts(), scanned);
    // Cleared so the logon line found below can only come from this run.
    FSshdLog.clear();
    r = RunTarnwick(args);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QCOMPARE(ReadBytes(out + QStringLiteral("/hello.bin")), QByteArray("hello"));
    QCOMPARE(ReadBytes(out + QStringLiteral("/bytes.bin")), QByteArray::fromHex("00ff10"));
    QVERIFY(!leaks(r, FPassword));
    // The run really logged on to the SSH server.
    QTRY_VERIFY2(FSshdLog.contains("Accepted password for " + FUser.toUtf8()), FSshdLog.constData());

    // A wrong SSH password fails clearly and stays out of log and terminal.
    const QString wrong = QStringLiteral("Wr0ng-pass-%1").arg(::getpid());
    // A separate task file carries the wrong password; `args` still points at the task with the
    // right one.
    r = RunTarnwick({QStringLiteral("task=") + WriteTask(QStringLiteral("wrong.elt"), db, out, wrong),
                     QStringLiteral("logfile=") + log});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("refused the logon of user '") + FUser), qPrintable(r.err));
    QVERIFY(!leaks(r, wrong));

    // A changed key is refused though the user's file knows the right one.
    WriteBytes(TSSHConnection::KnownHostsPath(), StoreLine(FOtherKey).toUtf8());
    r = RunTarnwick(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("ssh-keygen -R '[127.0.0.1]:%1'").arg(FSshPort)), qPrintable(r.err));
}

// Runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSshTunnel)
#include "tst_sshtunnel.moc"
