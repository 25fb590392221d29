// The simulator driven from the host's end of the pty with plain POSIX calls,
// so these tests check the bytes on the wire without trusting any of the
// program's own serial code.

#include "sim/answer_option.h"
#include "sim/simulator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

bool setSpeedByNumber(int fd, int bitsPerSecond);  // host_speed_termios2.cpp

Q_DECLARE_METATYPE(sim::Behaviour)
Q_DECLARE_METATYPE(sim::ChecksumSpan)

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;

// Waits for bytes that must come. Generous: a slow machine only waits longer.
constexpr int kMustCome = 3000;
// How long the line is watched for bytes that must not come. Longer than the
// device's 100 ms frame time-out, so a wrong NAK would show.
constexpr int kMustNotCome = 400;

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray a;
    for (int b : list)
        a.append(static_cast<char>(b));
    return a;
}

// STX, 0x00, password, command, data, ETX, XOR of all after STX.
QByteArray frame(int password, int command, const QByteArray &data = {})
{
    QByteArray f = bytes({0x02, 0x00, password, command}) + data + ETX;
    char sum = 0;
    for (qsizetype i = 1; i < f.size(); ++i)
        sum ^= f[i];
    return f + sum;
}

QByteArray toQt(const sim::Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}

sim::Bytes toSim(const QByteArray &a)
{
    return sim::Bytes(a.begin(), a.end());
}

// The program's end of the line.
class Host {
public:
    explicit Host(const std::string &path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios t{};
        if (m_fd < 0 || ::tcgetattr(m_fd, &t) != 0)
            return;
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B115200);
        m_ready = ::tcsetattr(m_fd, TCSANOW, &t) == 0;
    }
    ~Host()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    bool ready() const { return m_ready; }

    // A standard rate the plain termios way, unless asked to set it by
    // number; a rate with no B constant always goes by number.
    bool setSpeed(int bitsPerSecond, bool byNumber = false)
    {
        static const std::pair<int, speed_t> standard[] = {
            {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
            {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
        };
        if (!byNumber) {
            for (const auto &[rate, code] : standard) {
                if (rate != bitsPerSecond)
                    continue;
                termios t{};
                return ::tcgetattr(m_fd, &t) == 0 && ::cfsetspeed(&t, code) == 0
                    && ::tcsetattr(m_fd, TCSANOW, &t) == 0;
            }
        }
        return setSpeedByNumber(m_fd, bitsPerSecond);
    }

    bool write(const QByteArray &data)
    {
        return ::write(m_fd, data.constData(), static_cast<size_t>(data.size())) == data.size();
    }

    // Up to n bytes, waiting at most timeoutMs in all.
    QByteArray read(qsizetype n, int timeoutMs = kMustCome)
    {
        QByteArray got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[512];
            const ssize_t r = ::read(m_fd, buffer, std::min<size_t>(sizeof buffer, static_cast<size_t>(n - got.size())));
            if (r > 0)
                got.append(buffer, r);
        }
        return got;
    }

    // Whatever comes within ms: for checking that nothing does.
    QByteArray readFor(int ms = kMustNotCome) { return read(4096, ms); }

    // ENQ until ACK, as a host does; the device may still be finishing an
    // exchange it gave up on.
    bool enquire(int attempts = 3)
    {
        for (int i = 0; i < attempts; ++i) {
            if (!write(QByteArray(1, ENQ)))
                return false;
            if (read(1, 1000) == QByteArray(1, ACK))
                return true;
        }
        return false;
    }

private:
    int m_fd = -1;
    bool m_ready = false;
};

// One turn of the host: write these bytes (if any), then read back exactly
// the bytes expected (if any).
struct Step {
    QByteArray send;
    QByteArray expect;
};
using Script = QList<Step>;

void play(Host &host, const Script &script)
{
    for (qsizetype i = 0; i < script.size(); ++i) {
        const Step &step = script[i];
        if (!step.send.isEmpty())
            QVERIFY2(host.write(step.send), qPrintable(QString("step %1").arg(i)));
        QCOMPARE(host.read(step.expect.size()).toHex(' '), step.expect.toHex(' '));
    }
}

// A normal exchange from the request frame on, the answer coming as wire.
Script normalExchange(const QByteArray &request, const QByteArray &wire)
{
    const QByteArray ack(1, ACK);
    const QByteArray eot(1, EOT);
    return {{request, ack}, {eot, QByteArray(1, ENQ)}, {ack, wire}, {ack, eot}};
}

// The device is between exchanges with nothing more to send: the ACK to a
// fresh ENQ is the very next byte. Unlike watching the line for a while,
// this costs no time, and whatever the device had still queued, or a wait
// in which it would swallow the ENQ, shows at once.
void expectIdle(Host &host)
{
    QVERIFY(host.write(QByteArray(1, ENQ)));
    QCOMPARE(host.read(1).toHex(), QByteArray(1, ACK).toHex());
}

// The device's reply wait while the host deliberately does not reply: still
// far more than a host here takes to reply when it does, but half the
// default, which the tests would otherwise sit out.
constexpr std::chrono::milliseconds kShortReplyWait{250};

// An answer with both DLE and ETX in it, and an odd number of them, so that
// the two checksum spans differ: 55 10 03 00 10 10 10 10 on the wire.
const QByteArray kAnswer = QByteArray::fromHex("55 03 00 10 10");
constexpr int kAnswered = 0x45;  // the command given kAnswer
const QByteArray kAnswerOption = "45:5503001010";

