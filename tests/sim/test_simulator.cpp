// The simulator driven from the host's end of the pty with plain POSIX calls,
// so these tests check the bytes on the wire without trusting any of the
// program's own serial code.

#include "sim/answer_option.h"
#include "sim/line_pace.h"
#include "sim/simulator.h"
#include "sim/state_option.h"
#include "tests/support/fixed_device_clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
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
constexpr char DLE = 0x10;
constexpr char NAK = 0x15;

// Waits for bytes that must come. Generous: a slow machine only waits longer.
constexpr int kMustCome = 3000;
// How long the line is watched for bytes that must not come. Longer than the
// device's 100 ms frame time-out, so a wrong NAK would show.
constexpr int kMustNotCome = 400;

// The device's password unless set: frames with any other get code 8C.
constexpr int kPassword = 0x30;

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray a;
    for (int b : list)
        a.append(static_cast<char>(b));
    return a;
}

// The default state code answer, 55 01 00, on the wire: mode 01.
const QByteArray kStateCodeWire = QByteArray::fromHex("02 55 01 00 03 57");
// What a command without an answer of its own gets: code 00.
const QByteArray kPlainWire = QByteArray::fromHex("02 55 00 03 56");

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

QStringList toQt(const std::vector<std::string> &lines)
{
    QStringList list;
    for (const std::string &line : lines)
        list << QString::fromStdString(line);
    return list;
}

// Text in the device's code page 866: ASCII and the Russian letters, all
// the tests need. Anything else comes out as 0xFF, which no test expects.
QByteArray cp866(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            out += char(u);
        else if (u >= u'А' && u <= u'п')
            out += char(0x80 + (u - u'А'));
        else if (u >= u'р' && u <= u'я')
            out += char(0xE0 + (u - u'р'));
        else
            out += char(0xFF);
    }
    return out;
}

// 0x09 before every character but a space: double width, as the program
// sends it.
QByteArray wide(const QByteArray &text)
{
    QByteArray out;
    for (const char c : text) {
        if (c != ' ')
            out += '\x09';
        out += c;
    }
    return out;
}

// An answer as the device sends it: escaped, checksum over the bytes sent.
QByteArray wireFor(const QByteArray &answer)
{
    QByteArray wire(1, STX);
    char sum = ETX;
    for (const char b : answer) {
        if (b == DLE || b == ETX) {
            wire += DLE;
            sum ^= DLE;
        }
        wire += b;
        sum ^= b;
    }
    return wire + ETX + sum;
}

// The answer in a wire, STX .. checksum: what lies between STX and ETX,
// without the escape DLEs.
QByteArray unescape(const QByteArray &wire)
{
    QByteArray answer;
    for (qsizetype i = 1; i < wire.size() && wire[i] != ETX; ++i) {
        if (wire[i] == DLE && i + 1 < wire.size())
            ++i;
        answer += wire[i];
    }
    return answer;
}

// Sets the device up as tarvelin-sim does for the same options, so that one
// table checks both. False on an option this does not know or a bad value.
bool applyOptions(sim::Simulator &device, const QStringList &options)
{
    if (options.size() % 2 != 0)
        return false;
    for (qsizetype i = 0; i < options.size(); i += 2) {
        const QString &name = options[i];
        const std::string value = options[i + 1].toStdString();
        bool isHex = false;
        const uint hex = options[i + 1].toUInt(&isHex, 16);
        const bool isByte = isHex && hex <= 0xFF;
        const auto byte = static_cast<std::uint8_t>(hex);
        bool ok = true;
        if (name == "--mode" && isByte) {
            device.setMode(byte);
        } else if (name == "--model" && isByte) {
            device.setModelCode(byte);
        } else if (name == "--password" && isByte) {
            device.setPassword(byte);
        } else if (name == "--cut-mode" && isByte) {
            device.setCutMode(byte);
        } else if (name == "--cut-delay") {
            ok = device.setCutDelay(options[i + 1].toInt(&ok)) && ok;
        } else if (name == "--shifts") {
            ok = device.setShiftCount(options[i + 1].toInt(&ok)) && ok;
        } else if (name == "--serial") {
            ok = device.setSerialNumber(value);
        } else if (name == "--date") {
            const auto date = sim::parseDate(value);
            ok = date && device.setDate(date->day, date->month, date->year);
        } else if (name == "--time") {
            const auto time = sim::parseTime(value);
            ok = time && device.setTime(time->hour, time->minute);
        } else if (name == "--answer") {
            const auto answer = sim::parseCommandAnswer(value);
            if (answer)
                device.setAnswer(answer->command, answer->answer);
            ok = answer.has_value();
        } else {
            ok = false;
        }
        if (!ok)
            return false;
    }
    return true;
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

    // Whether the line drops within ms: the device closed its end of the
    // pty, so reading gives end of file or EIO rather than waiting.
    bool hungUp(int ms = kMustCome)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        char c = 0;
        const ssize_t r = ::read(m_fd, &c, 1);
        return r == 0 || (r < 0 && errno == EIO);
    }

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

// A request and the answer it must get, between STX and ETX, unescaped.
struct Sent {
    QByteArray request;
    QByteArray answer;
};
using Sents = QList<Sent>;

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
    const QByteArray request = frame(kPassword, kAnswered);  // 02 00 30 45 03 76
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

struct StateRow {
    const char *name;
    QStringList options;  // tarvelin-sim's; applyOptions() for the library
    int password;         // the request frame's
    int command;
    QByteArray answer;  // between STX and ETX, unescaped
    QByteArray wire;    // STX .. checksum as sent
};

