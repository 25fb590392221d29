// A far end that answers at its own pace, through a real pseudo-terminal:
// a genuine answer at 2400 bit/s passes, a device that drips a byte every
// 150 ms after its STX no longer holds the line for a minute and a half,
// a stop request ends the reception at its next read, and a line that
// stops taking bytes fails the step whose frame it did not take.

#include "link/control_bytes.h"
#include "link/device_link.h"
#include "link/failure_words.h"
#include "link/hex_text.h"
#include "port/serial_port.h"
#include "print/print_run.h"
#include "status/queries.h"
#include "tests/support/recording_display.h"
#include "trace/trace.h"
#include "trace_reading/trace_text.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using devlink::Answer;
Q_DECLARE_METATYPE(Answer::End)

namespace {

// The device's end of a pseudo-terminal, playing one state code exchange:
// ACK to the enquiry, ACK to the frame, ENQ after the host's EOT, then,
// after the host's ACK, STX and the answer's bytes one by one at `pace`.
// With `endless` the bytes never stop (a drip); otherwise the answer ends
// with ETX and its checksum, and the host's ACK gets the closing EOT.
class PacedDevice {
public:
    // `beforeByte` is called, on the device's thread, before each answer
    // byte with its number (from 1).
    PacedDevice(std::chrono::microseconds pace, QByteArray body, bool endless,
                std::function<void(int)> beforeByte = {})
        : pace_(pace), body_(std::move(body)), endless_(endless), beforeByte_(std::move(beforeByte))
    {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        termios raw {};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        path_ = QString::fromLocal8Bit(name);
        thread_ = std::thread([this] { play(); });
    }
    ~PacedDevice()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    QString path() const { return path_; }
    int answerBytesSent() const { return sent_; }

    // Ends the drip: what it sent so far is what the host had to face.
    void stop() { done_ = true; }

private:
    int readByte(int timeoutMs)
    {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return -1;
        unsigned char c = 0;
        return ::read(master_, &c, 1) == 1 ? c : -1;
    }
    bool await(quint8 wanted)
    {
        while (!done_) {
            if (readByte(20) == wanted)
                return true;
        }
        return false;
    }
    void write(quint8 byte) { [[maybe_unused]] const auto n = ::write(master_, &byte, 1); }

    void play()
    {
        if (!await(devlink::ENQ))
            return;
        write(devlink::ACK);
        if (!await(devlink::ENQ))  // the query's own enquiry
            return;
        write(devlink::ACK);
        if (!await(devlink::ETX) || readByte(1000) < 0)  // the frame and its checksum
            return;
        write(devlink::ACK);
        if (!await(devlink::EOT))
            return;
        write(devlink::ENQ);
        if (!await(devlink::ACK))
            return;
        write(devlink::STX);
        quint8 sum = 0;
        for (qsizetype i = 0; !done_ && (endless_ || i < body_.size()); ++i) {
            std::this_thread::sleep_for(pace_);
            if (beforeByte_)
                beforeByte_(int(i) + 1);
            const quint8 b = endless_ ? quint8('A') : quint8(body_[i]);
            sum ^= b;
            write(b);
            ++sent_;
        }
        if (endless_ || done_)
            return;
        std::this_thread::sleep_for(pace_);
        write(devlink::ETX);
        std::this_thread::sleep_for(pace_);
        write(sum ^ devlink::ETX);
        if (await(devlink::ACK))
            write(devlink::EOT);
    }

