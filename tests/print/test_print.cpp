// Character conversion, the four line frames byte for byte, the print run
// and the paper cut, against the in-memory port.

#include "link/control_bytes.h"
#include "link/hex_text.h"
#include "print/default_sample.h"
#include "print/line_commands.h"
#include "print/paper_cut.h"
#include "print/print_run.h"
#include "print/windows1251.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_port.h"
#include "tests/support/recording_display.h"
#include "trace/trace.h"
#include "trace_reading/trace_frames.h"
#include "trace_reading/trace_text.h"

#include <QtTest>

using devlink::DeviceLink;
using print::LineForm;

Q_DECLARE_METATYPE(print::LineForm)
Q_DECLARE_METATYPE(devlink::CommandFailure)

namespace {

// A request frame worked out independently of the code under test.
QByteArray frame(quint8 password, quint8 command, const QByteArray &payload)
{
    QByteArray f = bytes({0x02, 0x00}) + char(password) + char(command) + payload + char(0x03);
    quint8 sum = 0;
    for (qsizetype i = 1; i < f.size(); ++i)
        sum ^= quint8(f[i]);
    return f + char(sum);
}

const QByteArray boldParameters = bytes({0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0});

// A device that answers every frame with code 00 and keeps the frames.
struct Recorder {
    QList<QByteArray> frames;
    QByteArray modeAnswer = bytes({0x55, 0x02});  // answer to the poll 0x45
    QByteArray cutAnswer = bytes({0x55, 0x00});
    QList<int> nakEnquiries;  // which enquiries (counted from 1) get NAK
    int enquiries = 0;

    FakePort::Device device()
    {
        auto answering = FakePort::answering([this](const QByteArray &f) {
            frames << f;
            const quint8 command = quint8(f[3]);
            if (command == 0x45)
                return modeAnswer;
            return command == 0x75 ? cutAnswer : bytes({0x55, 0x00});
        });
        return [this, answering](const QString &port, qint32 speed, quint8 sent) {
            if (sent == devlink::ENQ && nakEnquiries.contains(++enquiries))
                return QByteArray(1, char(devlink::NAK));
            return answering(port, speed, sent);
        };
    }
};

struct Rig {
    FakePort port;
    RecordingDisplay display;
    DeviceLink link{port, display};
    Recorder device;

    Rig() { port.attach(device.device()); }
};

QStringList sampleLines()
{
    QStringList lines = print::defaultSample().split('\n');
    lines.removeLast();  // the text ends with a line break
    return lines;
}

}  // namespace

class TestPrint : public QObject {
    Q_OBJECT
private slots:
    void conversion_data();
    void conversion();
    void lineFrames_data();
    void lineFrames();

    void marks_data();
    void marks();
    void defaultSamplePrintsTwentyOneFrames();
    void nakedLineIsSkippedAndNextPrints();
    void runWithoutDeviceSendsNoFrame();
    void runThatLostLinesSaysSo_data();
    void runThatLostLinesSaysSo();
    void runCountsUnconfirmedLinesApart_data();
    void runCountsUnconfirmedLinesApart();
    void lineNoiseAfterAnAnswerLosesNoLine();
    void silentDeviceEndsTheRun_data();
    void silentDeviceEndsTheRun();
    void runStopsAtItsNextRead();
    void stopDuringAnEnquiryCountsNoFrame();
    void lineThatDidNotLeaveIsNotPrinted();

    void cutEndsWhenModeIs02();
    void cutNeverSeenReadyIsNotDone();
    void cutWaitReadsTheModeAsTheStateCodeQuery_data();
    void cutWaitReadsTheModeAsTheStateCodeQuery();
    void cutOnClosedPortReturnsAtOnce();
    void cutDropsAStrayByteBeforeItsPoll();
    void cutThatDidNotGoThroughSaysWhy_data();
    void cutThatDidNotGoThroughSaysWhy();
    void cutWaitStoppedIsNotConfirmed_data();
    void cutWaitStoppedIsNotConfirmed();
};

void TestPrint::conversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("device");  // after Windows-1251 and kodirowka3
    QTest::newRow("А Б") << "АБ" << bytes({0x80, 0x81});
    QTest::newRow("Я") << "Я" << bytes({0x9F});
    QTest::newRow("а п") << "ап" << bytes({0xA0, 0xAF});
    QTest::newRow("р я") << "ря" << bytes({0xE0, 0xEF});
    QTest::newRow("Ё ё № unchanged") << "Ёё№" << bytes({0xA8, 0xB8, 0xB9});
    QTest::newRow("ASCII and space unchanged") << "A z~ 1" << QByteArray("A z~ 1");
    QTest::newRow("no Windows-1251 form") << "☃" << QByteArray("?");
    QTest::newRow("text after it is kept") << "a☃бc" << bytes({'a', '?', 0xA1, 'c'});
    QTest::newRow("outside the BMP, one ?") << QString::fromUcs4(U"\U0001F600") << QByteArray("?");
    QTest::newRow("combining accent") << QString::fromUtf8("е\u0301") << bytes({0xA5, '?'});
    QTest::newRow("euro sign kept") << "€" << bytes({0x88});
}

void TestPrint::conversion()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, device);
    QByteArray converted;
    for (const char c : print::toWindows1251(text))
        converted.append(char(print::kodirowka3(quint8(c))));
    QCOMPARE(converted.toHex(' '), device.toHex(' '));
}

