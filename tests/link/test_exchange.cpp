// Request frames, the password byte, and the reception of answers, against
// the in-memory port.

#include "link/control_bytes.h"
#include "link/device_link.h"
#include "link/failure_words.h"
#include "link/hex_text.h"
#include "link/request_frame.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_port.h"
#include "tests/support/recording_display.h"
#include "trace/trace.h"

#include <QtTest>

#include <thread>

using devlink::DeviceLink;

namespace {

// Folds the bytes into one by XOR, which is the checksum of this protocol in both directions.
// Empty data gives 0, and two equal bytes cancel out, a fact some expected values below lean on.
quint8 xorOf(const QByteArray &data)
{
    quint8 sum = 0;
    // The cast to quint8 matters where char is signed: a byte such as 0x8C would otherwise be
    // widened as a negative number before the XOR.
    for (const char b : data)
        sum ^= quint8(b);
    return sum;
}

// STX, the answer as it goes on the wire (escapes and ETX included) and
// the checksum over exactly those bytes.
QByteArray answer(const QByteArray &asSent)
{
    // STX stays outside the sum. For 55 00 03 the sum is 55 ^ 00 ^ 03 = 56, so the wire carries 02
    // 55 00 03 56. The caller must put in the closing ETX and any DLE itself; nothing is escaped
    // here.
    return char(devlink::STX) + asSent + char(xorOf(asSent));
}

// One link on one in-memory port. Tests either load port.input with what the device will say, or
// pass a device that reacts to what the host sends. They then compare port.sent and the display
// with what is expected.
struct Rig {
    FakePort port;
    RecordingDisplay display;
    // Declared after port and display because it is built on them: members are constructed in this
    // order and destroyed in reverse, so the link goes first.
    DeviceLink link{port, display};

    // The default device never replies by itself, so the bytes a test puts into port.input are the
    // whole of the conversation.
    explicit Rig(FakePort::Device device = FakePort::silent()) { port.attach(std::move(device)); }
};

}  // namespace

// Qt Test runs a slot ending in _data first, then calls the slot with the same stem once for each
// row it filled, so the two names must stay in step. Each call builds its own link and port, so no
// row sees the last code, password or leftover bytes of another.
class TestExchange : public QObject {
    Q_OBJECT
private slots:
    void hexToInt_data();
    void hexToInt();
    void requestFrames_data();
    void requestFrames();
    void passwordIsReadAfreshForEveryFrame();
    void lineAreaChecksumSpansBytes3To60();

    void reception_data();
    void reception();
    void receptionBoundsItsWaits();
    void receptionKeepsWhatCame_data();
    void receptionKeepsWhatCame();
    void noAnswerKeepsLastCode();
    void commandWithoutAckSendsNothing();
    void commandSendsFrameAndReports();
    void frameGoesOutInOneWriteTracedByteByByte();
    void quietReportLeavesStatusBar();

    void commandOutcomes_data();
    void commandOutcomes();
    void strayBytesBeforeTheReplyAreLetPass_data();
    void strayBytesBeforeTheReplyAreLetPass();
    void heldUpHostTakesTheAnswerThatCame();
    void dripPastTheBoundIsDrainedBeforeTheNextStep();
    void stopDuringAnAnswerLetsItFinish_data();
    void stopDuringAnAnswerLetsItFinish();
    void stopWhileTheEnquiryWaitsIsNotLost();
    void stopAfterTheEnquiryKeepsTheFrameHome();
    void answersAreBoundedByTheLinesOwnPace_data();
    void answersAreBoundedByTheLinesOwnPace();
};

// Pairs of text and number for the hex reader. Text that is not plain hex digits with at most one
// closing h or H gives 0, the same value as a real zero, so a caller cannot tell bad text from
// "00" by the result.
void TestExchange::hexToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("two digits") << "30" << qint64(0x30);
    QTest::newRow("trailing h") << "30h" << qint64(0x30);
    QTest::newRow("trailing H") << "1FH" << qint64(0x1F);
    QTest::newRow("lower case digits") << "1f" << qint64(0x1F);
    QTest::newRow("lower case with h") << "abh" << qint64(0xAB);
    // One closing H is a suffix; with a second one the text is no longer a number, and the result
    // is 0 instead of 30.
    QTest::newRow("two H's") << "30HH" << qint64(0);
    QTest::newRow("space") << "3 0" << qint64(0);
    QTest::newRow("leading space") << " 30" << qint64(0);
    QTest::newRow("minus sign") << "-30" << qint64(0);
    QTest::newRow("plus sign") << "+30" << qint64(0);
    QTest::newRow("0x prefix") << "0x30" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("H alone") << "H" << qint64(0);
    // The reader itself does not cut the number to a byte. That happens where the frame is built:
    // the password 130 there becomes 30.
    QTest::newRow("three digits") << "130" << qint64(0x130);
    // The second character is the Cyrillic letter that looks like a Latin A. The Latin one would
    // read as 3A; this one makes the whole text invalid.
    QTest::newRow("Cyrillic letter") << "3А" << qint64(0);
}

void TestExchange::hexToInt()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QCOMPARE(devlink::HexToInt(text), value);
}