struct Misbehaviour {
    const char *name;
    sim::Behaviour behaviour;
    const char *option;  // tarvelin-sim's, or empty for none
    Script script;       // from the request frame on, after the host's ENQ got its ACK
};

// What the host sees of one exchange for the command given kAnswer, under
// each behaviour that spoils it.
QList<Misbehaviour> misbehaviours()
{
    const QByteArray request = frame(0x1E, kAnswered);  // 02 00 1E 45 03 58
    const QByteArray ack(1, ACK);
    const QByteArray eot(1, EOT);
    const QByteArray enq(1, ENQ);
    // STX, escaped answer, ETX, XOR of the escaped answer and ETX.
    const QByteArray wire = QByteArray::fromHex("02 55 10 03 00 10 10 10 10 03 45");

    return {
        {"normal", sim::Behaviour::Normal, "", normalExchange(request, wire)},
        // Straight on to its ENQ, with neither its ACK nor a wait for EOT.
        {"no ACK to the frame", sim::Behaviour::NoAckToFrame, "--no-ack-to-frame",
         {{request, enq}, {ack, wire}, {ack, eot}}},
        {"silent after ENQ", sim::Behaviour::SilentAfterEnq, "--silent-after-enq",
         {{request, ack}, {eot, enq}, {ack, {}}}},
        {"no STX", sim::Behaviour::NoStx, "--no-stx",
         {{request, ack}, {eot, enq}, {ack, QByteArray::fromHex("55 10 03 00 10 10 10 10 03 45")},
          {ack, eot}}},
        // Cut between an escape DLE and the byte it escapes.
        {"cut off mid answer", sim::Behaviour::CutOffMidAnswer, "--cut-off",
         {{request, ack}, {eot, enq}, {ack, QByteArray::fromHex("02 55 10")}}},
        {"no ETX", sim::Behaviour::NoEtx, "--no-etx",
         {{request, ack}, {eot, enq},
          {ack, QByteArray::fromHex("02 55 10 03 00 10 10 10 10") + QByteArray(120, 0x20)}}},
        // 45 ^ FF; the host refuses it, and the device still ends its turn.
        {"wrong checksum", sim::Behaviour::WrongChecksum, "--wrong-checksum",
         {{request, ack}, {eot, enq}, {ack, QByteArray::fromHex("02 55 10 03 00 10 10 10 10 03 ba")},
          {QByteArray(1, NAK), eot}}},
        {"extra after EOT", sim::Behaviour::ExtraAfterEot, "--extra-after-eot",
         {{request, ack}, {eot, enq}, {ack, wire}, {ack, QByteArray::fromHex("04 15 33")}}},
    };
}

// Starts tarvelin-sim and returns the terminal path it prints, or an empty
// string if it printed none.
QString startProgram(QProcess &process, const QStringList &arguments)
{
    process.start(TARVELIN_SIM_PROGRAM, arguments);
    if (!process.waitForStarted())
        return {};
    QByteArray out;
    while (!out.contains('\n') && process.waitForReadyRead(kMustCome))
        out += process.readAllStandardOutput();
    return QString::fromLocal8Bit(out.left(out.indexOf('\n')));
}

}  // namespace

Q_DECLARE_METATYPE(Script)

class TestSimulator : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enquiry_data();
    void enquiry();
    void wrongSpeed_data();
    void wrongSpeed();
    void wrongSpeedByteDropsFrame();

    void exchange_data();
    void exchange();
    void exchangeWithoutHostReplies_data();
    void exchangeWithoutHostReplies();
    void etxInsideFrame_data();
    void etxInsideFrame();
    void badFrame_data();
    void badFrame();
    void frameNotAnswered_data();
    void frameNotAnswered();
    void silentAfterAck();
    void misbehaviour_data();
    void misbehaviour();
    void checksumSpan_data();
    void checksumSpan();
    void replyWaitIsHeld();

    void logAndSettings();
    void linkInto();
    void linkIntoRefuses_data();
    void linkIntoRefuses();
    void stopIsPrompt_data();
    void stopIsPrompt();

    void program_data();
    void program();
    void programVerbose();
    void programRejects_data();
    void programRejects();
    void programExchange_data();
    void programExchange();
    void programHelp_data();
    void programHelp();
    void parseCommandAnswer_data();
    void parseCommandAnswer();

private:
    // Runs the exchange that follows a good frame, checking each byte.
    void runExchange(const QByteArray &request, const QByteArray &expectedAnswer);

    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<Host> m_host;
};

void TestSimulator::init()
{
    m_sim = std::make_unique<sim::Simulator>();
    std::string error;
    QVERIFY2(m_sim->start(&error), error.c_str());
    QVERIFY(m_sim->running());
    m_host = std::make_unique<Host>(m_sim->slavePath());
    QVERIFY(m_host->ready());
}

void TestSimulator::cleanup()
{
    m_host.reset();
    m_sim.reset();
}

void TestSimulator::runExchange(const QByteArray &request, const QByteArray &expectedAnswer)
{
    QVERIFY(m_host->enquire());
    QVERIFY(m_host->write(request));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    QVERIFY(m_host->write(QByteArray(1, EOT)));
    QCOMPARE(m_host->read(1), QByteArray(1, ENQ));
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(expectedAnswer.size()).toHex(' '), expectedAnswer.toHex(' '));
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(1), QByteArray(1, EOT));
    expectIdle(*m_host);
}