void TestPrint::lineFrames_data()
{
    QTest::addColumn<LineForm>("form");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain empty") << LineForm::Plain << "30" << "" << bytes({2, 0, 0x30, 0x4C, 3, 0x30 ^ 0x4F});
    QTest::newRow("double empty") << LineForm::Double << "30" << "" << bytes({2, 0, 0x30, 0x4C, 3, 0x30 ^ 0x4F});
    QTest::newRow("bold empty") << LineForm::Bold << "21" << ""
                                << bytes({2, 0, 0x21, 0x87}) + boldParameters + bytes({3, 0x21 ^ 0x84});
    QTest::newRow("fiscal empty") << LineForm::FiscalSign << "30" << "" << bytes({2, 0, 0x30, 0x4C, 3, 0x30 ^ 0x4F});
    QTest::newRow("plain letters") << LineForm::Plain << "30" << "АБря Ёё№" << frame(0x30, 0x4C, bytes({0x80, 0x81, 0xE0, 0xEF, 0x20, 0xA8, 0xB8, 0xB9}));
    QTest::newRow("plain outside Windows-1251") << LineForm::Plain << "30" << "a☃" << frame(0x30, 0x4C, "a?");
    QTest::newRow("double spaces only") << LineForm::Double << "30" << "   " << frame(0x30, 0x4C, "   ");
    QTest::newRow("bold spaces only") << LineForm::Bold << "30" << "  " << frame(0x30, 0x87, boldParameters + "  ");
    QTest::newRow("double letters") << LineForm::Double << "30" << "Ая 1" << frame(0x30, 0x4C, bytes({9, 0x80, 9, 0xEF, 0x20, 9, '1'}));
    QTest::newRow("bold letters") << LineForm::Bold << "05" << "ИТОГ _1" << frame(0x05, 0x87, boldParameters + bytes({9, 0x88, 9, 0x92, 9, 0x8E, 9, 0x83, 0x20, 9, '_', 9, '1'}));
    // A control character goes as "?": raw, 0x03 would end the frame early,
    // 0x10 escape the byte after it and 0x09 widen the next character. (A
    // sample's TAB reaches a line as blanks, by the paper's rule.)
    const QString controls = QString("a\x03" "b\x10") + QChar(0) + "c\x1f";
    QTest::newRow("plain control characters") << LineForm::Plain << "30" << controls << frame(0x30, 0x4C, "a?b??c?");
    QTest::newRow("DEL is a control character") << LineForm::Double << "30" << "a\x7f" << frame(0x30, 0x4C, "\x09" "a\x09?");
    QTest::newRow("double control characters") << LineForm::Double << "30" << "\t\x02 \x04"
        << frame(0x30, 0x4C, bytes({9, '?', 9, '?', ' ', 9, '?'}));
    QTest::newRow("bold control characters") << LineForm::Bold << "30" << "\x03"
        << frame(0x30, 0x87, boldParameters + bytes({9, '?'}));
    QTest::newRow("fiscal control characters") << LineForm::FiscalSign << "30" << "^\x03\x05"
        << frame(0x30, 0x4C, "^??");
    QTest::newRow("plain TAB is no prefix") << LineForm::Plain << "30" << "a\tb" << frame(0x30, 0x4C, "a?b");
    QTest::newRow("double TAB is no prefix") << LineForm::Double << "30" << "\t" << frame(0x30, 0x4C, bytes({9, '?'}));
    QTest::newRow("bold TAB is no prefix") << LineForm::Bold << "30" << "\tb"
        << frame(0x30, 0x87, boldParameters + bytes({9, '?', 9, 'b'}));
    QTest::newRow("fiscal TAB is no prefix") << LineForm::FiscalSign << "30" << "^\t" << frame(0x30, 0x4C, "^?");
    QTest::newRow("fiscal 11 characters kept") << LineForm::FiscalSign << "30" << "^ABCDEFGHIJ" << frame(0x30, 0x4C, "^ABCDEFGHIJ");
    QTest::newRow("fiscal 12 characters marked") << LineForm::FiscalSign << "30" << "^ABCDEFGHIJK"
        << frame(0x30, 0x4C, QByteArray("^ABCDEF") + bytes({9, 0xFC, 9, 0xF2}) + "K");
    QTest::newRow("fiscal sample line") << LineForm::FiscalSign << "30" << "^ККМ С [ФП]  1234567     ИНН 123456789012^"
        << frame(0x30, 0x4C, bytes({'^', 0x8A, 0x8A, 0x8C, ' ', 0x91, ' ', 9, 0xFC, 9, 0xF2}) + "  1234567     " + bytes({0x88, 0x8D, 0x8D}) + " 123456789012^");
    const QString of55 = "^" + QString(54, 'x');
    QTest::newRow("fiscal 55 characters") << LineForm::FiscalSign << "30" << of55
        << frame(0x30, 0x4C, QByteArray("^xxxxxx") + bytes({9, 0xFC, 9, 0xF2}) + QByteArray(44, 'x'));
    const QString of60 = "^" + QString(59, 'y');
    QTest::newRow("fiscal 60 characters") << LineForm::FiscalSign << "7A" << of60
        << frame(0x7A, 0x4C, QByteArray("^yyyyyy") + bytes({9, 0xFC, 9, 0xF2}) + QByteArray(49, 'y'));
    const QString of80 = QString(80, 'z');
    QTest::newRow("fiscal 80 characters") << LineForm::FiscalSign << "30" << of80
        << frame(0x30, 0x4C, QByteArray("zzzzzzz") + bytes({9, 0xFC, 9, 0xF2}) + QByteArray(69, 'z'));
}