    std::chrono::microseconds pace_;
    QByteArray body_;
    bool endless_;
    std::function<void(int)> beforeByte_;
    int master_ = -1, slave_ = -1;
    QString path_;
    std::atomic<bool> done_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

// The longest answer the reception takes: code 00, mode 01 and filler up to
// 99 bytes after STX with its ETX.
QByteArray longestAnswer()
{
    return QByteArray::fromHex("5501") + QByteArray(96, '1');
}

// The device's end of a pseudo-terminal that prints the first line as it
// should, acknowledges the second line's enquiry, and then takes no more
// bytes: the terminal's output is suspended (tcflow TCOOFF), as a far end
// that stopped reading holds its line, and the host's writes find no room.
class StallingDevice {
public:
    StallingDevice()
    {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        termios raw {};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        path_ = QString::fromLocal8Bit(name);
        thread_ = std::thread([this] { play(); });
    }
    ~StallingDevice()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        if (slave_ >= 0) {
            ::tcflow(slave_, TCOON);
            ::close(slave_);
        }
        if (master_ >= 0)
            ::close(master_);
    }
    QString path() const { return path_; }
    bool stalled() const { return stalled_; }

private:
    int readByte()
    {
        while (!done_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            unsigned char c = 0;
            return ::read(master_, &c, 1) == 1 ? c : -1;
        }
        return -1;
    }
    bool await(quint8 wanted)
    {
        for (int b = readByte(); b >= 0; b = readByte())
            if (b == wanted)
                return true;
        return false;
    }
    void write(const QByteArray &bytes) { [[maybe_unused]] const auto n = ::write(master_, bytes.constData(), size_t(bytes.size())); }

    void play()
    {
        using namespace devlink;
        // The connect's enquiry, then line 1: its enquiry, its frame, the
        // answer 55 00 with its checksum.
        if (!await(ENQ))
            return;
        write(QByteArray(1, char(ACK)));
        if (!await(ENQ))
            return;
        write(QByteArray(1, char(ACK)));
        if (!await(ETX) || readByte() < 0)
            return;
        write(QByteArray(1, char(ACK)));
        if (!await(EOT))
            return;
        write(QByteArray(1, char(ENQ)));
        if (!await(ACK))
            return;
        write(QByteArray::fromHex("0255000356"));
        if (!await(ACK))
            return;
        write(QByteArray(1, char(EOT)));
        // Line 2's enquiry is answered; then the line takes nothing more.
        if (!await(ENQ))
            return;
        ::tcflow(slave_, TCOOFF);
        stalled_ = true;
        write(QByteArray(1, char(ACK)));
    }

    int master_ = -1, slave_ = -1;
    QString path_;
    std::atomic<bool> done_{false};
    std::atomic<bool> stalled_{false};
    std::thread thread_;
};

}  // namespace

class TestSlowFarEnd : public QObject {
    Q_OBJECT
private slots:
    void pacedAnswer_data();
    void pacedAnswer();
    void stopEndsTheDripAtTheNextRead();
    void frameTheLineDoesNotTakeFailsItsStep();
};

void TestSlowFarEnd::pacedAnswer_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("paceUs");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<Answer::End>("end");
    QTest::addColumn<int>("mostBytes");  // the answer bytes the device may send before the host gives up
    // 10 bits a byte at 2400 bit/s: every byte at its wire time.
    QTest::newRow("longest answer at 2400 bit/s") << 2400 << 4167 << false << Answer::End::Sound << 98;
    // Before, every byte began a read of its own: 100 bytes, then 512 more
    // to let the line fall quiet, some 92 s.
    QTest::newRow("a byte every 150 ms at 115200") << 115200 << 150'000 << true << Answer::End::TooSlow << 20;
    QTest::newRow("a byte every 150 ms at 2400") << 2400 << 150'000 << true << Answer::End::TooSlow << 30;
}

void TestSlowFarEnd::pacedAnswer()
{
    QFETCH(int, speed);
    QFETCH(int, paceUs);
    QFETCH(bool, endless);
    QFETCH(Answer::End, end);
    QFETCH(int, mostBytes);
    PacedDevice device(std::chrono::microseconds(paceUs), longestAnswer(), endless);
    QVERIFY(!device.path().isEmpty());
    port::SerialPort port;
    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    QVERIFY(link.openPort(device.path(), speed));
    QCOMPARE(link.Zapros().hex(), QString("06"));

    const devlink::Exchange x = status::stateCodeQuery(link);
    const int sent = device.answerBytesSent();
    device.stop();

    // A drip byte late by more than a read time-out (a loaded machine)
    // ends the answer as cut off instead: it is bounded either way.
    if (!(end == Answer::End::TooSlow && x.answer.end == Answer::End::CutOff))
        QCOMPARE(x.answer.end, end);
    QVERIFY2(sent <= mostBytes, qPrintable(QStringLiteral("the device sent %1 bytes of its answer").arg(sent)));
    if (end == Answer::End::Sound) {
        // The state code answer's byte 2 is the mode, shown with its words.
        QCOMPARE(display.panel1, QString("01-Регистрация.Ожидание команды"));
        QCOMPARE(display.memo1, QStringList({"Регистрация.Ожидание команды"}));
    } else {
        QCOMPARE(display.panel1, QString("Нет ответа от ФР"));
        QCOMPARE(devlink::commandFailure(link, x), devlink::CommandFailure::NoAnswer);
    }
}