void TestSimulator::enquiry_data()
{
    QTest::addColumn<sim::Behaviour>("behaviour");
    QTest::addColumn<int>("garbageByte");  // -1: left at its default
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("normal") << sim::Behaviour::Normal << -1 << QByteArray(1, ACK);
    QTest::newRow("busy") << sim::Behaviour::Busy << -1 << QByteArray(1, NAK);
    QTest::newRow("silent") << sim::Behaviour::Silent << -1 << QByteArray();
    QTest::newRow("silent after ack") << sim::Behaviour::SilentAfterAck << -1 << QByteArray(1, ACK);
    QTest::newRow("garbage, default byte") << sim::Behaviour::Garbage << -1 << bytes({0x33});
    QTest::newRow("garbage, chosen byte") << sim::Behaviour::Garbage << 0xA5 << bytes({0xA5});
}

void TestSimulator::enquiry()
{
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(int, garbageByte);
    QFETCH(QByteArray, reply);

    m_sim->setBehaviour(behaviour);
    if (garbageByte >= 0)
        m_sim->setGarbageByte(static_cast<std::uint8_t>(garbageByte));

    // Every ENQ gets its own reply, not just the first.
    for (int i = 1; i <= 2; ++i) {
        QVERIFY(m_host->write(QByteArray(1, ENQ)));
        if (reply.isEmpty())
            QCOMPARE(m_host->readFor(), QByteArray());
        else
            QCOMPARE(m_host->read(reply.size()).toHex(), reply.toHex());
        QTRY_COMPARE(m_sim->enquiriesSeen(), i);
    }
    QCOMPARE(m_host->readFor(), QByteArray());
    QCOMPARE(m_sim->bytesIgnored(), 0);
}

void TestSimulator::wrongSpeed_data()
{
    QTest::addColumn<int>("deviceSpeed");
    QTest::addColumn<int>("wrongSpeed");
    QTest::addColumn<bool>("byNumber");  // host sets both speeds as BOTHER

    QTest::newRow("115200, host at 9600") << 115200 << 9600 << false;
    QTest::newRow("9600, host at 115200") << 9600 << 115200 << false;
    QTest::newRow("2400, host at 4800") << 2400 << 4800 << false;
    QTest::newRow("57600, host at the pty's default 38400") << 57600 << 38400 << false;
    QTest::newRow("19200, host at 57600") << 19200 << 57600 << false;
    QTest::newRow("115200, host sets rates by number") << 115200 << 9600 << true;
    QTest::newRow("250000, host at 115200") << 250000 << 115200 << false;
    QTest::newRow("115200, host at 250000") << 115200 << 250000 << false;
    QTest::newRow("250000, host at 300000") << 250000 << 300000 << true;
}

void TestSimulator::wrongSpeed()
{
    QFETCH(int, deviceSpeed);
    QFETCH(int, wrongSpeed);
    QFETCH(bool, byNumber);

    m_sim->setSpeed(deviceSpeed);
    QCOMPARE(m_sim->speed(), deviceSpeed);

    QVERIFY(m_host->setSpeed(wrongSpeed, byNumber));
    QVERIFY(m_host->write(QByteArray(1, ENQ)));
    QCOMPARE(m_host->readFor(), QByteArray());
    QTRY_COMPARE(m_sim->bytesIgnored(), 1);
    QCOMPARE(m_sim->enquiriesSeen(), 0);

    QVERIFY(m_host->setSpeed(deviceSpeed, byNumber));
    QVERIFY(m_host->write(QByteArray(1, ENQ)));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    QCOMPARE(m_sim->enquiriesSeen(), 1);
    QCOMPARE(m_sim->bytesIgnored(), 1);
}

void TestSimulator::wrongSpeedByteDropsFrame()
{
    // Counts the bytes the device has taken at its speed, so the host knows
    // when it may change speed without racing the device's read.
    auto taken = std::make_shared<std::atomic<int>>(0);
    m_sim->setTrace([taken](bool outgoing, std::uint8_t, bool ignored) {
        if (!outgoing && !ignored)
            ++*taken;
    });

    const QByteArray request = frame(0x1E, 0x45);
    QVERIFY(m_host->write(request.left(3)));
    QTRY_COMPARE(taken->load(), 3);
    QVERIFY(m_host->setSpeed(9600));
    QVERIFY(m_host->write(bytes({0x45})));
    QTRY_COMPARE(m_sim->bytesIgnored(), 1);
    QVERIFY(m_host->setSpeed(115200));
    // Had the frame survived, these would complete it and get an ACK.
    QVERIFY(m_host->write(request.mid(3)));
    QCOMPARE(m_host->readFor(), QByteArray());
    QCOMPARE(m_sim->frames().size(), size_t(0));

    runExchange(request, bytes({0x02, 0x55, 0x00, 0x03, 0x56}));
    QCOMPARE(m_sim->frames().size(), size_t(1));
    QCOMPARE(m_sim->bytesIgnored(), 1);
}

void TestSimulator::exchange_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("hasAnswer");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("wire");  // STX .. checksum as sent

    // Escape DLEs count in the checksum: 10^10^10^03^00^41^10^10^03 = 51.
    QTest::newRow("answer with DLE and ETX")
        << 0x45 << QByteArray() << true << bytes({0x10, 0x03, 0x00, 0x41, 0x10})
        << bytes({0x02, 0x10, 0x10, 0x10, 0x03, 0x00, 0x41, 0x10, 0x10, 0x03, 0x51});
    QTest::newRow("no answer set: code 00")
        << 0x11 << QByteArray() << false << QByteArray()
        << bytes({0x02, 0x55, 0x00, 0x03, 0x56});
    QTest::newRow("answer set for another command only")
        << 0x46 << QByteArray() << false << QByteArray()
        << bytes({0x02, 0x55, 0x00, 0x03, 0x56});
    QTest::newRow("command with data, checksum equal to ETX")
        << 0x10 << bytes({0x1E, 0x00, 0x10}) << true << bytes({0x00})
        << bytes({0x02, 0x00, 0x03, 0x03});
    QTest::newRow("empty answer")
        << 0x4A << bytes({0x01}) << true << QByteArray()
        << bytes({0x02, 0x03, 0x03});
}