// Expected frames are laid out as STX, a zero byte, password, command, data, ETX, checksum. The
// checksum is the XOR of password, command, data and ETX, with STX left out.
void TestExchange::requestFrames_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("frame");
    // The right-hand constant is the command and ETX already folded: 45 ^ 03 = 46, so the last
    // byte is 30 ^ 46 = 76. The other rows use the same shortcut, 3F ^ 03 = 3C.
    QTest::newRow("45, password 30") << "30" << 0x45 << QByteArray() << bytes({2, 0, 0x30, 0x45, 3, 0x30 ^ 0x46});
    QTest::newRow("3F, password 30") << "30" << 0x3F << QByteArray() << bytes({2, 0, 0x30, 0x3F, 3, 0x30 ^ 0x3C});
    QTest::newRow("45, password 00") << "00" << 0x45 << QByteArray() << bytes({2, 0, 0, 0x45, 3, 0x46});
    QTest::newRow("3F, password 1Fh") << "1Fh" << 0x3F << QByteArray() << bytes({2, 0, 0x1F, 0x3F, 3, 0x1F ^ 0x3C});
    // Requests are never escaped, even where a byte equals DLE or ETX.
    QTest::newRow("45, password DLE") << "10" << 0x45 << QByteArray() << bytes({2, 0, 0x10, 0x45, 3, 0x10 ^ 0x46});
    QTest::newRow("3F, password ETX") << "03" << 0x3F << QByteArray() << bytes({2, 0, 0x03, 0x3F, 3, 0x03 ^ 0x3C});
    // The text reads as 0x130, and the single password byte keeps its low part, 30.
    QTest::newRow("only the last two digits count") << "130" << 0x45 << QByteArray() << bytes({2, 0, 0x30, 0x45, 3, 0x30 ^ 0x46});
    // Text that is not hex does not stop the frame from being built: the password byte is 0,
    // giving the same frame as the password 00.
    QTest::newRow("no hex password") << "abc!" << 0x45 << QByteArray() << bytes({2, 0, 0, 0x45, 3, 0x46});
    QTest::newRow("with a data byte") << "30" << 0x75 << bytes({1}) << bytes({2, 0, 0x30, 0x75, 1, 3, 0x30 ^ 0x77});
    // The longest data CmdArea holds: its last byte still counts in the checksum.
    QByteArray longest(devlink::maxRequestData, 0x20);
    // A last byte unlike the rest makes its loss visible. With it the checksum is 30 ^ 4C ^ 41 ^
    // 03 = 3E; a sum that stopped one byte short of it would give 7F.
    longest[longest.size() - 1] = 0x41;
    QTest::newRow("57 data bytes") << "30" << 0x4C << longest
                                   << bytes({2, 0, 0x30, 0x4C}) + longest + bytes({3, 0x30 ^ 0x4C ^ 0x41 ^ 3});  // 56 spaces cancel out
}

void TestExchange::requestFrames()
{
    QFETCH(QString, password);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, frame);
    Rig rig;
    rig.link.setPassword(password);
    QCOMPARE(rig.link.requestFrame(quint8(command), data), frame);
    // The checksum came through CmdArea, which keeps the frame's bytes.
    QCOMPARE(rig.link.areas().CmdArea[1], quint8(command));
}

// Builds two frames on the same link with a password change between them. The second must carry
// the new byte at index 2 and a checksum made from it, 2A ^ 46 = 6C, so neither may be cached from
// the first frame.
void TestExchange::passwordIsReadAfreshForEveryFrame()
{
    Rig rig;
    rig.link.setPassword("30");
    const QByteArray first = rig.link.requestFrame(0x45);
    rig.link.setPassword("2A");
    const QByteArray second = rig.link.requestFrame(0x45);
    QCOMPARE(quint8(first[2]), quint8(0x30));
    QCOMPARE(quint8(second[2]), quint8(0x2A));
    QCOMPARE(quint8(second[5]), quint8(0x2A ^ 0x46));
}

// Places marks just inside and just outside the summed range. Array indexes start at 0 while the
// byte numbers start at 1, so bytes 3 to 60 are indexes 2 to 59.
void TestExchange::lineAreaChecksumSpansBytes3To60()
{
    devlink::FrameAreas areas;
    areas.LineArea.fill(0xFF);
    areas.Obnul2();
    QCOMPARE(areas.Shet_ks_buff(), quint8(0));
    areas.LineArea[0] = 0x02;   // byte 1: STX, outside
    areas.LineArea[1] = 0x40;   // byte 2, outside
    areas.LineArea[2] = 0x30;   // byte 3, inside
    areas.LineArea[59] = 0x03;  // byte 60, inside
    areas.LineArea[60] = 0x77;  // byte 61, outside
    // Only the two inner marks count: 30 ^ 03 = 33. Taking in byte 2 as well would give 73, and
    // taking in byte 61 would give 44, so a range off by one at either end shows up.
    QCOMPARE(areas.Shet_ks_buff(), quint8(0x30 ^ 0x03));
    // For CmdArea the sum starts at the very first index and still reaches index 59: 22 ^ 11 = 33.
    // The two areas therefore do not share one starting offset.
    areas.CmdArea[59] = 0x11;
    areas.CmdArea[0] = 0x22;
    QCOMPARE(areas.Shet_ks(), quint8(0x33));
}