void TestPrint::lineFrames()
{
    QFETCH(LineForm, form);
    QFETCH(QString, password);
    QFETCH(QString, line);
    QFETCH(QByteArray, expected);
    FakePort port;
    port.attach(FakePort::silent());
    RecordingDisplay display;
    DeviceLink link(port, display);
    link.setPassword(password);

    switch (form) {
    case LineForm::Plain: print::Print_srift_prostoj(link, line); break;
    case LineForm::Double: print::Print_srift_dwojnoj(link, line); break;
    case LineForm::Bold: print::Print_srift_gyrny(link, line); break;
    case LineForm::FiscalSign: print::Print_kkm_s_fp(link, line); break;
    }
    QCOMPARE(port.sent.toHex(' '), expected.toHex(' '));
}

void TestPrint::marks_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<LineForm>("form");
    QTest::addColumn<QString>("text");
    QTest::newRow("! alone") << "!" << LineForm::Bold << "";
    QTest::newRow("? alone") << "?" << LineForm::Double << "";
    QTest::newRow("!? is bold with ?") << "!?x" << LineForm::Bold << "?x";
    QTest::newRow("space then !") << " !x" << LineForm::Plain << " !x";
    QTest::newRow("^ is kept") << "^ККМ^" << LineForm::FiscalSign << "^ККМ^";
    QTest::newRow("# is plain text") << "#1234" << LineForm::Plain << "#1234";
    QTest::newRow("empty") << "" << LineForm::Plain << "";
}

void TestPrint::marks()
{
    QFETCH(QString, line);
    QFETCH(LineForm, form);
    QFETCH(QString, text);
    const print::MarkedLine marked = print::markedLine(line);
    QCOMPARE(marked.form, form);
    QCOMPARE(marked.text, text);
}

void TestPrint::defaultSamplePrintsTwentyOneFrames()
{
    Rig rig;
    const QStringList lines = sampleLines();
    QCOMPARE(lines.size(), 21);

    print::printRun(rig.link, lines);

    const QList<QByteArray> &frames = rig.device.frames;
    QCOMPARE(frames.size(), 21);
    QCOMPARE(rig.port.sent.count(char(devlink::ENQ)), 21);
    for (int i = 0; i < 21; ++i) {
        const quint8 command = quint8(frames[i][3]);
        QCOMPARE(command, i == 5 ? quint8(0x87) : quint8(0x4C));
    }
    // The bold line lost its "!", the double line its "?"; the fiscal-sign
    // line kept its "^" and carries the sign.
    QCOMPARE(frames[5].mid(15, 2).toHex(' '), QByteArray("09 88"));
    QCOMPARE(frames[7].mid(4, 1), QByteArray("^"));
    QCOMPARE(frames[7].mid(11, 4).toHex(' '), QByteArray("09 fc 09 f2"));
    QCOMPARE(frames[10].mid(4, 10), QByteArray("         \x09"));
    QCOMPARE(frames[6].mid(4, 5), QByteArray("#1234"));
    for (int i = 11; i < 21; ++i)
        QCOMPARE(frames[i].size(), 6);
    QCOMPARE(rig.display.panel1, QString("00-Ошибок нет"));
    // Success is said as plainly as a shortfall would be.
    QCOMPARE(rig.display.panel2, QString("Напечатано строк 21 из 21"));
    QCOMPARE(rig.display.progressDone, 21);
    // Each line's frame, whatever its form, in one write: with the enquiry,
    // the EOT and the two ACKs, five writes a line.
    QCOMPARE(rig.port.writes, 21 * 5);
}

void TestPrint::nakedLineIsSkippedAndNextPrints()
{
    Rig rig;
    rig.device.nakEnquiries = {2};
    print::printRun(rig.link, {"one", "two", "three"});
    QCOMPARE(rig.device.frames.size(), 2);
    QCOMPARE(rig.device.frames[0].mid(4, 3), QByteArray("one"));
    QCOMPARE(rig.device.frames[1].mid(4, 5), QByteArray("three"));
    QCOMPARE(rig.port.sent.count(char(devlink::ENQ)), 3);
}

void TestPrint::runWithoutDeviceSendsNoFrame()
{
    FakePort port;
    port.attach(FakePort::silent());
    RecordingDisplay display;
    display.panel1 = "before";
    DeviceLink link(port, display);

    print::printRun(link, {"a", "!b", "^c"});

    QCOMPARE(port.sent, QByteArray(3, char(devlink::ENQ)));  // one enquiry per line, nothing else
    // Nothing reached the paper: the earlier text must not stand as if it had.
    QCOMPARE(display.panel1, QString("Напечатано строк 0 из 3"));
    QCOMPARE(display.panel2, QString("строка 1: ФР не отвечает"));
}

void TestPrint::runThatLostLinesSaysSo_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("panel2");
    QTest::addColumn<devlink::CommandFailure>("kind");  // of the first line not printed
    using devlink::CommandFailure;
    QTest::newRow("port never opened") << "never opened" << "Напечатано строк 0 из 3"
                                       << "строка 1: порт закрыт: нажмите «Подключить ФР»"
                                       << CommandFailure::PortClosed;
    QTest::newRow("port absent") << "absent" << "Напечатано строк 0 из 3" << "строка 1: COM5: порт не найден"
                                 << CommandFailure::PortClosed;
    QTest::newRow("busy at line 2") << "busy 2" << "Напечатано строк 2 из 3" << "строка 2: ФР занят"
                                    << CommandFailure::DeviceBusy;
    QTest::newRow("refused line 2, no paper") << "code 67 at 2" << "Напечатано строк 2 из 3"
                                              << "строка 2: 67-Нет бумаги" << CommandFailure::Refused;
    QTest::newRow("line 2's frame refused with NAK") << "NAK to frame 2" << "Напечатано строк 2 из 3"
                                                     << "строка 2: ФР отверг команду (NAK)"
                                                     << CommandFailure::FrameRefused;
    // Asked again after the line has settled, and again: a device that
    // only ever answers garbage loses the line.
    QTest::newRow("stray replies to line 1") << "stray 1" << "Напечатано строк 2 из 3"
                                             << "строка 1: непонятный ответ ФР на запрос (33)"
                                             << CommandFailure::NoReply;
}