// Commands the device answers from its state, and the wrong password.
QList<StateRow> stateRows()
{
    // 10 March, 10:03: the day, month, hour and minute are DLE and ETX.
    const QStringList march{"--date", "10.03.26", "--time", "10:03"};
    const QByteArray marchState = QByteArray::fromHex(
        "55 00 00 26 03 10 10 03 00 00"   // 4-9: 26.03.10 10:03:00
        "00 12 34 56 1b 03 00 01 00 01"   // 11-14: serial, 15: model, 18: mode
        "00 42 00 00 00 00 00 00 00 00"); // 21-22: shift count
    const QByteArray wrongPassword = QByteArray::fromHex("55 8c");
    const QByteArray wrongPasswordWire = QByteArray::fromHex("02 55 8c 03 da");

    return {
        {"device state, 10 March 10:03", march, kPassword, 0x3F, marchState,
         QByteArray::fromHex("02 55 00 00 26 10 03 10 10 10 10 10 03 00 00"
                             "00 12 34 56 1b 10 03 00 01 00 01 00 42 00 00"
                             "00 00 00 00 00 00 03 4a")},
        {"device state, all set",
         {"--date", "29.02.24", "--time", "23:59", "--serial", "98765432", "--model", "10",
          "--mode", "03", "--shifts", "9999"},
         kPassword, 0x3F,
         QByteArray::fromHex("55 00 00 24 02 29 23 59 00 00 98 76 54 32 10 03 00 03 00 01"
                             "99 99 00 00 00 00 00 00 00 00"),
         QByteArray::fromHex("02 55 00 00 24 02 29 23 59 00 00 98 76 54 32 10 10 10 03 00"
                             "10 03 00 01 99 99 00 00 00 00 00 00 00 00 03 aa")},
        {"device state, shift count 0", march + QStringList{"--shifts", "0"}, kPassword, 0x3F,
         QByteArray(marchState).replace(21, 1, QByteArray(1, 0x00)),
         QByteArray::fromHex("02 55 00 00 26 10 03 10 10 10 10 10 03 00 00"
                             "00 12 34 56 1b 10 03 00 01 00 01 00 00 00 00"
                             "00 00 00 00 00 00 03 08")},
        {"state code, default mode", {}, kPassword, 0x45, QByteArray::fromHex("55 01 00"),
         kStateCodeWire},
        {"state code, mode set", {"--mode", "0C"}, kPassword, 0x45, QByteArray::fromHex("55 0c 00"),
         QByteArray::fromHex("02 55 0c 00 03 5a")},
        {"state code, mode DLE", {"--mode", "10"}, kPassword, 0x45, QByteArray::fromHex("55 10 00"),
         QByteArray::fromHex("02 55 10 10 00 03 56")},
        {"wrong password, state code", {}, 0x31, 0x45, wrongPassword, wrongPasswordWire},
        {"wrong password, device state", march, 0x1E, 0x3F, wrongPassword, wrongPasswordWire},
        {"wrong password, other command", {}, 0x00, 0x11, wrongPassword, wrongPasswordWire},
        {"password set", {"--password", "1E", "--mode", "03"}, 0x1E, 0x45,
         QByteArray::fromHex("55 03 00"), QByteArray::fromHex("02 55 10 03 00 03 45")},
        {"password set, the default one wrong", {"--password", "1E"}, kPassword, 0x45,
         wrongPassword, wrongPasswordWire},
        // The frame's end must still be found after an ETX password.
        {"password ETX", {"--password", "03"}, 0x03, 0x11, QByteArray::fromHex("55 00"), kPlainWire},
        {"answer set: the state not asked", {"--answer", "45:5507"}, kPassword, 0x45,
         QByteArray::fromHex("55 07"), QByteArray::fromHex("02 55 07 03 51")},
        {"answer set: the password not checked", {"--answer", "3F:5500"}, 0x31, 0x3F,
         QByteArray::fromHex("55 00"), kPlainWire},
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
Q_DECLARE_METATYPE(Sents)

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
    void recoversAfterSomeEnquiries();
    void misbehaviour_data();
    void misbehaviour();
    void checksumSpan_data();
    void checksumSpan();
    void replyWaitIsHeld();
    void slowAnswers_data();
    void slowAnswers();

    void stateAnswer_data();
    void stateAnswer();
    void deviceStateDefaults();
    void stateSettersRefuse();
    void cutDelay_data();
    void cutDelay();
    void tape_data();
    void tape();
    void tapePath();
    void wireTime_data();
    void wireTime();
    void linePaceKeepsToItsSchedule();
    void turnAroundsAsTheDeviceSeesThem();
    void hangUp();
    void keepsOnlyTheLastFrames();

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
    void programTape();
    void programTapeNotOpened();
    void programHangUp();
    void programHelp_data();
    void programHelp();
    void parseCommandAnswer_data();
    void parseCommandAnswer();
    void parseDateTime_data();
    void parseDateTime();

private:
    // Runs the exchange that follows a good frame, checking each byte.
    void runExchange(const QByteArray &request, const QByteArray &expectedAnswer);
    // The same, for an answer not known in advance: returns it between STX
    // and ETX, unescaped, once its checksum is checked.
    void askAnswer(const QByteArray &request, QByteArray &answer);

    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<Host> m_host;
};

void TestSimulator::init()
{
    m_sim = std::make_unique<sim::Simulator>();
    // Only the test of the clock itself lets the device read the computer's.
    if (QTest::currentTestFunction() != QByteArray("deviceStateDefaults"))
        QVERIFY(fixDeviceClock(*m_sim));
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

void TestSimulator::askAnswer(const QByteArray &request, QByteArray &answer)
{
    answer.clear();
    QVERIFY(m_host->enquire());
    QVERIFY(m_host->write(request));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    QVERIFY(m_host->write(QByteArray(1, EOT)));
    QCOMPARE(m_host->read(1), QByteArray(1, ENQ));
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(1), QByteArray(1, STX));
    QByteArray wire(1, STX);
    for (bool escaped = false;;) {
        const QByteArray byte = m_host->read(1);
        QCOMPARE(byte.size(), 1);
        wire += byte;
        if (!escaped && byte[0] == ETX)
            break;
        escaped = !escaped && byte[0] == DLE;
        if (!escaped)
            answer += byte;
    }
    const QByteArray sum = m_host->read(1);
    QCOMPARE((wire + sum).toHex(' '), wireFor(answer).toHex(' '));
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
    // The command byte goes at the wrong speed once the device has taken
    // the first three at its own, and before it waits for the next: sent
    // from the device's thread as it takes the third. Sent from here, it
    // could come after the device's frame time-out on a loaded machine,
    // which ends the frame with NAK instead.
    const QByteArray request = frame(kPassword, 0x45);
    auto taken = std::make_shared<std::atomic<int>>(0);
    auto switched = std::make_shared<std::atomic<bool>>(false);
    Host *host = m_host.get();
    m_sim->setTrace([taken, switched, host](bool outgoing, std::uint8_t, bool ignored) {
        if (outgoing || ignored || ++*taken != 3)
            return;
        *switched = host->setSpeed(9600) && host->write(bytes({0x45}));
    });

    QVERIFY(m_host->write(request.left(3)));
    QTRY_COMPARE(m_sim->bytesIgnored(), 1);
    QVERIFY(switched->load());
    m_sim->setTrace({});
    QVERIFY(m_host->setSpeed(115200));
    // Had the frame survived, these would complete it and get an ACK.
    QVERIFY(m_host->write(request.mid(3)));
    QCOMPARE(m_host->readFor(), QByteArray());
    QCOMPARE(m_sim->frames().size(), size_t(0));

    runExchange(request, kStateCodeWire);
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
        << 0x11 << QByteArray() << false << QByteArray() << kPlainWire;
    QTest::newRow("answer set for another command only")
        << 0x46 << QByteArray() << false << QByteArray() << kPlainWire;
    QTest::newRow("command with data, checksum equal to ETX")
        << 0x10 << bytes({kPassword, 0x00, 0x10}) << true << bytes({0x00})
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

    const QByteArray request = frame(kPassword, command, data);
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

    const QByteArray wire = kStateCodeWire;
    m_sim->setReplyWait(kShortReplyWait);
    QVERIFY(m_host->enquire());
    QVERIFY(m_host->write(frame(kPassword, 0x45)));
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

    const QByteArray good = frame(kPassword, 0x45);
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
    runExchange(frame(kPassword, 0x45), kStateCodeWire);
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
    QByteArray request = frame(kPassword, 0x45);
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
    const QByteArray request = frame(kPassword, 0x45);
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
    runExchange(request, kStateCodeWire);
}

void TestSimulator::recoversAfterSomeEnquiries()
{
    m_sim->setBehaviourFor(sim::Behaviour::SilentAfterAck, 2);
    const QByteArray request = frame(kPassword, 0x45);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(m_host->write(QByteArray(1, ENQ)));
        QCOMPARE(m_host->read(1), QByteArray(1, ACK));
        QVERIFY(m_host->write(request));
        QCOMPARE(m_host->readFor(), QByteArray());
    }
    // The third enquiry finds it working, and so does every later one.
    runExchange(request, kStateCodeWire);
    runExchange(request, kStateCodeWire);

    // A behaviour set for ever replaces the count.
    m_sim->setBehaviourFor(sim::Behaviour::Busy, 1);
    m_sim->setBehaviour(sim::Behaviour::Busy);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_host->write(QByteArray(1, ENQ)));
        QCOMPARE(m_host->read(1), QByteArray(1, NAK));
    }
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
    QByteArray bad = frame(kPassword, kAnswered);
    bad[bad.size() - 1] = static_cast<char>(bad.back() ^ 0x01);
    QVERIFY(m_host->write(bad));
    QCOMPARE(m_host->read(1), QByteArray(1, NAK));
    expectIdle(*m_host);

    const auto frames = m_sim->frames();
    QCOMPARE(frames.size(), size_t(2));
    QCOMPARE(toQt(frames[0].bytes).toHex(' '), frame(kPassword, kAnswered).toHex(' '));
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
    play(*m_host, normalExchange(frame(kPassword, kAnswered), wire));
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
    QVERIFY(m_host->write(frame(kPassword, 0x45)));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    // Waiting for the host's EOT, the device says nothing...
    QCOMPARE(m_host->readFor(kWatch), QByteArray());
    // ...and goes on as soon as it comes.
    QVERIFY(m_host->write(QByteArray(1, EOT)));
    QCOMPARE(m_host->read(1), QByteArray(1, ENQ));
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(kStateCodeWire.size()).toHex(' '), kStateCodeWire.toHex(' '));
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(1), QByteArray(1, EOT));
}

