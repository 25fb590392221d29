#pragma once
// A far end of the test's own that speaks just enough telnet and RFC 2217
// for the network port to open against it, and says what it was asked: it
// takes the COM-PORT option, answers every line setting, but reports the
// speed it chooses (as a device server whose line cannot take the one
// asked), and plays a device that answers each ENQ with ACK. It listens on
// 127.0.0.1 and takes one connection after another.

#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

class Rfc2217FarEnd {
public:
    // Every SET-BAUDRATE is answered with `answeredSpeed`.
    explicit Rfc2217FarEnd(unsigned answeredSpeed);
    ~Rfc2217FarEnd();
    Rfc2217FarEnd(const Rfc2217FarEnd &) = delete;
    Rfc2217FarEnd &operator=(const Rfc2217FarEnd &) = delete;

    // Listens on a free port; on failure says why.
    bool start(QString *error);
    // rfc2217://127.0.0.1:PORT
    QString portName() const;

    // The speeds the connections asked for, in order.
    QList<unsigned> speedsAsked() const;
    // The ENQ bytes that came as data.
    int enquiries() const { return enquiries_; }

private:
    void serve();
    void converse(int connection);

    const unsigned answeredSpeed_;
    int listening_ = -1;
    int wake_[2] = {-1, -1};  // written to at the end, to stop the thread
    quint16 port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    QList<unsigned> asked_;
    std::atomic<int> enquiries_{0};
};