void TestPrint::runThatLostLinesSaysSo()
{
    QFETCH(QString, fault);
    QFETCH(QString, panel1);
    QFETCH(QString, panel2);
    QFETCH(devlink::CommandFailure, kind);
    Rig rig;
    rig.display.panel1 = "00-Ошибок нет";  // an earlier command's report
    int enquiries = 0;
    const auto device = rig.device.device();
    rig.port.addPort("COM2", [&](const QString &p, qint32 speed, quint8 sent) {
        if (sent == devlink::ENQ) {
            ++enquiries;
            if (fault == "busy 2" && enquiries == 2)
                return QByteArray(1, char(devlink::NAK));
            if (fault == "stray 1" && enquiries <= 4)
                return QByteArray("\x33");
        }
        QByteArray reply = device(p, speed, sent);
        if (fault == "NAK to frame 2" && enquiries == 2 && reply.size() > 1)
            return QByteArray(1, char(devlink::NAK));
        if (fault == "code 67 at 2" && enquiries == 2 && reply.size() > 1)
            return FakePort::answerSequence(bytes({0x55, 0x67}));
        return reply;
    });
    rig.port.close();
    if (fault == "absent")
        QVERIFY(!rig.link.openPort("COM5", 9600));
    else if (fault != "never opened")
        QVERIFY(rig.link.openPort("COM2", 9600));

    const print::PrintSummary summary = print::printRun(rig.link, {"one", "two", "three"});

    QCOMPARE(rig.display.panel1, panel1);
    QCOMPARE(rig.display.panel2, panel2);
    // The same, told to the caller.
    QCOMPARE(QString("Напечатано строк %1 из %2").arg(summary.printed).arg(summary.total), panel1);
    QCOMPARE(QString("строка %1: %2").arg(summary.firstFailedLine).arg(summary.firstFailure), panel2);
    QCOMPARE(summary.firstFailureKind, kind);
    QVERIFY(!summary.stopped);
    // Each line that got an answer still had its own report.
    if (fault == "code 67 at 2")
        QVERIFY(rig.display.panel1History.contains("67-Нет бумаги"));
}

void TestPrint::runCountsUnconfirmedLinesApart_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("printed");
    QTest::addColumn<QList<int>>("unconfirmed");
    QTest::addColumn<int>("firstFailedLine");
    QTest::addColumn<QString>("panel2");

    // The device took line 2; its answer went wrong: it may be on the paper.
    QTest::newRow("no answer to line 2") << "no answer 2" << 2 << QList<int>{2} << 0
                                         << "Напечатано строк 2 из 3, не подтверждено 1: проверьте чек на бумаге";
    QTest::newRow("line 2's answer damaged") << "damaged 2" << 2 << QList<int>{2} << 0
                                             << "Напечатано строк 2 из 3, не подтверждено 1: проверьте чек на бумаге";
    QTest::newRow("line 2's answer cut off") << "cut off 2" << 2 << QList<int>{2} << 0
                                             << "Напечатано строк 2 из 3, не подтверждено 1: проверьте чек на бумаге";
    QTest::newRow("every answer damaged") << "damaged all" << 0 << QList<int>{1, 2, 3} << 0
                                          << "Напечатано строк 0 из 3, не подтверждено 3: проверьте чек на бумаге";
    // Both are told: what to check first, then what surely did not print.
    QTest::newRow("line 1 damaged, line 3 refused")
        << "damaged 1, 67 at 3" << 1 << QList<int>{1} << 3
        << "Напечатано строк 1 из 3, не подтверждено 1: проверьте чек на бумаге; строка 3: 67-Нет бумаги";
}

void TestPrint::runCountsUnconfirmedLinesApart()
{
    QFETCH(QString, fault);
    QFETCH(int, printed);
    QFETCH(QList<int>, unconfirmed);
    QFETCH(int, firstFailedLine);
    QFETCH(QString, panel2);
    Rig rig;
    int frames = 0;
    const auto device = rig.device.device();
    rig.port.addPort("COM2", [&](const QString &p, qint32 speed, quint8 sent) {
        QByteArray reply = device(p, speed, sent);
        if (reply.size() <= 1)
            return reply;
        ++frames;
        const bool hit = fault == "damaged all" || fault == QString("damaged %1").arg(frames) ||
                         (fault == "damaged 1, 67 at 3" && frames == 1);
        if (fault == "no answer 2" && frames == 2)
            return QByteArray(1, char(devlink::ACK));  // taken, and then nothing
        if (fault == "cut off 2" && frames == 2)
            return reply.left(5);  // ACK, ENQ, STX and the first two bytes
        if (hit)
            reply[reply.size() - 2] = char(reply[reply.size() - 2] ^ 0xFF);  // the checksum, before EOT
        if (fault == "damaged 1, 67 at 3" && frames == 3)
            return FakePort::answerSequence(bytes({0x55, 0x67}));
        return reply;
    });
    rig.port.close();
    QVERIFY(rig.link.openPort("COM2", 9600));

    const print::PrintSummary summary = print::printRun(rig.link, {"one", "two", "three"});

    QCOMPARE(summary.printed, printed);
    QCOMPARE(summary.unconfirmed, int(unconfirmed.size()));
    QCOMPARE(summary.unconfirmedLines, unconfirmed);
    QCOMPARE(summary.firstFailedLine, firstFailedLine);
    QCOMPARE(summary.sent, 3);
    // Never "not printed" for a line that may be on the paper.
    for (const print::LineResult &line : summary.lines)
        QCOMPARE(line.outcome == devlink::CommandOutcome::Unconfirmed, unconfirmed.contains(line.line));
    QCOMPARE(rig.display.panel1, QString("Напечатано строк %1 из 3").arg(printed));
    QCOMPARE(rig.display.panel2, panel2);
}