// Each row is a whole device stream with everything it must lead to: the answer with escapes
// removed, the host's replies, the status text and the last code. The device's ACK is answered
// with EOT, its ENQ with ACK, and a complete answer with a second ACK.
void TestExchange::reception_data()
{
    QTest::addColumn<QByteArray>("stream");      // what the device sends, all of it
    QTest::addColumn<QString>("answerHex");
    QTest::addColumn<QByteArray>("sentBack");    // the host's bytes during the reception
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("lastCode");

    const char ack = devlink::ACK, enq = devlink::ENQ, eot = devlink::EOT;
    const QByteArray handshake = QByteArray() + ack + enq;
    // The full set of host bytes: EOT for the ACK, ACK for the ENQ, ACK for the answer. Rows that
    // fail earlier expect a shorter run, which shows how far the reception got.
    const QByteArray hostAcks = QByteArray() + eot + ack + ack;
    const QString noAnswer = "Нет ответа от ФР";

    // The answer's code is the byte at index 2, counting STX as index 0. In 02 31 66 03 that is
    // 66, and it leads both the status text and the last code.
    QTest::newRow("code 66")
        << handshake + answer(bytes({0x31, 0x66, 3})) + eot << "02316603" << hostAcks
        << "66-Команда не реализуется в данном режиме ККМ" << "66";
    // DLE (10) makes the next byte plain data, so the first 03 does not end the answer. The DLE is
    // dropped, 03 and 07 are kept, and the second 03, with no DLE before it, is the real ETX.
    QTest::newRow("escaped ETX stays as data")
        << handshake + answer(bytes({0x31, 0x00, 0x10, 0x03, 0x07, 0x03})) + eot << "023100030703"
        << hostAcks << "00-Ошибок нет" << "00";
    // Escapes are taken in pairs from the left: 10 10 gives 10, then 10 03 gives 03, and the last
    // 03 is ETX. Looking just one byte back for a DLE would misjudge the third 10.
    QTest::newRow("DLE DLE DLE ETX ETX")
        << handshake + answer(bytes({0x31, 0x10, 0x10, 0x10, 0x03, 0x03})) + eot << "0231100303"
        << hostAcks << "10-Ошибка" << "10";
    QTest::newRow("escaped DLE as last data byte")
        << handshake + answer(bytes({0x55, 0x00, 0x10, 0x10, 0x03})) + eot << "0255001003"
        << hostAcks << "00-Ошибок нет" << "00";
    QTest::newRow("DLE before an ordinary byte is dropped")
        << handshake + answer(bytes({0x55, 0x10, 0x9C, 0x03})) + eot << "02559C03"
        << hostAcks << "9C-Смена открыта – операция невозможна" << "9C";
    // A checksum over the bytes without the DLE is accepted too. Here it is 55 ^ 03 ^ 03 = 55,
    // while the sum over the wire bytes, DLE included, would be 45.
    QTest::newRow("checksum without the escapes")
        << handshake + char(devlink::STX) + bytes({0x55, 0x00, 0x10, 0x03, 0x03}) + char(0x55 ^ 0x03 ^ 0x03) + eot
        << "0255000303" << hostAcks << "00-Ошибок нет" << "00";
    // The answer is sound but too short to reach index 2 with anything but nothing, so the code is
    // empty and the text starts at the dash.
    QTest::newRow("ETX alone")
        << handshake + answer(bytes({0x03})) + eot << "0203" << hostAcks << "-Ошибка" << "";
    // With a single data byte, index 2 falls on the ETX itself, and it is reported as code 03.
    QTest::newRow("one byte and ETX")
        << handshake + answer(bytes({0x31, 0x03})) + eot << "023103" << hostAcks << "03-Ошибка" << "03";
    QTest::newRow("code 8C")
        << handshake + answer(bytes({0x55, 0x8C, 0x03})) + eot << "02558C03" << hostAcks
        << "8C-Неверный пароль.Измените пароль на закладке НАСТРОЙКА" << "8C";
    // The limit is 100 bytes after STX, ETX included. This row meets it exactly; the failure row
    // with 100 data bytes and an ETX goes one over and is rejected.
    QTest::newRow("99 bytes and ETX: longest answer")
        << handshake + answer(QByteArray(99, 0x20) + char(3)) + eot
        << "02" + QString("20").repeated(99) + "03" << hostAcks << "20-Ошибка" << "20";
    // The EOT answers an ACK, so a device that begins with ENQ gets just the two ACKs.
    QTest::newRow("ENQ first, no ACK: no EOT")
        << QByteArray(1, enq) + answer(bytes({0x55, 0x00, 0x03})) + eot << "02550003"
        << QByteArray() + ack + ack << "00-Ошибок нет" << "00";
    // A NAK to the frame refuses it: no answer is waited for.
    QTest::newRow("NAK to the frame")
        << QByteArray(1, devlink::NAK) << "" << QByteArray() << "ФР отверг команду (NAK)" << "ошибка";
    QTest::newRow("ACK in the ENQ wait gets an EOT")
        << QByteArray() + ack + ack + enq + answer(bytes({0x55, 0x00, 0x03})) + eot << "02550003"
        << QByteArray() + eot + eot + ack + ack << "00-Ошибок нет" << "00";
    QTest::newRow("extra bytes after EOT are left alone")
        << handshake + answer(bytes({0x55, 0x00, 0x03})) + eot + bytes({0x15, 0x33}) << "02550003"
        << hostAcks << "00-Ошибок нет" << "00";

    // Failures: none of them is an answer.
    QTest::newRow("silence") << QByteArray() << "" << QByteArray() << noAnswer << "ошибка";
    // The host's EOT has gone out, but no ENQ follows, so there is nothing to acknowledge and no
    // ACK is sent.
    QTest::newRow("ACK then silence: one EOT")
        << QByteArray(1, ack) << "" << QByteArray(1, eot) << noAnswer << "ошибка";
    QTest::newRow("silent after ENQ")
        << handshake << "" << QByteArray() + eot + ack << noAnswer << "ошибка";
    // Cutting the first byte off removes the STX. The bytes that follow are not taken for an
    // answer, though they would otherwise be complete.
    QTest::newRow("no STX")
        << handshake + answer(bytes({0x55, 0x00, 0x03})).mid(1) + eot << "" << QByteArray() + eot + ack
        << noAnswer << "ошибка";
    QTest::newRow("cut off mid-answer")
        << handshake + char(devlink::STX) + bytes({0x55, 0x00}) << "" << QByteArray() + eot + ack
        << noAnswer << "ошибка";
    QTest::newRow("cut off after an escape DLE")
        << handshake + char(devlink::STX) + bytes({0x55, 0x00, 0x10}) << "" << QByteArray() + eot + ack
        << noAnswer << "ошибка";
    QTest::newRow("no checksum after ETX")
        << handshake + char(devlink::STX) + bytes({0x55, 0x00, 0x03}) << "" << QByteArray() + eot + ack
        << noAnswer << "ошибка";
    QTest::newRow("no ETX in 100 bytes")
        << handshake + char(devlink::STX) + QByteArray(120, 0x20) << "" << QByteArray() + eot + ack
        << noAnswer << "ошибка";
    QTest::newRow("100 bytes then ETX is too long")
        << handshake + answer(QByteArray(100, 0x20) + char(3)) + eot << "" << QByteArray() + eot + ack
        << noAnswer << "ошибка";
    // The right sum is 55 ^ 00 ^ 03 = 56, and A9 comes instead. The second ACK still goes out, but
    // the code 00 inside must not be reported as success, so the last code stays as it was.
    QTest::newRow("wrong checksum: acknowledged, not used")
        << handshake + char(devlink::STX) + bytes({0x55, 0x00, 0x03, 0xA9}) + eot << "" << hostAcks
        << "Ответ ФР искажен" << "ошибка";
}

