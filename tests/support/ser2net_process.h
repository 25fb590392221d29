#pragma once
// A real ser2net, started by a test or the benchmark with a configuration
// it writes: it listens on 127.0.0.1 only and exports one serial device
// (the simulator's pseudo-terminal) as telnet with RFC 2217 or as a raw
// socket. It can be killed as a crash or a pulled cable would end it.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class Ser2netProcess {
public:
    // Telnet is telnet without the COM-PORT option, for the tests of a
    // far end set up wrongly.
    enum class Protocol { Rfc2217, RawTcp, Telnet };

    struct Setup {
        QString device;                   // what ser2net exports
        Protocol protocol = Protocol::Rfc2217;
        QString lineSettings = QStringLiteral("115200n81");  // the device's line at ser2net's open
        // ser2net's default holds each byte from the device up to 1 ms (at
        // least two characters' time) before it sends it on; the README
        // advises turning that off for this protocol of single bytes.
        bool charDelay = false;
        quint16 port = 0;                 // 0: a free one
    };

    Ser2netProcess() = default;
    ~Ser2netProcess();  // kills it
    Ser2netProcess(const Ser2netProcess &) = delete;
    Ser2netProcess &operator=(const Ser2netProcess &) = delete;

    // Where the program is; empty when ser2net is not installed.
    static QString executable();
    // A TCP port on 127.0.0.1 that nothing listens on just now.
    static quint16 unusedPort();

    // Writes the configuration, starts ser2net and waits until it listens.
    // On failure says why.
    bool start(const Setup &setup, QString *error);
    // SIGKILL, and waits for it to be gone.
    void kill();
    bool running() const;
    qint64 pid() const;

    quint16 port() const { return port_; }
    // The name the port box takes: rfc2217://127.0.0.1:PORT, or tcp://...
    // for a raw socket
    QString portName() const;
    // What ser2net wrote, for a failure message.
    QString log() const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    Setup setup_;
    quint16 port_ = 0;
};