void TestPrint::lineNoiseAfterAnAnswerLosesNoLine()
{
    // Noise on the line after the first answer's EOT (a NAK and a stray
    // byte) would be read as the reply to the next enquiry: each line
    // begins on a quiet line instead.
    Rig rig;
    int frames = 0;
    const auto device = rig.device.device();
    rig.port.addPort("COM2", [&](const QString &p, qint32 speed, quint8 sent) {
        QByteArray reply = device(p, speed, sent);
        if (reply.size() > 1 && ++frames == 1)
            reply.append(bytes({0x15, 0x33}));
        return reply;
    });
    rig.port.close();
    QVERIFY(rig.link.openPort("COM2", 9600));

    const print::PrintSummary summary = print::printRun(rig.link, {"one", "two", "three"});

    QCOMPARE(summary.printed, 3);
    QCOMPARE(rig.device.frames.size(), 3);
    QCOMPARE(rig.display.panel2, QString("Напечатано строк 3 из 3"));
}

void TestPrint::silentDeviceEndsTheRun_data()
{
    // What the device does with each line in turn: "ack" takes the enquiry
    // and then says nothing, "quiet" does not even answer the enquiry,
    // "busy" answers NAK, "damaged" answers wrong, "ok" prints.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("sent");       // frames that went out
    QTest::addColumn<bool>("abandoned");
    QTest::addColumn<QString>("panel2");
    const QString gaveUp = "печать прекращена: ФР не ответил ни на одну из 3 строк подряд";
    QTest::newRow("taken, never answered") << QStringList(8, "ack") << 3 << true
        << "Напечатано строк 0 из 8, не подтверждено 3: проверьте чек на бумаге; " + gaveUp;
    QTest::newRow("no reply to the enquiries") << QStringList(8, "quiet") << 0 << true << gaveUp;
    QTest::newRow("silent after some lines printed") << QStringList{"ok", "ok", "ack", "ack", "ack", "ok", "ok"} << 5
                                                   << true
        << "Напечатано строк 2 из 7, не подтверждено 3: проверьте чек на бумаге; " + gaveUp;
    // An answer of any kind breaks the row.
    QTest::newRow("a NAK between") << QStringList{"ack", "ack", "busy", "ack", "ack", "ok"} << 5 << false
        << "Напечатано строк 1 из 6, не подтверждено 4: проверьте чек на бумаге; строка 3: ФР занят";
    QTest::newRow("a damaged answer between") << QStringList{"ack", "ack", "damaged", "ack", "ack", "ok"} << 6
                                              << false
        << "Напечатано строк 1 из 6, не подтверждено 5: проверьте чек на бумаге";
    QTest::newRow("the last line silent too") << QStringList{"ok", "ack", "ack", "ack"} << 4 << false
        << "Напечатано строк 1 из 4, не подтверждено 3: проверьте чек на бумаге";
}

void TestPrint::silentDeviceEndsTheRun()
{
    QFETCH(QStringList, lines);
    QFETCH(int, sent);
    QFETCH(bool, abandoned);
    QFETCH(QString, panel2);
    Rig rig;
    int enquiries = 0;
    const auto device = rig.device.device();
    rig.port.addPort("COM2", [&](const QString &p, qint32 speed, quint8 s) -> QByteArray {
        const QString what = lines.value(enquiries - (s == devlink::ENQ ? 0 : 1), "ok");
        if (s == devlink::ENQ) {
            ++enquiries;
            const QString now = lines.value(enquiries - 1, "ok");
            if (now == "quiet")
                return {};
            if (now == "busy")
                return QByteArray(1, char(devlink::NAK));
        }
        QByteArray reply = device(p, speed, s);
        if (reply.size() > 1 && what == "ack")
            return {};
        if (reply.size() > 1 && what == "damaged")
            reply[reply.size() - 2] = char(reply[reply.size() - 2] ^ 0xFF);
        return reply;
    });
    rig.port.close();
    QVERIFY(rig.link.openPort("COM2", 9600));
    QStringList text;
    for (int i = 0; i < lines.size(); ++i)
        text << QString("line %1").arg(i + 1);

    const print::PrintSummary summary = print::printRun(rig.link, text);

    QCOMPARE(summary.abandoned, abandoned);
    QCOMPARE(summary.sent, sent);
    QCOMPARE(rig.display.panel2, panel2);
    // Every line is accounted for, the ones never tried named too.
    QCOMPARE(int(summary.lines.size()), int(lines.size()));
}