void TestExchange::reception()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, answerHex);
    QFETCH(QByteArray, sentBack);
    QFETCH(QString, panel1);
    QFETCH(QString, lastCode);
    Rig rig;
    rig.port.input = stream;

    // Reception and reporting are two steps: Otwet talks to the device and returns the answer, and
    // Oshibka turns that answer into the status text and the last code.
    const devlink::Answer got = rig.link.Otwet();
    rig.link.Oshibka(got);

    QCOMPARE(got.hex(), answerHex);
    QCOMPARE(rig.port.sent.toHex(' '), sentBack.toHex(' '));
    QCOMPARE(rig.display.panel1, panel1);
    QCOMPARE(rig.link.lastCode(), lastCode);
    QCOMPARE(rig.display.memo1Clears, 1);
    // In the failure rows no code was read, and this word is what a fresh link holds before its
    // first code. The display's own copy is therefore checked just for the rows that delivered
    // one.
    if (lastCode != "ошибка")
        QCOMPARE(rig.display.lastCode, lastCode);
}

void TestExchange::receptionBoundsItsWaits()
{
    // A silent device: the first read and the 50 of the ENQ wait.
    Rig silent;
    silent.link.Otwet();
    QCOMPARE(silent.port.readTimeouts, 51);

    // Silent after its ENQ: the 50 reads of the STX wait, and no more.
    Rig afterEnq;
    afterEnq.port.input = QByteArray() + char(devlink::ACK) + char(devlink::ENQ);
    afterEnq.link.Otwet();
    QCOMPARE(afterEnq.port.readTimeouts, 50);

    // An answer that never ends: the rest is drained, so it cannot pass for
    // the reply to the next enquiry.
    Rig endless;
    endless.port.input = QByteArray() + char(devlink::ACK) + char(devlink::ENQ) + char(devlink::STX) +
                         QByteArray(300, 0x20);
    endless.link.Otwet();
    // Reception gives up after 100 of the 300 bytes; the other 200 must be gone as well. The
    // single timeout checked next is the quiet read that shows the line has run dry.
    QVERIFY(endless.port.input.isEmpty());
    QCOMPARE(endless.port.readTimeouts, 1);
}

// Rows for what a reception keeps besides a usable answer: how it ended, the bytes that came with
// escapes removed, the checksum that arrived and the one worked out. They let a log show a failed
// answer without any operation acting on it.
void TestExchange::receptionKeepsWhatCame_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<int>("checksum");  // -1: none came
    QTest::addColumn<int>("expected");

    using End = devlink::Answer::End;
    const char ack = devlink::ACK, enq = devlink::ENQ, stx = devlink::STX, eot = devlink::EOT;
    const QByteArray handshake = QByteArray() + ack + enq;
    QTest::newRow("sound, escapes removed")
        << handshake + answer(bytes({0x55, 0x00, 0x10, 0x03, 0x03})) + eot << int(End::Sound) << "0255000303"
        << (0x55 ^ 0x10 ^ 0x03 ^ 0x03) << (0x55 ^ 0x10 ^ 0x03 ^ 0x03);
    // The computed sum is 55 ^ 8C ^ 03 = DA against the A9 that came. Both are kept next to the
    // bytes, so the mismatch can be shown afterwards.
    QTest::newRow("damaged: the bytes are kept")
        << handshake + stx + bytes({0x55, 0x8C, 0x03, 0xA9}) + eot << int(End::ChecksumWrong) << "02558C03"
        << 0xA9 << (0x55 ^ 0x8C ^ 0x03);
    // The closing 03 is escaped, so it is data and the answer has no end. With no ETX reached, no
    // sum is worked out and the expected value stays 0.
    QTest::newRow("cut off")
        << handshake + stx + bytes({0x55, 0x10, 0x03}) << int(End::CutOff) << "025503" << -1 << 0;
    // Here the ETX did come, so the expected sum, 56, is known although the device never sent its
    // own.
    QTest::newRow("no checksum")
        << handshake + stx + bytes({0x55, 0x00, 0x03}) << int(End::NoChecksum) << "02550003" << -1
        << (0x55 ^ 0x03);
    QTest::newRow("no ETX")
        << handshake + stx + QByteArray(120, 0x20) << int(End::NoEtx) << "02" + QString("20").repeated(100)
        << -1 << 0;
    QTest::newRow("no STX") << handshake + bytes({0x55, 0x00, 0x03}) << int(End::NoStx) << "" << -1 << 0;
    QTest::newRow("not announced") << QByteArray(1, ack) << int(End::NotAnnounced) << "" << -1 << 0;
}