void TestSimulator::slowAnswers_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("stallNth");  // 0: no stall
    QTest::addColumn<int>("stallAfter");
    QTest::addColumn<QList<int>>("leastMs");  // each of two answers takes at least
    QTest::addColumn<QList<int>>("mostMs");   // and at most

    // The state code answer is 6 bytes on the wire: 5 gaps.
    // The stall is long, so that an answer without it stays far below it
    // even on a loaded machine.
    QTest::newRow("a gap after each byte") << 10 << 0 << 0 << QList<int>{50, 50} << QList<int>{10000, 10000};
    QTest::newRow("the next answer stalls") << 0 << 1 << 3 << QList<int>{1500, 0} << QList<int>{10000, 1000};
    QTest::newRow("the second answer stalls") << 0 << 2 << 3 << QList<int>{0, 1500} << QList<int>{1000, 10000};
}

void TestSimulator::slowAnswers()
{
    QFETCH(int, gapMs);
    QFETCH(int, stallNth);
    QFETCH(int, stallAfter);
    QFETCH(QList<int>, leastMs);
    QFETCH(QList<int>, mostMs);
    using namespace std::chrono;
    m_sim->setAnswerGap(milliseconds(gapMs));
    if (stallNth)
        m_sim->stallAnswer(stallNth, stallAfter, milliseconds(1500));

    for (int n = 0; n < 2; ++n) {
        QVERIFY(m_host->enquire());
        QVERIFY(m_host->write(frame(kPassword, 0x45)));
        QCOMPARE(m_host->read(1), QByteArray(1, ACK));
        QVERIFY(m_host->write(QByteArray(1, EOT)));
        QCOMPARE(m_host->read(1), QByteArray(1, ENQ));
        const auto asked = steady_clock::now();
        QVERIFY(m_host->write(QByteArray(1, ACK)));
        // Held up or not, the answer comes whole and in order.
        QCOMPARE(m_host->read(kStateCodeWire.size()).toHex(' '), kStateCodeWire.toHex(' '));
        const auto took = duration_cast<milliseconds>(steady_clock::now() - asked).count();
        QVERIFY2(took >= leastMs[n] && took <= mostMs[n],
                 qPrintable(QString("answer %1 took %2 ms").arg(n + 1).arg(took)));
        QVERIFY(m_host->write(QByteArray(1, ACK)));
        QCOMPARE(m_host->read(1), QByteArray(1, EOT));
    }
}

void TestSimulator::stateAnswer_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("password");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("wire");

    for (const StateRow &row : stateRows())
        QTest::newRow(row.name) << row.options << row.password << row.command << row.answer << row.wire;
}

void TestSimulator::stateAnswer()
{
    QFETCH(QStringList, options);
    QFETCH(int, password);
    QFETCH(int, command);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, wire);

    // The table's two forms agree: the wire is the answer, escaped.
    QCOMPARE(unescape(wire).toHex(' '), answer.toHex(' '));
    if (command == 0x3F && answer.size() > 2)
        QCOMPARE(answer.size(), 30);

    QVERIFY(applyOptions(*m_sim, options));
    runExchange(frame(password, command), wire);
}