void TestPrint::runStopsAtItsNextRead()
{
    Rig rig;
    int linesSeen = 0;
    auto device = rig.device.device();
    rig.port.addPort("COM2", [&](const QString &p, qint32 s, quint8 sent) {
        QByteArray reply = device(p, s, sent);
        if (!reply.isEmpty() && quint8(reply[0]) == devlink::ACK && reply.size() > 1 && ++linesSeen == 2) {
            rig.link.requestStop();  // the user stops as the second line's frame goes out
            rig.port.log << "stop";
        }
        return reply;
    });
    rig.port.close();
    rig.port.setName("COM2");
    rig.port.open();

    const print::PrintSummary summary = print::printRun(rig.link, {"1", "2", "3", "4"});

    QVERIFY(summary.stopped);
    QCOMPARE(summary.sent, 2);
    QCOMPARE(rig.device.frames.size(), 2);
    // The frame went out whole; its answer, already on its way, is read to
    // its end and acknowledged, so the device is not left mid-answer; then
    // nothing more is sent.
    const QStringList afterStop = rig.port.log.mid(rig.port.log.indexOf("stop"));
    QCOMPARE(afterStop.filter(QRegularExpression("^send ")), QStringList({"send 04", "send 06", "send 06"}));
    QCOMPARE(afterStop.last(), QString("read 04"));
    QCOMPARE(summary.printed, 2);
    QCOMPARE(summary.firstFailedLine, 0);
    QCOMPARE(rig.display.panel1, QString("Печать остановлена: отправлено строк 2 из 4"));
    QCOMPARE(rig.display.panel2, QString("Напечатано строк 2 из 4"));
}

void TestPrint::stopDuringAnEnquiryCountsNoFrame()
{
    // The user stops while line 2's enquiry waits for its ACK: only the
    // enquiry went out, so the run has sent one line, not two.
    Rig rig;
    int enquiries = 0;
    auto device = rig.device.device();
    rig.port.addPort("COM2", [&](const QString &p, qint32 s, quint8 sent) {
        if (sent == devlink::ENQ && ++enquiries == 2) {
            rig.link.requestStop();
            return QByteArray();
        }
        return device(p, s, sent);
    });
    rig.port.close();
    rig.port.setName("COM2");
    rig.port.open();

    const print::PrintSummary summary = print::printRun(rig.link, {"1", "2", "3", "4"});

    QVERIFY(summary.stopped);
    QCOMPARE(rig.device.frames.size(), 1);
    QCOMPARE(summary.sent, 1);
    QCOMPARE(rig.display.panel1, QString("Печать остановлена: отправлено строк 1 из 4"));
}

void TestPrint::lineThatDidNotLeaveIsNotPrinted()
{
    // The far end stops taking bytes in the middle of line 2's frame, as
    // one that never reads does once its buffers are full.
    Rig rig;
    trace::Trace trace;
    rig.link.setTrace(&trace);
    // Line 1: ENQ, its 9-byte frame, EOT and two ACKs; line 2: ENQ and 3 bytes.
    rig.port.sendRoom = 13 + 1 + 3;

    const print::PrintSummary summary = print::printRun(rig.link, {"one", "two", "three"});

    QCOMPARE(summary.printed, 1);
    QCOMPARE(summary.firstFailedLine, 2);
    QCOMPARE(summary.firstFailureKind, devlink::CommandFailure::NotSent);
    QCOMPARE(rig.display.panel1, QString("Напечатано строк 1 из 3"));
    QCOMPARE(rig.display.panel2, QString("строка 2: запрос не отправлен: линия не принимала байты 500 мс"));
    QVERIFY(rig.display.panel1History.contains("Запрос не отправлен"));
    QCOMPARE(rig.device.frames.size(), 1);
    // Nothing is awaited from a device that never got the question.
    const QStringList afterFailure = rig.port.log.mid(rig.port.log.indexOf(QRegularExpression("unsent .*")));
    QVERIFY2(afterFailure.filter(QRegularExpression("^read ")).isEmpty(), qPrintable(afterFailure.join(", ")));

    // The trace keeps the bytes that did not leave apart from those that did.
    QStringList unsent, sentOfLine2;
    bool inLine2 = false;
    for (const QString &text : trace_reading::TraceText::of(trace.since(0)))
        if (text.contains("  -x "))
            unsent << text.section("  ", -2);
    for (const trace::TraceEvent &e : trace.since(0)) {
        if (e.kind == trace::TraceEvent::Kind::Group)
            inLine2 = e.text.startsWith("Печать: строка 2 ");
        if (inLine2 && e.kind == trace::TraceEvent::Kind::Sent)
            sentOfLine2 << devlink::hexByte(e.byte);
    }
    QCOMPARE(sentOfLine2, QStringList({"05", "02", "00", "30"}));
    QCOMPARE(unsent.size(), 6 + 1);  // the rest of line 2's frame, line 3's ENQ
    QVERIFY2(unsent.first().endsWith("-x 4C  не отправлен"), qPrintable(unsent.first()));
    QVERIFY2(unsent.last().endsWith("-x 05 ENQ  не отправлен"), qPrintable(unsent.last()));
    const QVector<trace_reading::FrameStep> steps = trace_reading::frameSteps(trace.since(0));
    const auto line2 = std::find_if(steps.begin(), steps.end(),
                                    [](const trace_reading::FrameStep &s) { return s.title.startsWith("Печать: строка 2 "); });
    QVERIFY(line2 != steps.end());
    QVERIFY(line2->failed());
    QVERIFY(std::any_of(line2->rows.begin(), line2->rows.end(), [](const trace_reading::FrameRow &r) {
        return r.bad && r.meaning.startsWith("не отправлено: 6 ");
    }));
}