void TestExchange::receptionKeepsWhatCame()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, end);
    QFETCH(QString, hex);
    QFETCH(int, checksum);
    QFETCH(int, expected);
    Rig rig;
    rig.port.input = stream;

    const devlink::Answer got = rig.link.Otwet();

    QCOMPARE(int(got.end), end);
    QCOMPARE(got.received(), hex);
    // The checksum is optional, since 0 is a valid value and cannot stand for "none came". It must
    // be tested before it is dereferenced below.
    QCOMPARE(got.checksum.has_value(), checksum >= 0);
    if (checksum >= 0)
        QCOMPARE(int(*got.checksum), checksum);
    // received() gives the bytes however the reception ended, while hex() and code() are empty for
    // anything but a sound answer. Callers that act on an answer rely on that difference.
    QCOMPARE(int(got.expectedChecksum), expected);
    // What the operations read: only a sound answer.
    QCOMPARE(got.hex(), end == int(devlink::Answer::End::Sound) ? hex : QString());
    QCOMPARE(got.code().has_value(), end == int(devlink::Answer::End::Sound));
    QCOMPARE(got.damaged(), end == int(devlink::Answer::End::ChecksumWrong));
}

// Reads one good answer with code 02, then a silence, and checks that the silence does not
// overwrite the code through either reporting call. A caller must look at the answer itself, not
// at lastCode(), to learn whether the latest exchange worked.
void TestExchange::noAnswerKeepsLastCode()
{
    Rig rig;
    rig.port.input = QByteArray() + char(devlink::ACK) + char(devlink::ENQ) +
                     answer(bytes({0x55, 0x02, 0x03})) + char(devlink::EOT);
    rig.link.Oshibka2(rig.link.Otwet());
    QCOMPARE(rig.link.lastCode(), QString("02"));
    QCOMPARE(rig.display.panel1, QString());  // Oshibka2 shows nothing

    // The first reception used up the input, so this one meets a silent line.
    const devlink::Answer silence = rig.link.Otwet();
    rig.link.Oshibka2(silence);
    QCOMPARE(silence.hex(), QString());
    QCOMPARE(rig.link.lastCode(), QString("02"));
    rig.link.Oshibka(silence);
    QCOMPARE(rig.link.lastCode(), QString("02"));
    QCOMPARE(rig.display.panel1, QString("Нет ответа от ФР"));
    // Equal to the number of receptions, two, although reporting was called three times.
    QCOMPARE(rig.display.memo1Clears, 2);
}

// The device answers the enquiry with NAK, so it is busy. The frame must stay unsent, and neither
// memo nor status bar is touched; telling the user is left to the caller, who has the reply in
// x.enq.
void TestExchange::commandWithoutAckSendsNothing()
{
    Rig rig;
    rig.port.input = QByteArray(1, char(devlink::NAK));
    const devlink::Exchange x = rig.link.command(rig.link.requestFrame(0x45));
    QVERIFY(!x.sent);
    QVERIFY(x.enq.busy());
    QCOMPARE(x.enq.hex(), QString("15"));
    QCOMPARE(rig.port.sent, QByteArray(1, char(devlink::ENQ)));
    QCOMPARE(rig.display.memo1Clears, 0);
    QCOMPARE(rig.display.panel1, QString());
}

void TestExchange::commandSendsFrameAndReports()
{
    Rig rig;
    // The two ACKs answer different things: the first the enquiry, the second the frame. ENQ then
    // announces the answer.
    rig.port.input = QByteArray() + char(devlink::ACK) + char(devlink::ACK) + char(devlink::ENQ) +
                     answer(bytes({0x55, 0x00, 0x03})) + char(devlink::EOT);
    const devlink::Exchange x = rig.link.command(rig.link.requestFrame(0x3F));
    QVERIFY(x.sent);
    QCOMPARE(x.answer.hex(), QString("02550003"));
    // In order: ENQ, the frame 02 00 30 3F 03 0C, then EOT, ACK, ACK. No password was set, so 30
    // is what a new link uses, and the checksum is 30 ^ 3F ^ 03 = 0C.
    QCOMPARE(rig.port.sent.toHex(' '), QByteArray("05 02 00 30 3f 03 0c 04 06 06"));
    QCOMPARE(rig.display.panel1, QString("00-Ошибок нет"));
}