void TestSimulator::deviceStateDefaults()
{
    // Until set, the date and time are the computer's, read at the answer;
    // the clock may tick over meanwhile, so either reading will do.
    auto expected = [](const QDateTime &at) {
        auto bcd = [](int v) { return char((v / 10) << 4 | (v % 10)); };
        QByteArray a = QByteArray::fromHex("55 00 00 00 00 00 00 00 00 00"
                                           "00 12 34 56 1b 03 00 01 00 01"
                                           "00 42 00 00 00 00 00 00 00 00");
        a[3] = bcd(at.date().year() % 100);
        a[4] = bcd(at.date().month());
        a[5] = bcd(at.date().day());
        a[6] = bcd(at.time().hour());
        a[7] = bcd(at.time().minute());
        return a;
    };
    const QDateTime before = QDateTime::currentDateTime();
    QByteArray answer;
    askAnswer(frame(kPassword, 0x3F), answer);
    if (QTest::currentTestFailed())
        return;
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY2(answer == expected(before) || answer == expected(after),
             qPrintable(answer.toHex(' ') + " vs " + expected(after).toHex(' ')));

    // Setting the date leaves the time the computer's, and the other way on.
    QVERIFY(m_sim->setDate(10, 3, 26));
    askAnswer(frame(kPassword, 0x3F), answer);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(answer.mid(3, 3).toHex(' '), QByteArray("26 03 10"));
    QVERIFY(m_sim->setTime(10, 3));
    askAnswer(frame(kPassword, 0x3F), answer);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(answer.mid(3, 6).toHex(' '), QByteArray("26 03 10 10 03 00"));
}

void TestSimulator::stateSettersRefuse()
{
    QVERIFY(m_sim->setDate(10, 3, 26));
    QVERIFY(m_sim->setTime(10, 3));
    QVERIFY(!m_sim->setDate(31, 4, 26));
    QVERIFY(!m_sim->setDate(29, 2, 25));
    QVERIFY(!m_sim->setDate(1, 1, 100));
    QVERIFY(!m_sim->setTime(24, 0));
    QVERIFY(!m_sim->setTime(12, -1));
    QVERIFY(!m_sim->setSerialNumber("1234567"));
    QVERIFY(!m_sim->setSerialNumber("123456789"));
    QVERIFY(!m_sim->setSerialNumber("1234567a"));
    QVERIFY(!m_sim->setShiftCount(-1));
    QVERIFY(!m_sim->setShiftCount(10000));
    QVERIFY(!m_sim->setCutDelay(-1));

    // Nothing refused got in: the state is as set before, and a cut still
    // takes one state code to show.
    QByteArray answer;
    askAnswer(frame(kPassword, 0x3F), answer);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(answer.toHex(' '), QByteArray::fromHex("55 00 00 26 03 10 10 03 00 00"
                                                    "00 12 34 56 1b 03 00 01 00 01"
                                                    "00 42 00 00 00 00 00 00 00 00")
                                    .toHex(' '));
    runExchange(frame(kPassword, 0x75, bytes({0x01})), kPlainWire);
    runExchange(frame(kPassword, 0x45), kStateCodeWire);
    runExchange(frame(kPassword, 0x45), QByteArray::fromHex("02 55 02 00 03 54"));
}

void TestSimulator::cutDelay_data()
{
    QTest::addColumn<QStringList>("options");
    // Each step one exchange: "cut"; "code XX", the state code reporting mode
    // XX; "state XX", the device state reporting it; "refused cut" and
    // "refused code", the same with a wrong password; or "set XX", the mode
    // set through the API.
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("by default one state code late")
        << QStringList{} << QStringList{"code 01", "cut", "code 01", "code 02", "code 02"};
    QTest::newRow("no delay")
        << QStringList{"--cut-delay", "0"} << QStringList{"code 01", "cut", "code 02", "state 02"};
    QTest::newRow("longer delay, modes of its own")
        << QStringList{"--cut-delay", "3", "--cut-mode", "08", "--mode", "04"}
        << QStringList{"code 04", "cut", "code 04", "code 04", "code 04", "code 08", "code 08"};
    // The mode itself changes only when the last late code has gone out.
    QTest::newRow("only state codes count")
        << QStringList{"--cut-delay", "2"}
        << QStringList{"cut", "state 01", "refused code", "code 01", "state 01", "code 01",
                       "state 02", "code 02"};
    QTest::newRow("a refused cut cuts nothing")
        << QStringList{"--cut-delay", "0"} << QStringList{"refused cut", "code 01", "state 01"};
    QTest::newRow("a second cut starts the count again")
        << QStringList{"--cut-delay", "2"}
        << QStringList{"cut", "code 01", "cut", "code 01", "code 01", "code 02"};
    QTest::newRow("a mode set meanwhile stays")
        << QStringList{} << QStringList{"cut", "set 05", "code 05", "code 05"};
}

void TestSimulator::cutDelay()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, steps);

    QVERIFY(applyOptions(*m_sim, options));
    for (const QString &step : steps) {
        const QStringList words = step.split(' ');
        const bool refused = words[0] == "refused";
        const QString what = refused ? words[1] : words[0];
        const QByteArray value = QByteArray::fromHex(words.value(1).toLatin1());
        const int password = refused ? kPassword + 1 : kPassword;
        QByteArray answer;
        if (what == "cut") {
            askAnswer(frame(password, 0x75, bytes({0x01})), answer);
            QCOMPARE(answer.toHex(' '), refused ? QByteArray("55 8c") : QByteArray("55 00"));
        } else if (what == "code" && refused) {
            askAnswer(frame(password, 0x45), answer);
            QCOMPARE(answer.toHex(' '), QByteArray("55 8c"));
        } else if (what == "code") {
            askAnswer(frame(password, 0x45), answer);
            QCOMPARE(answer.toHex(' '), (bytes({0x55}) + value + bytes({0x00})).toHex(' '));
        } else if (what == "state") {
            askAnswer(frame(password, 0x3F), answer);
            QCOMPARE(answer.mid(17, 1).toHex(), value.toHex());  // answer byte 18
        } else if (what == "set") {
            m_sim->setMode(static_cast<std::uint8_t>(value[0]));
        } else {
            QFAIL(qPrintable("bad step: " + step));
        }
        if (QTest::currentTestFailed()) {
            qWarning("at step \"%s\"", qPrintable(step));
            return;
        }
    }
}