void TestSimulator::exchange()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(bool, hasAnswer);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, wire);

    m_sim->setAnswer(0x45, toSim(bytes({0x10, 0x03, 0x00, 0x41, 0x10})));
    if (hasAnswer)
        m_sim->setAnswer(static_cast<std::uint8_t>(command), toSim(answer));

    const QByteArray request = frame(0x1E, command, data);
    runExchange(request, wire);

    const auto frames = m_sim->frames();
    QCOMPARE(frames.size(), size_t(1));
    QCOMPARE(toQt(frames[0].bytes).toHex(' '), request.toHex(' '));
    QVERIFY(frames[0].checksumOk);
}

void TestSimulator::exchangeWithoutHostReplies_data()
{
    QTest::addColumn<bool>("sendEot");
    QTest::addColumn<bool>("ackEnq");
    QTest::addColumn<QByteArray>("replyToAnswer");  // empty: none

    QTest::newRow("no EOT: the device goes on") << false << true << QByteArray(1, ACK);
    QTest::newRow("answer not acknowledged: EOT anyway") << true << true << QByteArray();
    QTest::newRow("answer refused: EOT anyway") << true << true << QByteArray(1, NAK);
    QTest::newRow("device's ENQ not acknowledged: exchange given up")
        << true << false << QByteArray();
}

void TestSimulator::exchangeWithoutHostReplies()
{
    QFETCH(bool, sendEot);
    QFETCH(bool, ackEnq);
    QFETCH(QByteArray, replyToAnswer);

    const QByteArray wire = bytes({0x02, 0x55, 0x00, 0x03, 0x56});
    m_sim->setReplyWait(kShortReplyWait);
    QVERIFY(m_host->enquire());
    QVERIFY(m_host->write(frame(0x1E, 0x45)));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    if (sendEot)
        QVERIFY(m_host->write(QByteArray(1, EOT)));
    QCOMPARE(m_host->read(1), QByteArray(1, ENQ));
    if (!ackEnq) {
        // No answer comes to a host that did not say it is listening, not
        // even once the device has given up waiting.
        QCOMPARE(m_host->readFor(2 * static_cast<int>(kShortReplyWait.count())), QByteArray());
    } else {
        QVERIFY(m_host->write(QByteArray(1, ACK)));
        QCOMPARE(m_host->read(wire.size()).toHex(' '), wire.toHex(' '));
        if (!replyToAnswer.isEmpty())
            QVERIFY(m_host->write(replyToAnswer));
        QCOMPARE(m_host->read(1), QByteArray(1, EOT));
        QCOMPARE(m_host->readFor(), QByteArray());
    }

    // Either way the device is ready for the next command.
    QVERIFY(m_host->enquire());
    QCOMPARE(m_sim->frames().size(), size_t(1));
}

void TestSimulator::etxInsideFrame_data()
{
    QTest::addColumn<int>("password");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("password ETX") << 0x03 << 0x45 << QByteArray();
    // ETX at position 3 followed by the XOR so far (00^03): not yet an end.
    QTest::newRow("password ETX, command ETX") << 0x03 << 0x03 << QByteArray();
    QTest::newRow("command ETX") << 0x1E << 0x03 << QByteArray();
    QTest::newRow("data ETX") << 0x1E << 0x45 << bytes({0x03, 0x01});
    QTest::newRow("data ETX ETX") << 0x03 << 0x45 << bytes({0x03, 0x03, 0x03});
    // 00^45^45^03 = 03: the frame ends ETX ETX.
    QTest::newRow("checksum ETX") << 0x45 << 0x45 << QByteArray();
}

void TestSimulator::etxInsideFrame()
{
    QFETCH(int, password);
    QFETCH(int, command);
    QFETCH(QByteArray, data);

    // An answer of its own shows that the right byte was taken as command.
    m_sim->setAnswer(static_cast<std::uint8_t>(command), {0xAB});
    const QByteArray request = frame(password, command, data);
    runExchange(request, bytes({0x02, 0xAB, 0x03, 0xA8}));

    const auto frames = m_sim->frames();
    QCOMPARE(frames.size(), size_t(1));
    QCOMPARE(toQt(frames[0].bytes).toHex(' '), request.toHex(' '));
    QVERIFY(frames[0].checksumOk);
}

void TestSimulator::badFrame_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("logged");

    const QByteArray good = frame(0x1E, 0x45);
    QByteArray wrongSum = good;
    wrongSum[wrongSum.size() - 1] = static_cast<char>(wrongSum.back() ^ 0x01);
    QTest::newRow("wrong checksum") << wrongSum << wrongSum;
    QTest::newRow("no checksum") << good.chopped(1) << good.chopped(1);
    QTest::newRow("no ETX") << good.left(4) << good.left(4);
    QTest::newRow("STX alone") << QByteArray(1, STX) << QByteArray(1, STX);
    // Not ended within 300 bytes: refused at the 301st, the rest is noise.
    const QByteArray tooLong = QByteArray(1, STX) + QByteArray(310, 0x20);
    QTest::newRow("too long") << tooLong << tooLong.left(301);
}