void TestExchange::frameGoesOutInOneWriteTracedByteByByte()
{
    Rig rig;
    trace::Trace trace;
    rig.link.setTrace(&trace);
    rig.port.input = QByteArray() + char(devlink::ACK) + char(devlink::ACK) + char(devlink::ENQ) +
                     answer(bytes({0x55, 0x00, 0x03})) + char(devlink::EOT);

    // The data are the values of DLE and ETX, chosen to show that they leave unescaped. The second
    // 03 is the frame's own ETX; the sum is 30 ^ 45 ^ 10 ^ 03 ^ 03 = 65.
    QVERIFY(rig.link.command(rig.link.requestFrame(0x45, bytes({0x10, 0x03}))).sent);

    const QByteArray expected = QByteArray::fromHex("05 02 00 30 45 10 03 03 65 04 06 06");
    QCOMPARE(rig.port.sent.toHex(' '), expected.toHex(' '));
    // ENQ, the frame whole, EOT, and the two ACKs: five writes.
    QCOMPARE(rig.port.writes, 5);
    // The log still has every byte of it, in order.
    QByteArray traced;
    for (const trace::TraceEvent &e : trace.since(0))
        if (e.kind == trace::TraceEvent::Kind::Sent)
            traced.append(char(e.byte));
    QCOMPARE(traced.toHex(' '), expected.toHex(' '));
}

void TestExchange::quietReportLeavesStatusBar()
{
    Rig rig;
    // Text put there beforehand, so that any write to the status bar during the quiet command
    // shows. The code from the answer, 02, must still be recorded.
    rig.display.panel1 = "the cut's report";
    rig.port.input = QByteArray() + char(devlink::ACK) + char(devlink::ACK) + char(devlink::ENQ) +
                     answer(bytes({0x55, 0x02, 0x03})) + char(devlink::EOT);
    QVERIFY(rig.link.command(rig.link.requestFrame(0x45), DeviceLink::Report::Quiet).sent);
    QCOMPARE(rig.link.lastCode(), QString("02"));
    QCOMPARE(rig.display.panel1, QString("the cut's report"));
}

// Sorts each way a command can end by cause and by what the caller may assume. NotDone means the
// device did not carry it out. Unconfirmed means the frame was taken but no usable answer came, so
// the action may have happened and a blind repeat could do it twice.
void TestExchange::commandOutcomes_data()
{
    QTest::addColumn<QByteArray>("stream");  // the device's bytes after its ACK to the enquiry
    QTest::addColumn<int>("sendRoom");       // bytes the line takes; -1: all
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("why");

    using F = devlink::CommandFailure;
    using O = devlink::CommandOutcome;
    const char ack = devlink::ACK, enq = devlink::ENQ, stx = devlink::STX, eot = devlink::EOT;
    const QByteArray handshake = QByteArray() + ack + enq;
    QTest::newRow("code 00: done") << handshake + answer(bytes({0x55, 0x00, 0x03})) + eot << -1 << int(F::None)
                                   << int(O::Done) << "";
    QTest::newRow("code 67: refused") << handshake + answer(bytes({0x55, 0x67, 0x03})) + eot << -1
                                      << int(F::Refused) << int(O::NotDone) << "67-Нет бумаги";
    QTest::newRow("NAK to the frame: refused") << QByteArray(1, devlink::NAK) << -1 << int(F::FrameRefused)
                                               << int(O::NotDone) << "ФР отверг команду (NAK)";
    // Room for one byte lets the ENQ through and leaves none for the frame. Nothing of the command
    // has been taken, hence NotDone and not Unconfirmed.
    QTest::newRow("frame not taken by the line") << QByteArray() << 1 << int(F::NotSent) << int(O::NotDone)
                                                 << "запрос не отправлен: линия не принимала байты 500 мс";
    // The device took the frame; what it did is not known.
    QTest::newRow("silent after the frame") << QByteArray() << -1 << int(F::NoAnswer) << int(O::Unconfirmed)
                                            << "Нет ответа от ФР";
    QTest::newRow("silent after its ENQ") << handshake << -1 << int(F::NoAnswer) << int(O::Unconfirmed)
                                          << "Нет ответа от ФР";
    QTest::newRow("cut off") << handshake + stx + bytes({0x55}) << -1 << int(F::NoAnswer) << int(O::Unconfirmed)
                             << "Нет ответа от ФР";
    QTest::newRow("no ETX") << handshake + stx + QByteArray(120, 0x20) << -1 << int(F::NoAnswer)
                            << int(O::Unconfirmed) << "Нет ответа от ФР";
    QTest::newRow("wrong checksum") << handshake + stx + bytes({0x55, 0x00, 0x03, 0xA9}) + eot << -1
                                    << int(F::DamagedAnswer) << int(O::Unconfirmed) << "Ответ ФР искажен";
}

void TestExchange::commandOutcomes()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, sendRoom);
    QFETCH(int, failure);
    QFETCH(int, outcome);
    QFETCH(QString, why);
    Rig rig;
    rig.port.input = QByteArray(1, char(devlink::ACK));
    rig.port.sendRoom = sendRoom;
    // The device's part comes once the frame is out.
    rig.port.beforeRead = [&rig, stream](int read) {
        // The enquiry's read takes the ACK first; from the next read on the stream stands in its
        // place. Loaded from the start, these bytes would already be on the line before the frame
        // went out.
        if (read == 1)
            rig.port.input = stream;
    };

    const devlink::Exchange x = rig.link.command(rig.link.requestFrame(0x4C, "x"));

    QCOMPARE(int(devlink::commandFailure(rig.link, x)), failure);
    QCOMPARE(int(devlink::commandOutcome(x)), outcome);
    QCOMPARE(devlink::whyCommandFailed(rig.link, x), why);
    // A refused frame is not waited on for an answer that will not come.
    if (failure == int(devlink::CommandFailure::FrameRefused))
        QCOMPARE(rig.port.readTimeouts, 0);
}