void TestSlowFarEnd::stopEndsTheDripAtTheNextRead()
{
    // The user presses "Стоп" (or Esc, or Ctrl+C) during the drip, from
    // another thread, just before its third byte. An answer on its way is
    // let finish, but a drip no longer than the answer's own bound.
    std::atomic<devlink::DeviceLink *> stoppable{nullptr};
    PacedDevice device(std::chrono::milliseconds(150), {}, true, [&stoppable](int number) {
        if (number == 3)
            stoppable.load()->requestStop();
    });
    QVERIFY(!device.path().isEmpty());
    port::SerialPort port;
    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    stoppable = &link;
    QVERIFY(link.openPort(device.path(), 2400));
    link.Zapros();

    const devlink::Exchange x = status::stateCodeQuery(link);
    const int sent = device.answerBytesSent();
    device.stop();

    QCOMPARE(x.answer.end, Answer::End::Stopped);
    QVERIFY(link.interrupted());
    // The bound at 2400 bit/s is 1.85 s: about 12 bytes of a drip every
    // 150 ms, and none drained after it.
    QVERIFY2(sent <= 16, qPrintable(QStringLiteral("the device sent %1 bytes of its answer").arg(sent)));
    QCOMPARE(devlink::commandFailure(link, x), devlink::CommandFailure::Stopped);
    QCOMPARE(devlink::whyCommandFailed(link, x), QString("остановлено"));
    QCOMPARE(display.panel1, QString("Остановлено"));
}

void TestSlowFarEnd::frameTheLineDoesNotTakeFailsItsStep()
{
    StallingDevice device;
    QVERIFY(!device.path().isEmpty());
    port::SerialPort port;
    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    trace::Trace trace;
    link.setTrace(&trace);
    QVERIFY(link.openPort(device.path(), 9600));
    QCOMPARE(link.Zapros().hex(), QString("06"));

    const print::PrintSummary summary = print::printRun(link, {"one", "two", "three"});

    QVERIFY(device.stalled());
    QCOMPARE(summary.printed, 1);
    QCOMPARE(summary.firstFailedLine, 2);
    QCOMPARE(summary.firstFailureKind, devlink::CommandFailure::NotSent);
    QCOMPARE(display.panel1, QString("Напечатано строк 1 из 3"));
    QCOMPARE(display.panel2, QString("строка 2: запрос не отправлен: линия не принимала байты 500 мс"));
    // The trace keeps line 2's frame and line 3's enquiry as not sent, and
    // waited for no answer to either.
    QStringList line2, line3;
    QStringList *line = nullptr;
    for (const trace::TraceEvent &e : trace.since(0)) {
        using Kind = trace::TraceEvent::Kind;
        if (e.kind == Kind::Group)
            line = e.text.startsWith("Печать: строка 2 ") ? &line2 : e.text.startsWith("Печать: строка 3 ") ? &line3 : nullptr;
        else if (line && e.kind == Kind::Silence)
            *line << "silence";
        else if (line && (e.kind == Kind::Sent || e.kind == Kind::Unsent || e.kind == Kind::Received))
            *line << (e.kind == Kind::Sent ? "sent " : e.kind == Kind::Unsent ? "unsent " : "received ") +
                         devlink::hexByte(e.byte);
        if (e.kind == Kind::Unsent)
            QVERIFY2(trace_reading::TraceText::line(e).contains("не отправлен"), qPrintable(trace_reading::TraceText::line(e)));
    }
    QCOMPARE(line2, QStringList({"sent 05", "received 06", "unsent 02", "unsent 00", "unsent 30", "unsent 4C",
                                 "unsent 74", "unsent 77", "unsent 6F", "unsent 03", "unsent 13"}));
    QCOMPARE(line3, QStringList({"unsent 05"}));
}

QTEST_GUILESS_MAIN(TestSlowFarEnd)
#include "test_slow_far_end.moc"