void TestSimulator::badFrame()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, logged);

    QVERIFY(m_host->enquire());
    QVERIFY(m_host->write(sent));
    QCOMPARE(m_host->read(1), QByteArray(1, NAK));
    QCOMPARE(m_host->readFor(), QByteArray());

    const auto frames = m_sim->frames();
    QCOMPARE(frames.size(), size_t(1));
    QCOMPARE(toQt(frames[0].bytes).toHex(' '), logged.toHex(' '));
    QVERIFY(!frames[0].checksumOk);

    // The host's retry goes through.
    runExchange(frame(0x1E, 0x45), bytes({0x02, 0x55, 0x00, 0x03, 0x56}));
    QCOMPARE(m_sim->frames().size(), size_t(2));
}

void TestSimulator::frameNotAnswered_data()
{
    QTest::addColumn<sim::Behaviour>("behaviour");
    QTest::addColumn<bool>("good");

    for (const auto &[name, behaviour] :
         {std::pair{"busy", sim::Behaviour::Busy}, std::pair{"silent", sim::Behaviour::Silent},
          std::pair{"silent after ack", sim::Behaviour::SilentAfterAck}}) {
        QTest::addRow("%s, good frame", name) << behaviour << true;
        QTest::addRow("%s, bad frame", name) << behaviour << false;
    }
}

void TestSimulator::frameNotAnswered()
{
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(bool, good);

    m_sim->setBehaviour(behaviour);
    QByteArray request = frame(0x1E, 0x45);
    if (!good)
        request[request.size() - 1] = static_cast<char>(request.back() ^ 0x01);
    QVERIFY(m_host->write(request));
    // Neither ACK nor NAK, nor the exchange that would follow.
    QCOMPARE(m_host->readFor(), QByteArray());
    QTRY_COMPARE(m_sim->frames().size(), size_t(1));
    QCOMPARE(m_sim->frames()[0].checksumOk, good);
    QCOMPARE(toQt(m_sim->frames()[0].bytes).toHex(' '), request.toHex(' '));
}

void TestSimulator::silentAfterAck()
{
    m_sim->setBehaviour(sim::Behaviour::SilentAfterAck);
    QVERIFY(m_host->write(QByteArray(1, ENQ)));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    const QByteArray request = frame(0x1E, 0x45);
    QVERIFY(m_host->write(request));
    QCOMPARE(m_host->readFor(), QByteArray());
    // Even an EOT from a host that assumed its ACK was lost starts nothing.
    QVERIFY(m_host->write(QByteArray(1, EOT)));
    QCOMPARE(m_host->readFor(), QByteArray());

    QTRY_COMPARE(m_sim->frames().size(), size_t(1));
    QVERIFY(m_sim->frames()[0].checksumOk);
    QCOMPARE(toQt(m_sim->frames()[0].bytes).toHex(' '), request.toHex(' '));

    // Back to normal, the same device answers the retry.
    m_sim->setBehaviour(sim::Behaviour::Normal);
    runExchange(request, bytes({0x02, 0x55, 0x00, 0x03, 0x56}));
}

void TestSimulator::misbehaviour_data()
{
    QTest::addColumn<sim::Behaviour>("behaviour");
    QTest::addColumn<Script>("script");

    for (const Misbehaviour &m : misbehaviours())
        QTest::newRow(m.name) << m.behaviour << m.script;
}

void TestSimulator::misbehaviour()
{
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(Script, script);

    m_sim->setBehaviour(behaviour);
    m_sim->setAnswer(kAnswered, toSim(kAnswer));
    // Far beyond what the host waits for any byte: a device that waited for
    // a reply the host does not give would fail the script, not just be slow.
    m_sim->setReplyWait(std::chrono::minutes(1));

    QVERIFY(m_host->enquire(1));
    play(*m_host, script);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_host->readFor(), QByteArray());

    // Between exchanges it is a normal device: a bad frame gets NAK and an
    // ENQ its ACK.
    QByteArray bad = frame(0x1E, kAnswered);
    bad[bad.size() - 1] = static_cast<char>(bad.back() ^ 0x01);
    QVERIFY(m_host->write(bad));
    QCOMPARE(m_host->read(1), QByteArray(1, NAK));
    expectIdle(*m_host);

    const auto frames = m_sim->frames();
    QCOMPARE(frames.size(), size_t(2));
    QCOMPARE(toQt(frames[0].bytes).toHex(' '), frame(0x1E, kAnswered).toHex(' '));
    QVERIFY(frames[0].checksumOk);
    QVERIFY(!frames[1].checksumOk);
}