// Each row lists what the device says to successive ENQs, and how many ENQs the host should spend
// before settling on a reply.
void TestExchange::strayBytesBeforeTheReplyAreLetPass_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");  // the device's reply to each ENQ in turn
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("enquiries");

    const QByteArray ack(1, char(devlink::ACK));
    const QByteArray tail = bytes({0x00, 0x03, 0x56, 0x04});
    QTest::newRow("an old answer's tail, then ACK") << QList<QByteArray>{tail, ack} << true << "06" << 2;
    // A device still waiting for the acknowledgement of its old answer keeps
    // quiet once, then sends its EOT: not a silent device.
    QTest::newRow("tail, silence, EOT, then ACK")
        << QList<QByteArray>{bytes({0x00, 0x03, 0x56}), {}, bytes({0x04}), ack} << true << "06" << 4;
    // Five replies are on offer but only four are asked for: the first enquiry and three repeats.
    // The last stray byte is then handed back as the reply, so the loop ends even on endless
    // noise.
    QTest::newRow("a device that only sends garbage: bounded")
        << QList<QByteArray>{bytes({0x33}), bytes({0x33}), bytes({0x33}), bytes({0x33}), bytes({0x33})} << true
        << "33" << 4;
    QTest::newRow("silence alone is not retried") << QList<QByteArray>{{}, ack} << true << "" << 1;
    // With retries off, the first byte of the tail, 00, is the reply, although an ACK was waiting
    // behind a second ENQ.
    QTest::newRow("a search's try takes the first reply") << QList<QByteArray>{tail, ack} << false << "00" << 1;
}

void TestExchange::strayBytesBeforeTheReplyAreLetPass()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, retry);
    QFETCH(QString, reply);
    QFETCH(int, enquiries);
    // The replies are held through a shared pointer because the port keeps the device function and
    // may copy it. Every copy then takes from the same list, and a const lambda can still change
    // it.
    auto left = std::make_shared<QList<QByteArray>>(replies);
    Rig rig([left](const QString &, qint32, quint8 sent) {
        // A reply is used up by an ENQ alone. Once the list is empty the device is silent, so a
        // host that asks too often shows up in the count of ENQs and not as a crash.
        if (sent != devlink::ENQ || left->isEmpty())
            return QByteArray();
        return left->takeFirst();
    });

    const devlink::EnqReply got =
        rig.link.Zapros(retry ? DeviceLink::Retry::AfterStrayBytes : DeviceLink::Retry::Never);

    QCOMPARE(got.hex(), reply);
    // Comparing the whole of what was sent also proves that the host answers the old tail with
    // nothing, neither ACK nor EOT.
    QCOMPARE(rig.port.sent, QByteArray(enquiries, char(devlink::ENQ)));
}

void TestExchange::heldUpHostTakesTheAnswerThatCame()
{
    // The whole answer came while the host was held up (a loaded machine, a
    // stopped process) past the answer's time bound: it is the answer, not
    // a device too slow.
    Rig rig;
    QVERIFY(rig.link.openPort("COM1", 115200));  // the answer's bound: about a second
    rig.port.input = QByteArray() + char(devlink::ACK) + char(devlink::ENQ) +
                     answer(bytes({0x55, 0x00, 0x03})) + char(devlink::EOT);
    rig.port.beforeRead = [](int read) {
        // One pause of 1.2 seconds outlasts the bound, yet every remaining byte is already waiting
        // in the input. The time limit may end the reception only when there is nothing left to
        // read, or a sound answer would be thrown away.
        if (read == 4)  // inside the answer, after STX and two bytes
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    };

    const devlink::Answer got = rig.link.Otwet();

    QCOMPARE(int(got.end), int(devlink::Answer::End::Sound));
    QCOMPARE(got.hex(), QString("02550003"));
    QVERIFY(rig.port.input.isEmpty());
}

void TestExchange::dripPastTheBoundIsDrainedBeforeTheNextStep()
{
    // A device that drips its answer slower than the line carries it: the
    // reception gives up at its bound, and what it still sends is read off
    // the line, so that it cannot pass for the next enquiry's reply.
    Rig rig;
    QVERIFY(rig.link.openPort("COM1", 115200));  // the answer's bound: about a second
    const QByteArray stream = QByteArray() + char(devlink::ACK) + char(devlink::ENQ) + char(devlink::STX) +
                              QByteArray(16, 0x20);
    // Four of the 19 bytes are there at once; the other 15 come one per read, 100 ms apart, about
    // 1.5 seconds in all. That is longer than the bound, while no single gap looks like silence.
    rig.port.input = stream.left(4);
    // Shared so that the function held by the port and the check at the end see the same position
    // in the stream.
    auto dripped = std::make_shared<qsizetype>(4);
    rig.port.beforeRead = [&rig, stream, dripped](int) {
        // A byte every 100 ms: the bound at 115200 is about a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (*dripped < stream.size())
            rig.port.input.append(stream.at((*dripped)++));
    };

    const devlink::Answer got = rig.link.Otwet();

    QCOMPARE(int(got.end), int(devlink::Answer::End::TooSlow));
    // Reaching the end of the stream shows that reading went on after the bound was passed. Had it
    // stopped there, later bytes would still be unsent.
    QCOMPARE(*dripped, stream.size());
    QVERIFY(rig.port.input.isEmpty());
}