void TestSimulator::tape_data()
{
    QTest::addColumn<QString>("answerOption");  // --answer's text, or empty
    QTest::addColumn<Sents>("sent");
    QTest::addColumn<QStringList>("lines");

    const QByteArray done = bytes({0x55, 0x00});
    const QByteArray refused = bytes({0x55, 0x8C});
    auto print = [&](const QByteArray &data) { return Sent{frame(kPassword, 0x4C, data), done}; };
    // Bold: font, position and the like, then the text.
    const QByteArray boldParameters = bytes({0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00});
    auto bold = [&](const QByteArray &data) { return Sent{frame(kPassword, 0x87, data), done}; };
    const Sent cut{frame(kPassword, 0x75, bytes({0x01})), done};
    const QByteArray sign = bytes({0x09, 0xFC, 0x09, 0xF2});

    QTest::newRow("plain, Russian")
        << QString() << Sents{print(cp866("Итого к оплате: 12.50 руб."))}
        << QStringList{"P|Итого к оплате: 12.50 руб."};
    QByteArray upper;
    for (int b = 0x20; b <= 0xFF; ++b)
        upper += char(b);
    QTest::newRow("plain, every printable byte")
        << QString() << Sents{print(upper)}
        << QStringList{QString("P| !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂"
                               "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмноп"
                               "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                               "рстуфхцчшщъыьэюяЁёЄєЇїЎў°∙·√№¤■\u00A0")};
    QByteArray control;
    for (int b = 0x00; b < 0x20; ++b) {
        if (b != 0x09)
            control += char(b);
    }
    // Drawn, so that none can break the tape line.
    QTest::newRow("plain, control bytes")
        << QString() << Sents{print(control)}
        << QStringList{"P| ☺☻♥♦♣♠•◘◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"};
    QTest::newRow("plain, empty") << QString() << Sents{print({})} << QStringList{"P|"};
    QTest::newRow("double") << QString() << Sents{print(wide(cp866("  ИТОГ =12.50 ")))}
                            << QStringList{"D|  ИТОГ =12.50 "};
    QTest::newRow("double, but for one character")
        << QString() << Sents{print(wide(cp866("ИТОГ")) + cp866("=1"))} << QStringList{"P|ИТОГ=1"};
    QTest::newRow("double spaces only") << QString() << Sents{print(bytes({0x09, 0x20, 0x09, 0x20}))}
                                        << QStringList{"P|  "};
    QTest::newRow("bold")
        << QString() << Sents{bold(boldParameters + wide(cp866("ВСЕГО 3")))} << QStringList{"B|ВСЕГО 3"};
    // The parameters are skipped by count, not by what they look like.
    QTest::newRow("bold, parameters like text")
        << QString() << Sents{bold(cp866("ABCDEFGHIJK") + cp866("Сдача"))} << QStringList{"B|Сдача"};
    QTest::newRow("bold, parameters only")
        << QString() << Sents{bold(boldParameters.left(5))} << QStringList{"B|"};
    // As the program sends it: characters 8 to 11 replaced by the sign.
    QTest::newRow("fiscal sign")
        << QString() << Sents{print(cp866("ККМ 001") + sign + cp866(" 00123456"))}
        << QStringList{"F|ККМ 001{ФП} 00123456"};
    QTest::newRow("fiscal sign in a double line")
        << QString() << Sents{print(wide(cp866("ФП")) + sign)} << QStringList{"F|ФП{ФП}"};
    QTest::newRow("the sign's halves apart")
        << QString() << Sents{print(bytes({0x09, 0xFC, 0x20, 0x09, 0xF2}))} << QStringList{"D|№ Є"};
    QTest::newRow("cut") << QString() << Sents{cut} << QStringList{"--- cut ---"};
    QTest::newRow("a receipt")
        << QString()
        << Sents{print(cp866("Хлеб  1 x 40.00")), Sent{frame(kPassword, 0x45), bytes({0x55, 0x01, 0x00})},
                 print(wide(cp866("ИТОГ  40.00"))), bold(boldParameters + wide(cp866("Наличными"))),
                 print(cp866("ККМ 001") + sign), cut, Sent{frame(kPassword, 0x11), done}}
        << QStringList{"P|Хлеб  1 x 40.00", "D|ИТОГ  40.00", "B|Наличными", "F|ККМ 001{ФП}",
                       "--- cut ---"};
    // The device prints only what it says it did.
    QTest::newRow("wrong password")
        << QString()
        << Sents{Sent{frame(kPassword + 1, 0x4C, cp866("нет")), refused},
                 Sent{frame(0x00, 0x87, boldParameters + cp866("нет")), refused},
                 Sent{frame(0x00, 0x75, bytes({0x01})), refused}, print(cp866("да"))}
        << QStringList{"P|да"};
    QTest::newRow("answered with an error")
        << QString("4C:5503") << Sents{Sent{frame(kPassword, 0x4C, cp866("нет")), bytes({0x55, 0x03})}}
        << QStringList{};
    QTest::newRow("answer set with code 00")
        << QString("75:550000") << Sents{Sent{cut.request, bytes({0x55, 0x00, 0x00})}}
        << QStringList{"--- cut ---"};
}

void TestSimulator::tape()
{
    QFETCH(QString, answerOption);
    QFETCH(Sents, sent);
    QFETCH(QStringList, lines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("tape.txt");
    {
        // Appended to what an earlier run left.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier\n");
    }
    std::string error;
    QVERIFY2(m_sim->setTapePath(path.toStdString(), &error), error.c_str());
    if (!answerOption.isEmpty())
        QVERIFY(applyOptions(*m_sim, {"--answer", answerOption}));

    for (const Sent &s : sent) {
        runExchange(s.request, wireFor(s.answer));
        if (QTest::currentTestFailed())
            return;
    }

    QCOMPARE(toQt(m_sim->tape()), lines);
    // On disk by the time the exchange is over, with the device still open.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString expected = "earlier\n";
    for (const QString &line : lines)
        expected += line + '\n';
    QCOMPARE(QString::fromUtf8(file.readAll()), expected);
}

void TestSimulator::tapePath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = dir.filePath("first.txt");
    const QString second = dir.filePath("second.txt");
    auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    auto printLine = [this](const QString &text) {
        runExchange(frame(kPassword, 0x4C, cp866(text)), kPlainWire);
    };

    // No file unless set: the tape is kept in memory all the same.
    printLine("a");
    QVERIFY(m_sim->setTapePath(first.toStdString()));
    printLine("b");
    std::string error;
    QVERIFY(!m_sim->setTapePath(dir.filePath("missing/tape.txt").toStdString(), &error));
    QVERIFY(!error.empty());
    printLine("c");  // still to the first file
    QVERIFY(m_sim->setTapePath(second.toStdString()));
    printLine("d");
    QVERIFY(m_sim->setTapePath(""));
    printLine("e");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(contents(first), QByteArray("P|b\nP|c\n"));
    QCOMPARE(contents(second), QByteArray("P|d\n"));
    QCOMPARE(toQt(m_sim->tape()), (QStringList{"P|a", "P|b", "P|c", "P|d", "P|e"}));

    // Clearing forgets the lines kept, not what is in a file.
    QVERIFY(m_sim->setTapePath(second.toStdString()));
    m_sim->clearTape();
    QVERIFY(m_sim->tape().empty());
    printLine("f");
    QCOMPARE(toQt(m_sim->tape()), QStringList{"P|f"});
    QCOMPARE(contents(second), QByteArray("P|d\nP|f\n"));
}

void TestSimulator::wireTime_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("byNumber");

    QTest::newRow("9600") << 9600 << false;
    QTest::newRow("115200") << 115200 << false;
    QTest::newRow("50000, set by number") << 50000 << true;
}

void TestSimulator::wireTime()
{
    QFETCH(int, speed);
    QFETCH(bool, byNumber);

    m_sim->setSpeed(speed);
    QVERIFY(m_host->setSpeed(speed, byNumber));
    m_sim->setWireTime(true);
    // 48 bytes on the wire: 5 ms at 115200, 50 ms at 9600. Without the
    // wire time a pty delivers them in well under one byte's time.
    const QByteArray answer = bytes({0x55, 0x00}) + QByteArray(43, 0x20);
    m_sim->setAnswer(0x45, toSim(answer));
    const QByteArray wire = wireFor(answer);
    QCOMPARE(wire.size(), 48);
    using namespace std::chrono;
    const auto least = [speed](qsizetype n) { return nanoseconds(n * 10 * 1'000'000'000LL / speed); };

    // Each clock read before the write, so the device cannot have started
    // its reply before it.
    const auto enqSent = steady_clock::now();
    QVERIFY(m_host->write(QByteArray(1, ENQ)));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    const auto ackTaken = steady_clock::now();
    QVERIFY(ackTaken - enqSent >= least(1));

    QVERIFY(m_host->write(frame(kPassword, 0x45)));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    QVERIFY(m_host->write(QByteArray(1, EOT)));
    QCOMPARE(m_host->read(1), QByteArray(1, ENQ));
    const auto ready = steady_clock::now();
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(wire.size()).toHex(' '), wire.toHex(' '));
    const auto taken = steady_clock::now() - ready;
    QVERIFY2(taken >= least(wire.size()),
             qPrintable(QString("%1 bytes in %2 us, at least %3 us expected")
                            .arg(wire.size())
                            .arg(duration_cast<microseconds>(taken).count())
                            .arg(duration_cast<microseconds>(least(wire.size())).count())));
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(1), QByteArray(1, EOT));
    expectIdle(*m_host);
}

void TestSimulator::linePaceKeepsToItsSchedule()
{
    using namespace std::chrono;
    const nanoseconds byte(86'806);  // at 115200
    const auto t0 = steady_clock::time_point(seconds(100));
    sim::detail::LinePace pace;

    // A frame of 48 bytes: the device waited for the first; the others were
    // there already, and each was read 1 ms after the one before was due.
    auto due = pace.received(t0, byte, true);
    QCOMPARE(due, t0 + byte);
    for (int i = 2; i <= 48; ++i) {
        due = pace.received(due + milliseconds(1), byte, false);
        QCOMPARE(due, t0 + i * byte);
    }
    // The device answers 1 ms late: its own lateness counts once, at the
    // start of its burst.
    const auto ackAt = due + milliseconds(1);
    const auto ackDue = pace.sent(ackAt, byte, true);
    QCOMPARE(ackDue, ackAt + byte);
    // The host's reply was there already when the device looked: it follows
    // the device's last byte on the line, not the device's late look.
    QCOMPARE(pace.received(ackDue + milliseconds(5), byte, false), ackDue + byte);

    // A burst sent, each byte written 2 ms late: the schedule holds.
    const auto start = ackDue + milliseconds(10);
    auto sent = pace.sent(start, byte, true);
    for (int i = 2; i <= 10; ++i)
        sent = pace.sent(sent + milliseconds(2), byte, false);
    QCOMPARE(sent, start + 10 * byte);
    // A burst begun while the line is still busy waits until it is free.
    QCOMPARE(pace.sent(start, byte, true), start + 11 * byte);
    // A byte that came after a pause starts a burst of its own when it came.
    const auto later = sent + seconds(1);
    QCOMPARE(pace.received(later, byte, true), later + byte);
}

void TestSimulator::turnAroundsAsTheDeviceSeesThem()
{
    using namespace std::chrono;
    m_sim->keepTurnArounds(true);
    const QByteArray request = frame(kPassword, 0x45);

    QVERIFY(m_host->enquire());
    QVERIFY(m_host->write(request));
    QCOMPARE(m_host->read(1), QByteArray(1, ACK));
    QVERIFY(m_host->write(QByteArray(1, EOT)));
    QCOMPARE(m_host->read(1), QByteArray(1, ENQ));
    // This host takes its time over one reply.
    QThread::msleep(30);
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(kStateCodeWire.size()).toHex(' '), kStateCodeWire.toHex(' '));
    QVERIFY(m_host->write(QByteArray(1, ACK)));
    QCOMPARE(m_host->read(1), QByteArray(1, EOT));
    expectIdle(*m_host);

    // The first byte after each of the device's own: the frame after the
    // enquiry's ACK (its other bytes follow the host's own), EOT, ACK to the
    // announcement, ACK to the answer's checksum, the next enquiry after the
    // closing EOT. The first ENQ followed nothing.
    const std::vector<sim::Simulator::TurnAround> turns = m_sim->turnArounds();
    QStringList pairs;
    for (const auto &t : turns)
        pairs << (QByteArray(1, char(t.after)) + char(t.reply)).toHex(' ');
    QCOMPARE(pairs, QStringList({"06 02", "06 04", "05 06", "57 06", "04 05"}));
    QVERIFY(turns[2].time >= milliseconds(30));
    for (const auto &t : turns)
        QVERIFY(t.time > nanoseconds(0));

    // A byte at another speed is no reply; switched off, nothing is kept.
    m_sim->setSpeed(9600);
    QVERIFY(m_host->write(QByteArray(1, ENQ)));
    QCOMPARE(m_host->readFor(100), QByteArray());
    m_sim->setSpeed(115200);
    QCOMPARE(m_sim->turnArounds().size(), turns.size());
    m_sim->keepTurnArounds(false);
    QVERIFY(m_sim->turnArounds().empty());
    QVERIFY(m_host->enquire());
    QVERIFY(m_host->enquire());
    QVERIFY(m_sim->turnArounds().empty());
}

void TestSimulator::keepsOnlyTheLastFrames()
{
    // A device that runs for days keeps the last frames it took in, not all:
    // more than it keeps, each frame marked with its number in its data.
    m_sim->setBehaviour(sim::Behaviour::Silent);
    const int total = int(sim::Simulator::keptFrames) + 50;
    const auto numbered = [](int n) {
        return frame(kPassword, 0x45, bytes({0x40 + n / 4096, 0x40 + n / 64 % 64, 0x40 + n % 64}));
    };
    QByteArray burst;
    for (int n = 0; n < total; ++n) {
        burst += numbered(n);
        if (burst.size() >= 4096 || n == total - 1) {
            QVERIFY(m_host->write(burst));
            burst.clear();
        }
    }
    const auto lastIsIn = [&] {
        const std::vector<sim::ReceivedFrame> frames = m_sim->frames();
        return !frames.empty() && toQt(frames.back().bytes) == numbered(total - 1);
    };
    QTRY_VERIFY_WITH_TIMEOUT(lastIsIn(), 60'000);
    const std::vector<sim::ReceivedFrame> frames = m_sim->frames();
    QCOMPARE(frames.size(), sim::Simulator::keptFrames);
    QCOMPARE(toQt(frames.front().bytes), numbered(50));
    for (const sim::ReceivedFrame &f : frames)
        QVERIFY(f.checksumOk);
}

void TestSimulator::hangUp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("COM2");
    QVERIFY(m_sim->linkInto(dir.path().toStdString(), "COM2"));
    m_sim->setBehaviour(sim::Behaviour::HangUpMidAnswer);
    m_sim->setAnswer(0x11, toSim(kAnswer));

    QVERIFY(m_host->enquire(1));
    // Cut between an escape DLE and the byte it escapes, like --cut-off.
    play(*m_host, {{frame(kPassword, 0x11), QByteArray(1, ACK)},
                   {QByteArray(1, EOT), QByteArray(1, ENQ)},
                   {QByteArray(1, ACK), QByteArray::fromHex("02 55 10")}});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_host->hungUp());
    // Gone before the host could see it go.
    QVERIFY(!m_sim->running());
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(m_sim->frames().size(), size_t(1));

    // Started again, it is a new device on a new pty, its state kept.
    m_host.reset();
    m_sim->setBehaviour(sim::Behaviour::Normal);
    m_sim->setMode(0x0C);
    std::string error;
    QVERIFY2(m_sim->start(&error), error.c_str());
    QVERIFY(m_sim->running());
    m_host = std::make_unique<Host>(m_sim->slavePath());
    QVERIFY(m_host->ready());
    runExchange(frame(kPassword, 0x45), QByteArray::fromHex("02 55 0c 00 03 5a"));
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
    runExchange(frame(kPassword, 0x45), kStateCodeWire);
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
    QTest::newRow("in an exchange") << frame(kPassword, 0x45) << QByteArray(1, ACK);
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
    // The last line says why it stopped: after it the device logs no byte.
    QVERIFY2(log.endsWith("> 06\ntarvelin-sim: сигнал 2, остановлен\n"), log.constData());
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
    QTest::newRow("hang-up and another behaviour") << QStringList{"--hang-up", "--no-etx"};
    QTest::newRow("mode too big") << QStringList{"--mode", "100"};
    QTest::newRow("mode not hex") << QStringList{"--mode", "zz"};
    QTest::newRow("model code not hex") << QStringList{"--model", "1G"};
    QTest::newRow("password too big") << QStringList{"--password", "1FF"};
    QTest::newRow("cut mode not hex") << QStringList{"--cut-mode", "x"};
    QTest::newRow("date with a day that does not exist") << QStringList{"--date", "31.04.26"};
    QTest::newRow("date with one-digit month") << QStringList{"--date", "10.3.26"};
    QTest::newRow("date with a four-digit year") << QStringList{"--date", "10.03.2026"};
    QTest::newRow("time 24:00") << QStringList{"--time", "24:00"};
    QTest::newRow("time without minutes") << QStringList{"--time", "10"};
    QTest::newRow("serial of seven digits") << QStringList{"--serial", "1234567"};
    QTest::newRow("serial of nine digits") << QStringList{"--serial", "123456789"};
    QTest::newRow("serial with a letter") << QStringList{"--serial", "1234567A"};
    QTest::newRow("shifts over 9999") << QStringList{"--shifts", "10000"};
    QTest::newRow("shifts negative") << QStringList{"--shifts", "-1"};
    QTest::newRow("shifts in hex") << QStringList{"--shifts", "0x10"};
    QTest::newRow("cut delay negative") << QStringList{"--cut-delay", "-1"};
    QTest::newRow("tape without a path") << QStringList{"--tape"};
    QTest::newRow("tape with an empty path") << QStringList{"--tape", ""};
    QTest::newRow("wire time with a value") << QStringList{"--wire-time=1"};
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
        << normalExchange(frame(kPassword, kAnswered),
                          QByteArray::fromHex("02 55 10 03 00 10 10 10 10 03 55"));
    // Each command its own answer, the last given for it; others get 5500.
    const Step enquiry{QByteArray(1, ENQ), QByteArray(1, ACK)};
    QTest::newRow("answers for several commands")
        << QStringList{"--answer", "45:01", "--answer", "3F:55001003", "--answer", "45:5500"}
        << normalExchange(frame(kPassword, 0x3F), QByteArray::fromHex("02 55 00 10 10 10 03 03 45"))
               + Script{enquiry}
               + normalExchange(frame(kPassword, 0x45), QByteArray::fromHex("02 55 00 03 56"))
               + Script{enquiry}
               + normalExchange(frame(kPassword, 0x11), QByteArray::fromHex("02 55 00 03 56"));

    for (const StateRow &row : stateRows())
        QTest::addRow("state: %s", row.name)
            << row.options << normalExchange(frame(row.password, row.command), row.wire);
    const QByteArray cut = frame(kPassword, 0x75, bytes({0x01}));
    const QByteArray code = frame(kPassword, 0x45);
    QTest::newRow("cut delay and mode")
        << QStringList{"--cut-delay", "2", "--cut-mode", "08"}
        << normalExchange(cut, kPlainWire) + Script{enquiry} + normalExchange(code, kStateCodeWire)
               + Script{enquiry} + normalExchange(code, kStateCodeWire) + Script{enquiry}
               + normalExchange(code, QByteArray::fromHex("02 55 08 00 03 5e"));
    QTest::newRow("wire time")
        << QStringList{"--wire-time"} << normalExchange(code, kStateCodeWire);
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

void TestSimulator::programTape()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tape = dir.filePath("tape.txt");
    QProcess process;
    process.start(TARVELIN_SIM_PROGRAM, {"--dir", dir.path(), "--name", "COM5", "--tape", tape});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QByteArray out;
    while (out.count('\n') < 3 && process.waitForReadyRead(kMustCome))
        out += process.readAllStandardOutput();
    const QList<QByteArray> lines = out.split('\n');
    QVERIFY2(lines.size() >= 3, out.constData());
    QCOMPARE(QString::fromLocal8Bit(lines[1]), dir.filePath("COM5"));
    QCOMPARE(QString::fromLocal8Bit(lines[2]), "tape: " + tape);

    auto contents = [&tape] {
        QFile file(tape);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("(none)");
    };
    {
        Host host(QString::fromLocal8Bit(lines[0]).toStdString());
        QVERIFY(host.ready());
        const Step enquiry{QByteArray(1, ENQ), QByteArray(1, ACK)};
        play(host, Script{enquiry} + normalExchange(frame(kPassword, 0x4C, cp866("Чек 1")), kPlainWire));
        // There as soon as the line is printed, not only when the program ends.
        QCOMPARE(contents(), QString("P|Чек 1\n"));
        play(host, Script{enquiry} + normalExchange(frame(kPassword, 0x75, bytes({0x01})), kPlainWire));
        QCOMPARE(contents(), QString("P|Чек 1\n--- cut ---\n"));
    }
    process.terminate();
    QVERIFY(process.waitForFinished(kMustCome));
    QCOMPARE(process.exitCode(), 0);
}