void TestPrint::cutEndsWhenModeIs02()
{
    Rig rig;
    const print::CutSummary summary = print::paperCut(rig.link);
    QCOMPARE(summary.failure, devlink::CommandFailure::None);
    QCOMPARE(summary.why, QString());
    QVERIFY(!summary.stopped);
    QCOMPARE(rig.device.frames.size(), 2);
    QCOMPARE(rig.device.frames[0].toHex(' '), frame(0x30, 0x75, bytes({1})).toHex(' '));
    QCOMPARE(rig.device.frames[0].at(6), char(0x30 ^ 0x77));
    QCOMPARE(rig.device.frames[1].toHex(' '), frame(0x30, 0x45, {}).toHex(' '));
    QCOMPARE(rig.port.sent.count(char(devlink::ENQ)), 2);
    QCOMPARE(rig.display.panel1, QString("00-Ошибок нет"));  // the cut's report
    QCOMPARE(rig.display.panel2, QString("Отрезка выполнена"));
    QCOMPARE(rig.link.lastCode(), QString("02"));
}

void TestPrint::cutNeverSeenReadyIsNotDone()
{
    // The device takes the cut and reports its old mode to every poll: the
    // wait polls every 200 ms for 10 s, then says the cut was not seen done.
    Rig rig;
    rig.device.modeAnswer = bytes({0x55, 0x01});
    QList<int> pauses;
    rig.link.setSleeper([&pauses](int ms) { pauses << ms; });

    const print::CutSummary summary = print::paperCut(rig.link);

    QCOMPARE(summary.failure, devlink::CommandFailure::None);
    QVERIFY(summary.notConfirmed);
    QVERIFY(!summary.stopped);
    QCOMPARE(pauses, QList<int>(print::cutWaitMs / print::cutPollIntervalMs, print::cutPollIntervalMs));
    QCOMPARE(rig.device.frames.size(), 1 + pauses.size() + 1);  // the cut, then a poll before each pause and after the last
    for (qsizetype i = 1; i < rig.device.frames.size(); ++i)
        QCOMPARE(quint8(rig.device.frames[i][3]), quint8(0x45));
    QCOMPARE(rig.display.panel1, QString("Отрезка не подтверждена"));
    QCOMPARE(rig.display.panel2, QString("отрезка: ФР не сообщил о готовности за 10 с (режим 01)"));
    QCOMPARE(summary.notConfirmedWhy, QString("ФР не сообщил о готовности за 10 с (режим 01)"));
    QCOMPARE(rig.display.progressTotal, 10);
    QCOMPARE(rig.display.progressDone, 10);
}

void TestPrint::cutWaitReadsTheModeAsTheStateCodeQuery_data()
{
    // A state code answer whose byte 2 reads 0x10 has its mode in byte 3:
    // the cut's wait ends on the mode that query would show.
    QTest::addColumn<QByteArray>("poll");
    QTest::addColumn<QString>("panel2");
    QTest::newRow("02") << bytes({0x55, 0x02}) << "Отрезка выполнена";
    QTest::newRow("10, then 02") << bytes({0x55, 0x10, 0x02}) << "Отрезка выполнена";
    QTest::newRow("10, then 01") << bytes({0x55, 0x10, 0x01})
                                 << "отрезка: ФР не сообщил о готовности за 10 с (режим 01)";
    QTest::newRow("01, then 02") << bytes({0x55, 0x01, 0x02})
                                 << "отрезка: ФР не сообщил о готовности за 10 с (режим 01)";
}

void TestPrint::cutWaitReadsTheModeAsTheStateCodeQuery()
{
    QFETCH(QByteArray, poll);
    QFETCH(QString, panel2);
    Rig rig;
    rig.device.modeAnswer = poll;
    rig.link.setSleeper([](int) {});

    print::paperCut(rig.link);

    QCOMPARE(rig.display.panel2, panel2);
}

void TestPrint::cutOnClosedPortReturnsAtOnce()
{
    Rig rig;
    rig.port.close();
    rig.port.log.clear();
    print::paperCut(rig.link);
    QVERIFY(rig.port.sent.isEmpty());
    QCOMPARE(rig.port.readTimeouts, 0);
    QCOMPARE(rig.display.panel1, QString("Отрезка не выполнена"));
    QCOMPARE(rig.display.panel2, QString("порт закрыт: нажмите «Подключить ФР»"));
}

void TestPrint::cutDropsAStrayByteBeforeItsPoll()
{
    // A device that leaves one byte of line noise after each answer: read as
    // the poll's reply to its enquiry, it would lose that poll.
    Rig rig;
    auto device = rig.device.device();
    rig.port.addPort("COM2", [device](const QString &p, qint32 s, quint8 sent) {
        QByteArray reply = device(p, s, sent);
        if (reply.size() > 1 && reply.endsWith(char(devlink::EOT)))
            reply.append('\x33');
        return reply;
    });
    rig.port.close();
    rig.port.setName("COM2");
    rig.port.open();

    print::paperCut(rig.link);

    // The cut, then one poll that reads 02: two enquiries, both answered.
    QCOMPARE(rig.device.frames.size(), 2);
    QCOMPARE(quint8(rig.device.frames[1][3]), quint8(0x45));
    QCOMPARE(rig.port.sent.count(char(devlink::ENQ)), 2);
    QCOMPARE(rig.link.lastCode(), QString("02"));
    QVERIFY(rig.port.log.contains("discard 1"));
}