void TestSimulator::checksumSpan_data()
{
    QTest::addColumn<QList<sim::ChecksumSpan>>("spans");  // set in this order
    QTest::addColumn<sim::Behaviour>("behaviour");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("wire");

    const auto asSent = sim::ChecksumSpan::AsSent;
    const auto unescaped = sim::ChecksumSpan::Unescaped;
    // 55 10 03 00 10 10 10 10 03: three escape DLEs, so leaving them out
    // changes the XOR by 10, from 45 to 55.
    const QByteArray escaped = QByteArray::fromHex("02 55 10 03 00 10 10 10 10 03");

    QTest::newRow("as sent by default")
        << QList<sim::ChecksumSpan>{} << sim::Behaviour::Normal << kAnswer << escaped + bytes({0x45});
    QTest::newRow("unescaped")
        << QList{unescaped} << sim::Behaviour::Normal << kAnswer << escaped + bytes({0x55});
    QTest::newRow("as sent again after unescaped")
        << QList{unescaped, asSent} << sim::Behaviour::Normal << kAnswer << escaped + bytes({0x45});
    QTest::newRow("unescaped, nothing escaped")
        << QList{unescaped} << sim::Behaviour::Normal << bytes({0x55, 0x00})
        << bytes({0x02, 0x55, 0x00, 0x03, 0x56});
    // The wrong checksum is the right one for the span, inverted.
    QTest::newRow("unescaped, wrong checksum")
        << QList{unescaped} << sim::Behaviour::WrongChecksum << kAnswer << escaped + bytes({0xAA});
}

void TestSimulator::checksumSpan()
{
    QFETCH(QList<sim::ChecksumSpan>, spans);
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, wire);

    for (sim::ChecksumSpan span : spans)
        m_sim->setChecksumSpan(span);
    m_sim->setBehaviour(behaviour);
    m_sim->setAnswer(kAnswered, toSim(answer));
    QVERIFY(m_host->enquire(1));
    play(*m_host, normalExchange(frame(0x1E, kAnswered), wire));
    if (QTest::currentTestFailed())
        return;
    expectIdle(*m_host);
}

void TestSimulator::replyWaitIsHeld()
{
    // Long enough that the default 500 ms would show as an early ENQ.
    constexpr int kWatch = 1000;
    m_sim->setReplyWait(std::chrono::minutes(1));

    QVERIFY(m_host->enquire());
    QVERIFY(m_host->write(frame(0x1E, 0x45)));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    // Waiting for the host's EOT, the device says nothing...
    QCOMPARE(m_host->readFor(kWatch), QByteArray());
    // ...and goes on as soon as it comes.
    QVERIFY(m_host->write(QByteArray(1, EOT)));
    QCOMPARE(m_host->read(1), QByteArray(1, ENQ));
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(5).toHex(' '), bytes({0x02, 0x55, 0x00, 0x03, 0x56}).toHex(' '));
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(1), QByteArray(1, EOT));
}

void TestSimulator::logAndSettings()
{
    QCOMPARE(m_sim->speed(), 115200);
    QCOMPARE(sim::Simulator(9600).speed(), 9600);

    QCOMPARE(m_sim->enquiriesSeen(), 0);
    QCOMPARE(m_sim->bytesIgnored(), 0);
    QVERIFY(m_sim->frames().empty());

    QVERIFY(m_host->setSpeed(9600));
    QVERIFY(m_host->write(bytes({0x05, 0x05})));
    QTRY_COMPARE(m_sim->bytesIgnored(), 2);
    QVERIFY(m_host->setSpeed(115200));
    runExchange(frame(0x1E, 0x45), bytes({0x02, 0x55, 0x00, 0x03, 0x56}));
    QCOMPARE(m_sim->enquiriesSeen(), 2);  // the exchange's and the idle check's
    QCOMPARE(m_sim->frames().size(), size_t(1));

    m_sim->clearLog();
    QCOMPARE(m_sim->enquiriesSeen(), 0);
    QCOMPARE(m_sim->bytesIgnored(), 0);
    QVERIFY(m_sim->frames().empty());

    // Counting goes on after a clear.
    QVERIFY(m_host->enquire());
    QCOMPARE(m_sim->enquiriesSeen(), 1);
}

void TestSimulator::linkInto()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("COM1");
    // A link left by an earlier run is replaced.
    QVERIFY(QFile::link(dir.filePath("gone"), link));

    {
        sim::Simulator device;
        QVERIFY(device.start());
        std::string error;
        QVERIFY2(device.linkInto(dir.path().toStdString(), "COM1", &error), error.c_str());
        QCOMPARE(QFileInfo(link).symLinkTarget(), QString::fromStdString(device.slavePath()));

        Host host(QFileInfo(link).canonicalFilePath().toStdString());
        QVERIFY(host.ready());
        QVERIFY(host.enquire(1));
    }
    // Removed with the device.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
}

void TestSimulator::linkIntoRefuses_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("subdir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fileInTheWay");

    QTest::newRow("not started") << false << "" << "COM1" << false;
    QTest::newRow("no such directory") << true << "missing" << "COM1" << false;
    QTest::newRow("name with a slash") << true << "" << "a/COM1" << false;
    QTest::newRow("empty name") << true << "" << "" << false;
    QTest::newRow("a real file in the way") << true << "" << "COM1" << true;
}

void TestSimulator::linkIntoRefuses()
{
    QFETCH(bool, started);
    QFETCH(QString, subdir);
    QFETCH(QString, name);
    QFETCH(bool, fileInTheWay);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = subdir.isEmpty() ? dir.path() : dir.filePath(subdir);
    if (fileInTheWay) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }

    sim::Simulator device;
    if (started)
        QVERIFY(device.start());
    std::string error;
    QVERIFY(!device.linkInto(target.toStdString(), name.toStdString(), &error));
    QVERIFY(!error.empty());

    if (fileInTheWay) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }
}

void TestSimulator::stopIsPrompt_data()
{
    QTest::addColumn<QByteArray>("before");  // what the host sends first
    QTest::addColumn<QByteArray>("reply");   // and gets back

    QTest::newRow("idle") << QByteArray() << QByteArray();
    QTest::newRow("in a frame") << bytes({0x02, 0x00}) << QByteArray();
    // Stopped while waiting for the host's EOT.
    QTest::newRow("in an exchange") << frame(0x1E, 0x45) << QByteArray(1, ACK);
}

