/*
 * Launches ser2net as a child process on a loopback port and holds the caller until the kernel
 * lists that port as listening. start() drives the rest: it ends an earlier run, finds the
 * program, writes the configuration into a fresh temporary folder, then launches and polls. The
 * process object is kept after the process ends, so log() can still read its output.
 */
#include "tests/support/ser2net_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binding to port 0 makes the kernel choose a free port, and getsockname() reads the choice back.
// The socket is closed before the return, so the number is not reserved. 0 means that socket(),
// bind() or getsockname() failed.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

}  // namespace

// ser2net may still lose the port to another program before it binds:
// start() then tries another.
quint16 Ser2netProcess::unusedPort()
{
    return freePort();
}

namespace {

// Whether something listens on 127.0.0.1:port, from the kernel's table,
// without connecting: a connection would make ser2net open the device.
bool listening(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table prints the address as a little-endian word and the port as four upper-case hex
    // digits: port 8080 is looked up as "0100007F:1F90", port 80 as "0100007F:0050".
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")  // 0A: LISTEN
            return true;
    }
    return false;
}

}  // namespace

// Runs before the members are destroyed, so the process is stopped before its folder is removed.
Ser2netProcess::~Ser2netProcess()
{
    kill();
}

QString Ser2netProcess::executable()
{
    // Debian puts it in /usr/sbin, which a user's PATH may lack.
    QString path = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return path;
}

bool Ser2netProcess::start(const Setup &setup, QString *error)
{
    kill();
    setup_ = setup;
    const QString program = executable();
    if (program.isEmpty()) {
        *error = QStringLiteral("ser2net is not installed");
        return false;
    }
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }

    // Further attempts only make sense with a port chosen here; one fixed by the caller gets a
    // single attempt. After the last failure *error keeps that attempt's message.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = setup.port ? setup.port : freePort();
        const QString accepter = setup.protocol == Protocol::Rfc2217 ? QStringLiteral("telnet(rfc2217),tcp")
                                 : setup.protocol == Protocol::Telnet ? QStringLiteral("telnet,tcp")
                                                                      : QStringLiteral("tcp");
        const QString config = QStringLiteral("connection: &tarvelin\n"
                                              "  accepter: %1,127.0.0.1,%2\n"
                                              "  connector: serialdev,%3,%4,local\n"
                                              "  options:\n"
                                              "    chardelay: %5\n")
                                   .arg(accepter)
                                   .arg(port_)
                                   .arg(setup.device, setup.lineSettings,
                                        setup.charDelay ? QStringLiteral("true") : QStringLiteral("false"));
        QFile file(dir_->filePath(QStringLiteral("ser2net.yaml")));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) != config.toUtf8().size()) {
            *error = QStringLiteral("cannot write %1").arg(file.fileName());
            return false;
        }
        // Flushes the buffered text to disk before ser2net is told to read it.
        file.close();

        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        // -n: stay in the foreground; -d: log to stdout; -u: no UUCP lock
        // files (a killed ser2net would leave one behind); -P: its pid file
        // here, not in /run.
        process_->start(program, {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"),
                                  QStringLiteral("-c"), file.fileName(), QStringLiteral("-P"),
                                  dir_->filePath(QStringLiteral("ser2net.pid"))});
        if (!process_->waitForStarted(5000)) {
            *error = QStringLiteral("ser2net did not start: %1").arg(process_->errorString());
            return false;
        }
        const QDeadlineTimer deadline(5000);
        while (!listening(port_) && process_->state() == QProcess::Running && !deadline.hasExpired())
            QThread::msleep(5);
        // Both conditions count: if another program took the port, it shows as listening although
        // ser2net has already exited.
        if (listening(port_) && process_->state() == QProcess::Running)
            return true;
        *error = QStringLiteral("ser2net does not listen on 127.0.0.1:%1: %2").arg(port_).arg(log());
        kill();
        if (setup.port)
            break;
    }
    return false;
}

// Keeps process_, so the output stays readable, and does nothing before the first start() or once
// the process has ended.
void Ser2netProcess::kill()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

bool Ser2netProcess::running() const
{
    return process_ && process_->state() == QProcess::Running;
}

qint64 Ser2netProcess::pid() const
{
    return process_ ? process_->processId() : 0;
}

// Plain telnet also gets the rfc2217 scheme, so the client still expects the option that this far
// end lacks.
QString Ser2netProcess::portName() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(setup_.protocol == Protocol::RawTcp ? QStringLiteral("tcp") : QStringLiteral("rfc2217"))
        .arg(port_);
}

// Reading consumes the output: a second call returns only what has arrived since the first.
QString Ser2netProcess::log() const
{
    return process_ ? QString::fromLocal8Bit(process_->readAll()) : QString();
}