void TestSimulator::programTapeNotOpened()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess process;
    process.start(TARVELIN_SIM_PROGRAM, {"--tape", dir.filePath("missing/tape.txt")});
    QVERIFY(process.waitForFinished(kMustCome));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(process.readAllStandardError().contains("missing/tape.txt"));
}

void TestSimulator::programHangUp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess process;
    process.start(TARVELIN_SIM_PROGRAM, {"--hang-up", "--dir", dir.path(), "--name", "COM4"});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QByteArray out;
    while (out.count('\n') < 2 && process.waitForReadyRead(kMustCome))
        out += process.readAllStandardOutput();
    const QString link = dir.filePath("COM4");
    QVERIFY2(QFileInfo(link).isSymLink(), out.constData());
    {
        Host host(QFileInfo(link).symLinkTarget().toStdString());
        QVERIFY(host.ready());
        QVERIFY(host.enquire(1));
        play(host, {{frame(kPassword, 0x11), QByteArray(1, ACK)},
                    {QByteArray(1, EOT), QByteArray(1, ENQ)},
                    {QByteArray(1, ACK), QByteArray::fromHex("02 55 00")}});
        QVERIFY(host.hungUp());
    }
    QVERIFY(!QFileInfo(link).isSymLink());
    // The program stays until told to go, as with any other behaviour.
    QCOMPARE(process.state(), QProcess::Running);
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
          "--extra-after-eot", "--hang-up", "--mode", "--date", "--time", "--serial", "--model",
          "--shifts", "--password", "--cut-delay", "--cut-mode", "--tape", "--wire-time"})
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