void TestSimulator::stopIsPrompt()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, reply);

    if (!before.isEmpty()) {
        QVERIFY(m_host->write(before));
        QCOMPARE(m_host->read(reply.size(), reply.isEmpty() ? 200 : kMustCome), reply);
    }
    const std::string path = m_sim->slavePath();

    // Without a way to wake it, the thread would block for good while the
    // host is quiet; the bound is only there to fail instead of hanging.
    auto stopped = std::async(std::launch::async, [this] { m_sim->stop(); });
    if (stopped.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        qFatal("stop() did not return while the host was quiet");  // cannot clean up a hung stop()
    QVERIFY(!m_sim->running());

    // A stopped device says nothing.
    QVERIFY(m_host->write(QByteArray(1, ENQ)));
    QCOMPARE(m_host->readFor(), QByteArray());

    // Started again on the same line, it has not heard what came while off.
    const int seen = m_sim->enquiriesSeen();
    QVERIFY(m_sim->start());
    QVERIFY(m_sim->running());
    QCOMPARE(m_sim->slavePath(), path);
    QVERIFY(m_host->write(QByteArray(1, ENQ)));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    QCOMPARE(m_host->readFor(), QByteArray());
    QCOMPARE(m_sim->enquiriesSeen(), seen + 1);
}

void TestSimulator::program_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("hostSpeed");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("defaults") << QStringList() << 115200 << QByteArray(1, ACK);
    QTest::newRow("speed") << QStringList{"--speed", "9600"} << 9600 << QByteArray(1, ACK);
    QTest::newRow("busy") << QStringList{"--busy"} << 115200 << QByteArray(1, NAK);
    QTest::newRow("garbage") << QStringList{"--garbage", "0x7e"} << 115200 << bytes({0x7E});
    QTest::newRow("garbage without 0x") << QStringList{"--garbage", "A5"} << 115200 << bytes({0xA5});
    QTest::newRow("silent after ack") << QStringList{"--silent-after-ack"} << 115200 << QByteArray(1, ACK);
    QTest::newRow("silent") << QStringList{"--silent"} << 115200 << QByteArray();
}

void TestSimulator::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, hostSpeed);
    QFETCH(QByteArray, reply);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess process;
    process.start(TARVELIN_SIM_PROGRAM, arguments + QStringList{"--dir", dir.path(), "--name", "COM3"});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    QByteArray out;
    while (out.count('\n') < 2 && process.waitForReadyRead(kMustCome))
        out += process.readAllStandardOutput();
    const QList<QByteArray> lines = out.split('\n');
    QVERIFY2(lines.size() >= 2, out.constData());
    const QString slave = QString::fromLocal8Bit(lines[0]);
    const QString link = dir.filePath("COM3");
    QCOMPARE(QString::fromLocal8Bit(lines[1]), link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), slave);

    {
        Host host(slave.toStdString());
        QVERIFY(host.ready());
        QVERIFY(host.setSpeed(hostSpeed));
        QVERIFY(host.write(QByteArray(1, ENQ)));
        if (reply.isEmpty())
            QCOMPARE(host.readFor(), QByteArray());
        else
            QCOMPARE(host.read(reply.size()).toHex(), reply.toHex());
    }

    process.terminate();
    QVERIFY(process.waitForFinished(kMustCome));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestSimulator::programVerbose()
{
    QProcess process;
    process.start(TARVELIN_SIM_PROGRAM, {"--verbose"});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QByteArray out;
    while (!out.contains('\n') && process.waitForReadyRead(kMustCome))
        out += process.readAllStandardOutput();
    const QByteArray slave = out.left(out.indexOf('\n'));
    QVERIFY2(!slave.isEmpty(), out.constData());

    QByteArray log;
    {
        Host host(slave.toStdString());
        QVERIFY(host.ready());
        QVERIFY(host.setSpeed(9600));
        QVERIFY(host.write(QByteArray(1, ENQ)));
        // Only once the device has dropped it may the host change speed.
        QTRY_VERIFY_WITH_TIMEOUT((log += process.readAllStandardError()).contains("dropped"), kMustCome);
        QCOMPARE(host.readFor(), QByteArray());
        QVERIFY(host.setSpeed(115200));
        QVERIFY(host.enquire(1));
    }

    // SIGINT, as from the terminal.
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(kMustCome));
    QCOMPARE(process.exitCode(), 0);
    log += process.readAllStandardError();
    QVERIFY2(log.contains("< 05 (wrong speed, dropped)\n< 05\n> 06\n"), log.constData());
}

void TestSimulator::programRejects_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("two behaviours") << QStringList{"--busy", "--silent"};
    QTest::newRow("dir without name") << QStringList{"--dir", "/tmp"};
    QTest::newRow("name without dir") << QStringList{"--name", "COM1"};
    QTest::newRow("speed not a number") << QStringList{"--speed", "fast"};
    QTest::newRow("speed zero") << QStringList{"--speed", "0"};
    QTest::newRow("garbage too big") << QStringList{"--garbage", "100"};
    QTest::newRow("unknown option") << QStringList{"--loud"};
    QTest::newRow("stray argument") << QStringList{"COM1"};
    QTest::newRow("two of the exchange behaviours") << QStringList{"--no-stx", "--cut-off"};
    QTest::newRow("an ENQ behaviour and an exchange one")
        << QStringList{"--busy", "--wrong-checksum"};
    QTest::newRow("garbage and an exchange behaviour")
        << QStringList{"--extra-after-eot", "--garbage", "33"};
    QTest::newRow("answer without its text") << QStringList{"--answer"};
    QTest::newRow("answer not CMD:HEX") << QStringList{"--answer", "455500"};
    QTest::newRow("answer with an odd digit") << QStringList{"--answer", "45:550"};
    QTest::newRow("bad answer after a good one")
        << QStringList{"--answer", "45:5500", "--answer", "3F:zz"};
    QTest::newRow("checksum option with a value") << QStringList{"--checksum-unescaped=yes"};
}