// A stop is already requested when the reception begins. As long as bytes keep coming, the answer
// is read and acknowledged to its end, since leaving midway would put its rest in front of the
// next enquiry's reply.
void TestExchange::stopDuringAnAnswerLetsItFinish_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("sentBack");

    const char ack = devlink::ACK, enq = devlink::ENQ, stx = devlink::STX, eot = devlink::EOT;
    const QByteArray handshake = QByteArray() + ack + enq;
    QTest::newRow("the answer comes whole: read, acknowledged")
        << handshake + answer(bytes({0x55, 0x00, 0x03})) + eot << int(devlink::Answer::End::Sound)
        << QByteArray() + eot + ack + ack;
    // The first silence ends it: a stop is never held by a silent device.
    QTest::newRow("the device falls silent: stopped there")
        << handshake + stx + bytes({0x55}) << int(devlink::Answer::End::Stopped) << QByteArray() + eot + ack;
    QTest::newRow("nothing comes: stopped at the first read")
        << QByteArray() << int(devlink::Answer::End::Stopped) << QByteArray();
}

void TestExchange::stopDuringAnAnswerLetsItFinish()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, end);
    QFETCH(QByteArray, sentBack);
    Rig rig;
    rig.port.input = stream;
    rig.link.requestStop();

    const devlink::Answer got = rig.link.Otwet();

    QCOMPARE(int(got.end), end);
    QCOMPARE(rig.port.sent.toHex(' '), sentBack.toHex(' '));
    QVERIFY(rig.port.input.isEmpty());
    // At most one quiet read is spent, against the 50 that a reception without a stop allows for
    // the ENQ.
    QVERIFY(rig.port.readTimeouts <= 1);
}

void TestExchange::stopWhileTheEnquiryWaitsIsNotLost()
{
    // The stop comes while the enquiry's read waits on a silent device: the
    // silence is the stop's, not the device's.
    Rig rig;
    // Asks for the stop from inside the read, when the check before the enquiry has already been
    // passed. It can be noticed only afterwards.
    rig.port.beforeRead = [&rig](int) { rig.link.requestStop(); };

    const devlink::EnqReply reply = rig.link.Zapros();

    QVERIFY(reply.none());
    QVERIFY(rig.link.interrupted());
    // The exchange is put together by hand from the empty reply, with no frame sent and no answer.
    // An empty reply alone looks like a silent device; the link is passed along because it knows
    // of the stop, and that has to win.
    QCOMPARE(int(devlink::commandFailure(rig.link, devlink::Exchange{reply, false, {}})),
             int(devlink::CommandFailure::Stopped));
}

// Covers the gap between the enquiry and the frame. Stopping here is still clean for the caller:
// the outcome is NotDone, while after the frame it could only be Unconfirmed.
void TestExchange::stopAfterTheEnquiryKeepsTheFrameHome()
{
    // The stop comes while the enquiry waits, and the device then says ACK:
    // the command is stopped before its frame, which never leaves.
    Rig rig(FakePort::ready());
    rig.port.beforeRead = [&rig](int) { rig.link.requestStop(); };

    const devlink::Exchange x = rig.link.command(rig.link.requestFrame(0x4C, "x"));

    QVERIFY(x.enq.ready());
    QVERIFY(!x.sent);
    QCOMPARE(rig.port.sent, QByteArray(1, char(devlink::ENQ)));
    QCOMPARE(int(devlink::commandOutcome(x)), int(devlink::CommandOutcome::NotDone));
    QCOMPARE(rig.display.panel1, QString("Остановлено"));
}

// Gives the speed asked for and the speed the time bound is worked out from. The two agree where a
// real serial line runs at that speed; a raw socket gets the fixed pace 2400 whatever was asked.
void TestExchange::answersAreBoundedByTheLinesOwnPace_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pace");
    QTest::newRow("a serial port at 9600") << "COM1" << 9600 << 9600;
    QTest::newRow("a serial port at 115200") << "COM1" << 115200 << 115200;
    QTest::newRow("RFC 2217: the far end's line runs at the speed set") << "rfc2217://127.0.0.1:2217" << 9600 << 9600;
    // A raw socket has no speed: --speed 50 (or 1) must not make a drip
    // hold the line for minutes.
    QTest::newRow("a raw socket, --speed 50") << "tcp://127.0.0.1:2000" << 50 << 2400;
    QTest::newRow("a raw socket, --speed 115200") << "tcp://127.0.0.1:2000" << 115200 << 2400;
}

void TestExchange::answersAreBoundedByTheLinesOwnPace()
{
    QFETCH(QString, port);
    QFETCH(int, speed);
    QFETCH(int, pace);
    FakePort fake;
    RecordingDisplay display;
    // Built without Rig, since each row needs its device registered under that row's own port name
    // before it can be opened.
    DeviceLink link(fake, display);
    fake.addPort(port, FakePort::silent());
    QVERIFY(link.openPort(port, speed));
    QCOMPARE(link.paceSpeed(), pace);
    // The bound follows: the answer's wire time twice, and a second.
    QVERIFY(DeviceLink::answerBoundMs(pace) < 3000);
}

// Runs the tests under a core application without a GUI, so no screen is needed; the display here
// is a recording object. The .moc file is included after it because the Q_OBJECT class is declared
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestExchange)
#include "test_exchange.moc"