void TestSimulator::parseDateTime_data()
{
    QTest::addColumn<bool>("isDate");  // else a time
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<int>>("parts");  // day, month, year or hour, minute

    QTest::newRow("date") << true << "10.03.26" << true << QList{10, 3, 26};
    QTest::newRow("date, first day of 2000") << true << "01.01.00" << true << QList{1, 1, 0};
    QTest::newRow("date, last day of 2099") << true << "31.12.99" << true << QList{31, 12, 99};
    QTest::newRow("date, leap day") << true << "29.02.24" << true << QList{29, 2, 24};
    QTest::newRow("date, leap day of 2000") << true << "29.02.00" << true << QList{29, 2, 0};
    QTest::newRow("time") << false << "10:03" << true << QList{10, 3};
    QTest::newRow("time, midnight") << false << "00:00" << true << QList{0, 0};
    QTest::newRow("time, last minute") << false << "23:59" << true << QList{23, 59};

    for (const char *text : {"", "29.02.25", "31.04.26", "32.01.26", "00.01.26", "01.00.26",
                             "01.13.26", "10.3.26", "1.03.26", "10.03.2026", "10-03-26", "10.03.26 ",
                             " 10.03.26", "1a.03.26", "10.03", "10.03.26.", "+1.03.26"})
        QTest::addRow("bad date: \"%s\"", text) << true << text << false << QList<int>{};
    for (const char *text : {"", "24:00", "12:60", "1:03", "10:3", "10.03", "1003", "10:03:00",
                             "-1:00", " 10:03", "10:03 ", "ab:cd"})
        QTest::addRow("bad time: \"%s\"", text) << false << text << false << QList<int>{};
}

void TestSimulator::parseDateTime()
{
    QFETCH(bool, isDate);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QList<int>, parts);

    std::string error;
    QList<int> got;
    if (isDate) {
        if (const auto date = sim::parseDate(text.toStdString(), &error))
            got = {date->day, date->month, date->year};
    } else {
        if (const auto time = sim::parseTime(text.toStdString(), &error))
            got = {time->hour, time->minute};
    }
    QCOMPARE(got, parts);
    if (valid)
        QVERIFY(error.empty());
    else
        QVERIFY2(error.find('"' + text.toStdString() + '"') != std::string::npos, error.c_str());
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "test_simulator.moc"