void TestSimulator::programRejects()
{
    QFETCH(QStringList, arguments);

    QProcess process;
    process.start(TARVELIN_SIM_PROGRAM, arguments);
    QVERIFY(process.waitForFinished(kMustCome));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(!process.readAllStandardError().isEmpty());
}

void TestSimulator::programExchange_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Script>("script");

    for (const Misbehaviour &m : misbehaviours()) {
        QStringList arguments{"--answer", kAnswerOption};
        if (*m.option)
            arguments << m.option;
        QTest::newRow(m.name) << arguments << m.script;
    }

    QTest::newRow("checksum unescaped")
        << QStringList{"--checksum-unescaped", "--answer", kAnswerOption}
        << normalExchange(frame(0x1E, kAnswered),
                          QByteArray::fromHex("02 55 10 03 00 10 10 10 10 03 55"));
    // Each command its own answer, the last given for it; others get 5500.
    const Step enquiry{QByteArray(1, ENQ), QByteArray(1, ACK)};
    QTest::newRow("answers for several commands")
        << QStringList{"--answer", "45:01", "--answer", "3F:55001003", "--answer", "45:5500"}
        << normalExchange(frame(0x1E, 0x3F), QByteArray::fromHex("02 55 00 10 10 10 03 03 45"))
               + Script{enquiry}
               + normalExchange(frame(0x1E, 0x45), QByteArray::fromHex("02 55 00 03 56"))
               + Script{enquiry}
               + normalExchange(frame(0x1E, 0x11), QByteArray::fromHex("02 55 00 03 56"));
}

void TestSimulator::programExchange()
{
    QFETCH(QStringList, arguments);
    QFETCH(Script, script);

    QProcess process;
    const QString slave = startProgram(process, arguments);
    QVERIFY2(!slave.isEmpty(), qPrintable(process.readAllStandardError()));
    {
        Host host(slave.toStdString());
        QVERIFY(host.ready());
        QVERIFY(host.enquire(1));
        play(host, script);
        if (QTest::currentTestFailed())
            return;
        expectIdle(host);
    }
    process.terminate();
    QVERIFY(process.waitForFinished(kMustCome));
    QCOMPARE(process.exitCode(), 0);
}

void TestSimulator::programHelp_data()
{
    QTest::addColumn<QString>("option");

    for (const char *option :
         {"--speed", "--dir", "--name", "--answer", "--checksum-unescaped", "--verbose", "--help",
          "--busy", "--silent", "--silent-after-ack", "--garbage", "--no-ack-to-frame",
          "--silent-after-enq", "--no-stx", "--cut-off", "--no-etx", "--wrong-checksum",
          "--extra-after-eot"})
        QTest::newRow(option) << QString(option);
}

void TestSimulator::programHelp()
{
    QFETCH(QString, option);

    QProcess process;
    process.start(TARVELIN_SIM_PROGRAM, {"--help"});
    QVERIFY(process.waitForFinished(kMustCome));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Listed as an option of its own, at the start of a line of the list.
    QVERIFY2(QRegularExpression("^  " + QRegularExpression::escape(option) + "( |$)",
                                QRegularExpression::MultilineOption)
                 .match(help)
                 .hasMatch(),
             qPrintable(help));
}

void TestSimulator::parseCommandAnswer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("code only") << "45:5500" << true << 0x45 << bytes({0x55, 0x00});
    QTest::newRow("with DLE and ETX") << "3F:55001003" << true << 0x3F << bytes({0x55, 0x00, 0x10, 0x03});
    QTest::newRow("either case") << "aB:c0fF" << true << 0xAB << bytes({0xC0, 0xFF});
    QTest::newRow("empty answer") << "4A:" << true << 0x4A << QByteArray();
    QTest::newRow("command 00") << "00:00" << true << 0x00 << bytes({0x00});

    const QStringList bad{
        "", ":", "45", "4555", "4:55", "045:55", "4555:00", ":5500", "45:5", "45:550", "45:5G",
        "G5:55", "45:55 00", " 45:55", "45:55 ", "0x45:55", "45:0x55", "45:55:00", "-1:55",
        "45:+5", "45;55"};
    for (const QString &text : bad)
        QTest::addRow("bad: \"%s\"", qPrintable(text)) << text << false << 0 << QByteArray();
}

void TestSimulator::parseCommandAnswer()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, command);
    QFETCH(QByteArray, answer);

    std::string error;
    const auto parsed = sim::parseCommandAnswer(text.toStdString(), &error);
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QCOMPARE(int(parsed->command), command);
        QCOMPARE(toQt(parsed->answer).toHex(' '), answer.toHex(' '));
        QVERIFY(error.empty());
    } else {
        // The message names what was wrong, for the command line.
        QVERIFY2(error.find('"' + text.toStdString() + '"') != std::string::npos, error.c_str());
    }
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "test_simulator.moc"