void TestPrint::cutThatDidNotGoThroughSaysWhy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("panel2");
    QTest::addColumn<devlink::CommandFailure>("kind");
    QTest::addColumn<int>("enquiries");  // a cut that failed is not waited for: no polls
    QTest::addColumn<bool>("unconfirmed");
    QTest::newRow("port absent") << "absent" << "Отрезка не выполнена" << "COM5: порт не найден"
                                 << devlink::CommandFailure::PortClosed << 0 << false;
    QTest::newRow("device busy") << "busy" << "Отрезка не выполнена" << "ФР занят"
                                 << devlink::CommandFailure::DeviceBusy << 1 << false;
    QTest::newRow("device silent") << "silent" << "Отрезка не выполнена" << "ФР не отвечает"
                                   << devlink::CommandFailure::NoReply << 1 << false;
    // Taken, its answer lost or damaged: the paper may be cut.
    QTest::newRow("answer lost") << "no answer" << "Отрезка не подтверждена"
                                 << "отрезка: Нет ответа от ФР: проверьте бумагу"
                                 << devlink::CommandFailure::NoAnswer << 1 << true;
    QTest::newRow("answer damaged") << "damaged" << "Отрезка не подтверждена"
                                    << "отрезка: Ответ ФР искажен: проверьте бумагу"
                                    << devlink::CommandFailure::DamagedAnswer << 1 << true;
    QTest::newRow("refused, no paper") << "67" << "67-Нет бумаги" << "отрезка: 67-Нет бумаги"
                                       << devlink::CommandFailure::Refused << 1 << false;
    QTest::newRow("frame refused with NAK") << "NAK" << "ФР отверг команду (NAK)"
                                            << "отрезка: ФР отверг команду (NAK)"
                                            << devlink::CommandFailure::FrameRefused << 1 << false;
    QTest::newRow("frame not taken") << "unsent" << "Отрезка не выполнена"
                                     << "запрос не отправлен: линия не принимала байты 500 мс"
                                     << devlink::CommandFailure::NotSent << 1 << false;
}

void TestPrint::cutThatDidNotGoThroughSaysWhy()
{
    QFETCH(QString, fault);
    QFETCH(QString, panel1);
    QFETCH(QString, panel2);
    QFETCH(devlink::CommandFailure, kind);
    QFETCH(int, enquiries);
    QFETCH(bool, unconfirmed);
    Rig rig;
    rig.display.panel1 = "00-Ошибок нет";  // an earlier command's report
    if (fault == "busy")
        rig.device.nakEnquiries = {1, 2, 3};
    if (fault == "67")
        rig.device.cutAnswer = bytes({0x55, 0x67});
    const auto device = rig.device.device();
    rig.port.addPort("COM2", [&](const QString &p, qint32 speed, quint8 sent) -> QByteArray {
        if (fault == "silent")
            return {};
        if (fault == "67")
            return device(p, speed, sent);
        QByteArray reply = device(p, speed, sent);
        if (reply.size() > 1 && rig.device.frames.size() == 1) {
            if (fault == "NAK")
                return QByteArray(1, char(devlink::NAK));
            if (fault == "damaged") {
                reply[reply.size() - 2] = char(reply[reply.size() - 2] ^ 0xFF);
                return reply;
            }
            return QByteArray();  // the cut frame is taken, its answer never comes
        }
        return reply;
    });
    rig.port.close();
    if (fault == "absent")
        QVERIFY(!rig.link.openPort("COM5", 9600));
    else
        QVERIFY(rig.link.openPort("COM2", 9600));
    if (fault == "unsent")
        rig.port.sendRoom = 1;  // the enquiry goes out, the frame does not

    const print::CutSummary summary = print::paperCut(rig.link);

    QCOMPARE(rig.display.panel1, panel1);
    QCOMPARE(rig.display.panel2, panel2);
    QCOMPARE(summary.failure, kind);
    QVERIFY(panel2.contains(summary.why));
    QCOMPARE(rig.port.sent.count(char(devlink::ENQ)), enquiries);
    QVERIFY(!summary.notConfirmed);
    QCOMPARE(summary.unconfirmed, unconfirmed);
}

void TestPrint::cutWaitStoppedIsNotConfirmed_data()
{
    QTest::addColumn<bool>("inAPoll");  // else between two polls
    QTest::newRow("between polls") << false;
    QTest::newRow("in a poll's enquiry") << true;
}

void TestPrint::cutWaitStoppedIsNotConfirmed()
{
    // The device takes the cut and still reports its old mode; the
    // operator stops the wait. Whether the paper was cut is not known: the
    // cut's own "00-Ошибок нет" must not stand as if it were.
    QFETCH(bool, inAPoll);
    Rig rig;
    rig.device.modeAnswer = bytes({0x55, 0x01});
    int pauses = 0;
    rig.link.setSleeper([&](int) {
        if (!inAPoll && ++pauses == 2)
            rig.link.requestStop();
    });
    const auto device = rig.device.device();
    int enquiries = 0;
    rig.port.attach([&](const QString &p, qint32 speed, quint8 sent) {
        if (inAPoll && sent == devlink::ENQ && ++enquiries == 3) {  // the cut's, poll 1's, poll 2's
            rig.link.requestStop();
            return QByteArray();
        }
        return device(p, speed, sent);
    });

    const print::CutSummary summary = print::paperCut(rig.link);

    QCOMPARE(summary.failure, devlink::CommandFailure::None);
    QVERIFY(summary.stopped);
    QVERIFY(!summary.notConfirmed);
    QCOMPARE(rig.device.frames.size(), inAPoll ? 2 : 3);  // the cut and the polls answered
    QCOMPARE(rig.display.panel1, QString("Отрезка не подтверждена"));
    QCOMPARE(rig.display.panel2, QString("отрезка: ожидание готовности остановлено"));
}

QTEST_GUILESS_MAIN(TestPrint)
#include "test_print.moc"
