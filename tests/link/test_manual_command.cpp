// Commands typed by hand: the hex input and its refusals, the frame shown
// before sending, and what the technician reads of the exchange.

#include "link/control_bytes.h"
#include "link/manual_command.h"
#include "link/request_frame.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_port.h"
#include "tests/support/recording_display.h"

#include <QtTest>

using devlink::ManualCommand;

namespace {

// The link works on the port and display beside it: a test fills port.input before sending, then
// reads port.sent and the display. Both are declared ahead of link because members are built in
// that order and link's initializer needs them.
struct Rig {
    FakePort port;
    RecordingDisplay display;
    devlink::DeviceLink link{port, display};

    // The attached device says nothing by itself, so what the host reads is what the test put into
    // port.input. After this the port counts as open; the test of a closed port has to close it
    // first.
    Rig() { port.attach(FakePort::silent()); }
};

// Cast to char so that ack + QByteArray puts one byte in front of the array.
const char ack = char(devlink::ACK);

}  // namespace

// Qt Test runs the private slots as tests, and a slot with the _data ending fills the table its
// namesake is repeated over. The first two pairs check the parser alone; from
// shownFrameIsTheFrameSent on, commands go through sendManualCommand over a Rig.
class TestManualCommand : public QObject {
    Q_OBJECT
private slots:
    void acceptedInput_data();
    void acceptedInput();
    void refusedInput_data();
    void refusedInput();
    void shownFrameIsTheFrameSent_data();
    void shownFrameIsTheFrameSent();

    void soundAnswer();
    void byteTwoAsTheCallerReadsIt();
    void whatTheDeviceMadeOfIt_data();
    void whatTheDeviceMadeOfIt();
    void damagedAnswerIsShownWithItsBytes();
    void busyDeviceGetsNoFrame();
    void closedPortStaysClosed();
    void silenceAfterTheFrame();
    void stopAtTheEnquiryIsNoSilence();
};

void TestManualCommand::acceptedInput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("data");
    // QFETCH must name the type given here, so the byte stays an int in the table and is compared
    // as one.
    QTest::addColumn<int>("byte");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no data") << "45" << "" << 0x45 << QByteArray();
    // Spaces around the command are dropped, and data of spaces alone counts as no data, not as an
    // error.
    QTest::newRow("lower case, spaces around") << " 3f " << "  " << 0x3F << QByteArray();
    QTest::newRow("data with spaces") << "4C" << "01 02 0a" << 0x4C << bytes({1, 2, 0x0A});
    QTest::newRow("data without spaces") << "75" << "0102FF" << 0x75 << bytes({1, 2, 0xFF});
    // A group may hold several bytes as long as its digits are even in number: 0001 gives 00 01
    // and 0304 gives 03 04. A tab separates groups like a space.
    QTest::newRow("pairs in groups, tabs") << "87" << "0001\t02 0304" << 0x87 << bytes({0, 1, 2, 3, 4});
    QTest::newRow("DLE and ETX go as they are") << "4C" << "10 03" << 0x4C << bytes({0x10, 0x03});
    // The highest count accepted; 58 is refused in refusedInput_data. The text ends in a space,
    // which adds no byte.
    QTest::newRow("57 data bytes fit") << "4C" << QString("20 ").repeated(57) << 0x4C << QByteArray(57, 0x20);
}

void TestManualCommand::acceptedInput()
{
    QFETCH(QString, command);
    QFETCH(QString, data);
    QFETCH(int, byte);
    // This local hides the bytes() helper for the rest of the slot.
    QFETCH(QByteArray, bytes);
    const devlink::ManualInput input = devlink::parseManualCommand(command, data);
    // On failure the macro prints the parser's reason and leaves the slot, so the lines below
    // reach into input.command only when it is there.
    QVERIFY2(input.command, qPrintable(input.error));
    QCOMPARE(input.error, QString());
    QCOMPARE(int(input.command->command), byte);
    QCOMPARE(input.command->data, bytes);
}

void TestManualCommand::refusedInput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("error");
    QTest::newRow("no command") << "" << "01" << "Команда: не задан байт команды.";
    QTest::newRow("only spaces") << "   " << "" << "Команда: не задан байт команды.";
    QTest::newRow("one digit") << "4" << ""
                               << "Команда: в «4» не хватает цифры: байт пишется двумя шестнадцатеричными цифрами.";
    QTest::newRow("digit out of range") << "4G" << "" << "Команда: «G» не шестнадцатеричная цифра (0–9, A–F).";
    QTest::newRow("0x prefix") << "0x45" << "" << "Команда: «x» не шестнадцатеричная цифра (0–9, A–F).";
    // 45h has an odd length too, yet the h is what gets named: a wrong character takes precedence
    // over a missing digit.
    QTest::newRow("trailing h") << "45h" << "" << "Команда: «h» не шестнадцатеричная цифра (0–9, A–F).";
    // The letter is the Cyrillic one, which looks just like the Latin A.
    QTest::newRow("Cyrillic А") << "4А" << "" << "Команда: «А» не шестнадцатеричная цифра (0–9, A–F).";
    // The four rows from here on fix the Russian plural: 2 and 22 take «байта», 5 and 12 take
    // «байт». The last digit alone does not decide, as 12 and 22 show.
    QTest::newRow("two bytes") << "45 46" << "" << "Команда: один байт (две шестнадцатеричные цифры), а задано 2 байта.";
    QTest::newRow("five bytes") << "4546474849" << ""
                                << "Команда: один байт (две шестнадцатеричные цифры), а задано 5 байт.";
    QTest::newRow("twelve bytes") << QString("45").repeated(12) << ""
                                  << "Команда: один байт (две шестнадцатеричные цифры), а задано 12 байт.";
    QTest::newRow("twenty-two bytes") << QString("45").repeated(22) << ""
                                      << "Команда: один байт (две шестнадцатеричные цифры), а задано 22 байта.";
    // Digits are paired within a group and not joined across a space, so the message can quote the
    // one short group.
    QTest::newRow("data digit missing") << "4C" << "01 2 03"
                                        << "Данные: в «2» не хватает цифры: байт пишется двумя шестнадцатеричными цифрами.";
    QTest::newRow("odd digits in a group") << "4C" << "010"
                                           << "Данные: в «010» не хватает цифры: байт пишется двумя шестнадцатеричными цифрами.";
    QTest::newRow("comma") << "4C" << "01,02" << "Данные: «,» не шестнадцатеричная цифра (0–9, A–F).";
    // The digits are sound and only the count is refused: 116 digits make 58 bytes.
    QTest::newRow("58 data bytes") << "4C" << QString("20").repeated(58)
                                   << "Данные: задано 58 байт, а в кадр помещается не больше 57 байт.";
    // Both fields are wrong, but a single message comes back, the one for the command.
    QTest::newRow("a bad command is named first") << "4" << "Z"
                                                   << "Команда: в «4» не хватает цифры: байт пишется двумя шестнадцатеричными цифрами.";
}

void TestManualCommand::refusedInput()
{
    QFETCH(QString, command);
    QFETCH(QString, data);
    QFETCH(QString, error);
    const devlink::ManualInput input = devlink::parseManualCommand(command, data);
    // A refusal carries no command, so the caller has nothing to send.
    QVERIFY(!input.command);
    QCOMPARE(input.error, error);
}

void TestManualCommand::shownFrameIsTheFrameSent_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("hex");
    // The last byte is the XOR of what follows the 02, up to and including the 03: 00^30^45^03 =
    // 76. With the 02 counted in it would be 74.
    QTest::newRow("45") << "30" << 0x45 << QByteArray() << "02 00 30 45 03 76";
    // The password may end in h, although the command field refuses that: 1F^3F^03 = 23.
    QTest::newRow("3F, password 1Fh") << "1Fh" << 0x3F << QByteArray() << "02 00 1F 3F 03 23";
    QTest::newRow("cut") << "30" << 0x75 << bytes({1}) << "02 00 30 75 01 03 47";
    // A password that is no hex number goes as 00 and the frame is still built: 00^45^03 = 46.
    QTest::newRow("password no hex") << "zz" << 0x45 << QByteArray() << "02 00 00 45 03 46";
    // The 10 and 03 of the data go without an escape, and each counts once in the checksum:
    // 30^4C^10^03^41^03 = 2D.
    QTest::newRow("data with DLE, ETX") << "30" << 0x4C << bytes({0x10, 0x03, 0x41})
                                        << "02 00 30 4C 10 03 41 03 2D";
}

void TestManualCommand::shownFrameIsTheFrameSent()
{
    QFETCH(QString, password);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QString, hex);
    // Braces do not allow narrowing from int, hence the cast.
    const ManualCommand c{quint8(command), data};
    const QByteArray shown = devlink::manualFrame(password, c);
    QCOMPARE(devlink::spacedHex(shown), hex);

    // The exchange builds the same bytes, and they are what goes on the line.
    Rig rig;
    // manualFrame was given the password directly, while the link uses its own. If the two
    // differed, so would the third byte and the checksum.
    rig.link.setPassword(password);
    // This ACK answers the enquiry; without it the frame would not go out. No answer follows, as
    // only the sent bytes matter here.
    rig.port.input = QByteArray(1, ack);
    devlink::sendManualCommand(rig.link, c);
    // Index 0 holds the ENQ, so the comparison starts at 1 and covers just the length of the frame
    // shown.
    QCOMPARE(rig.port.sent.mid(1, shown.size()), shown);
}

void TestManualCommand::soundAnswer()
{
    Rig rig;
    // The 10 goes escaped by another 10, and both count in the checksum: 55^01^10^10^03 = 57. Over
    // the unescaped bytes it would be 47.
    rig.port.input = ack + FakePort::answerSequence(bytes({0x55, 0x01, 0x10}));
    const devlink::ManualExchange x = devlink::sendManualCommand(rig.link, {0x45, {}});

    QVERIFY(x.portOpen && x.exchange.sent);
    QCOMPARE(x.exchange.enq.hex(), QString("06"));
    QCOMPARE(x.exchange.answer.end, devlink::Answer::End::Sound);
    QVERIFY(x.elapsedUs >= 0);
    // The whole road: enquiry, frame, the host's EOT, ACK and ACK.
    QCOMPARE(rig.port.sent.toHex(' '), QByteArray("05 02 00 30 45 03 76 04 06 06"));
    // Reported like every command, and the state memo emptied.
    QCOMPARE(rig.display.panel1, QString("01-Ошибка"));
    QCOMPARE(rig.display.memo1Clears, 1);

    // The last line is the elapsed time, which differs from run to run. Its two ends are checked,
    // then it is dropped so that the rest can be compared exactly.
    QStringList lines = devlink::describeManualExchange(x);
    QVERIFY(lines.last().startsWith("Время обмена: "));
    QVERIFY(lines.last().endsWith(" мс"));
    lines.removeLast();
    // The escape before 10 is gone; the checksum covered it as sent.
    QCOMPARE(lines, QStringList({"Запрос: 02 00 30 45 03 76", "Ответ: 02 55 01 10 03", "Код: 01-Ошибка",
                                 "Контрольная сумма: верна (57)"}));
}

void TestManualCommand::byteTwoAsTheCallerReadsIt()
{
    // The state code answer holds the mode at byte 2: the caller names it.
    const devlink::AnswerByteTwo byteTwo = [](quint8 command, const QString &hex) -> std::optional<QString> {
        // No value here leaves byte 2 to its usual reading as an answer code.
        if (command != 0x45)
            return std::nullopt;
        // The hex text has two characters a byte and starts with the 02 of the frame: in 02 55 02,
        // characters 4 and 5 are byte 2.
        return hex.mid(4, 2) + "-режим";
    };
    Rig rig;
    rig.port.input = ack + FakePort::answerSequence(bytes({0x55, 0x02}));
    // The callback is needed twice: here it decides what panel1 shows, and in
    // describeManualExchange which line is written.
    const devlink::ManualExchange x = devlink::sendManualCommand(rig.link, {0x45, {}}, byteTwo);

    QCOMPARE(rig.display.panel1, QString("02-режим"));
    const QStringList lines = devlink::describeManualExchange(x, byteTwo);
    QVERIFY2(lines.contains("Режим: 02-режим"), qPrintable(lines.join('\n')));
    // The mode line takes the place of the code line; a mode of 02 must not be read as an error as
    // well.
    QVERIFY(!lines.join('\n').contains("Код:"));

    // Another command's byte 2 is its answer code, as ever.
    Rig other;
    other.port.input = ack + FakePort::answerSequence(bytes({0x55, 0x00}));
    const devlink::ManualExchange y = devlink::sendManualCommand(other.link, {0x3F, {}}, byteTwo);
    QCOMPARE(other.display.panel1, QString("00-Ошибок нет"));
    QVERIFY(devlink::describeManualExchange(y, byteTwo).contains("Код: 00-Ошибок нет"));
}

void TestManualCommand::whatTheDeviceMadeOfIt_data()
{
    QTest::addColumn<QByteArray>("stream");  // after the enquiry's ACK
    QTest::addColumn<QString>("verdict");    // the "Итог" line; empty: none

    // The ACK accepts the frame and the ENQ announces an answer.
    const QByteArray handshake = bytes({devlink::ACK, devlink::ENQ});
    QTest::newRow("sound: nothing to add") << FakePort::answerSequence(bytes({0x55, 0x00})) << "";
    // 55^00^03 = 56, so the A9 that arrives does not match.
    QTest::newRow("damaged answer")
        << handshake + bytes({devlink::STX, 0x55, 0x00, 0x03, 0xA9, devlink::EOT})
        << "Итог: не подтверждена: ФР принял кадр, но ответ искажен; команда могла выполниться — "
           "проверьте, прежде чем повторять";
    // The frame was acknowledged, so the command may have run even though nothing more came.
    QTest::newRow("no answer")
        << QByteArray(1, char(devlink::ACK))
        << "Итог: не подтверждена: ФР принял кадр, но ответ не пришёл целиком; команда могла выполниться — "
           "проверьте, прежде чем повторять";
    // A refused frame was not carried out, so this verdict is definite and has no warning against
    // repeating.
    QTest::newRow("NAK to the frame") << QByteArray(1, char(devlink::NAK)) << "Итог: не выполнена: ФР отверг кадр";
}

void TestManualCommand::whatTheDeviceMadeOfIt()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, verdict);
    Rig rig;
    rig.port.input = ack + stream;
    const devlink::ManualExchange x = devlink::sendManualCommand(rig.link, {0x75, bytes({0x01})});

    const QStringList lines = devlink::describeManualExchange(x);
    // Comparing the filtered list, not searching for one line, also catches a verdict where none
    // is due or a second one.
    const QStringList verdicts = lines.filter(QRegularExpression("^Итог: "));
    QCOMPARE(verdicts, verdict.isEmpty() ? QStringList() : QStringList{verdict});
}

void TestManualCommand::damagedAnswerIsShownWithItsBytes()
{
    Rig rig;
    rig.port.input = ack + bytes({devlink::ACK, devlink::ENQ, devlink::STX, 0x55, 0x8C, 0x03, 0xA9, devlink::EOT});
    const devlink::ManualExchange x = devlink::sendManualCommand(rig.link, {0x45, {}});

    QCOMPARE(x.exchange.answer.hex(), QString());  // no operation may use it
    QVERIFY(!x.exchange.answer.code());
    QCOMPARE(rig.display.panel1, QString("Ответ ФР искажен"));
    QStringList lines = devlink::describeManualExchange(x);
    lines.removeLast();
    QCOMPARE(lines, QStringList({"Запрос: 02 00 30 45 03 76", "Ответ: 02 55 8C 03",
                                 "Код: 8C-Неверный пароль.Измените пароль на закладке НАСТРОЙКА  (ответ искажен)",
                                 "Контрольная сумма: неверна: пришла A9, ожидалась DA",
                                 "Итог: не подтверждена: ФР принял кадр, но ответ искажен; команда могла "
                                 "выполниться — проверьте, прежде чем повторять"}));
}

void TestManualCommand::busyDeviceGetsNoFrame()
{
    Rig rig;
    // A marker: if it is still there afterwards, the busy device left the panel untouched.
    rig.display.panel1 = "before";
    rig.port.input = QByteArray(1, char(devlink::NAK));
    const devlink::ManualExchange x = devlink::sendManualCommand(rig.link, {0x45, {}});

    QVERIFY(!x.exchange.sent);
    QCOMPARE(rig.port.sent, QByteArray(1, char(devlink::ENQ)));
    QCOMPARE(rig.display.panel1, QString("before"));
    QStringList lines = devlink::describeManualExchange(x);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QString("Запрос: 02 00 30 45 03 76"));
    QCOMPARE(lines[1], QString("Ответ на ENQ: 15 (NAK), ФР занят: команда не отправлена."));
}

void TestManualCommand::closedPortStaysClosed()
{
    Rig rig;
    rig.port.close();
    // Drops what was logged so far, so that an entry found below can only come from the send.
    rig.port.log.clear();
    const devlink::ManualExchange x = devlink::sendManualCommand(rig.link, {0x45, {}});

    QVERIFY(!x.portOpen && !x.exchange.sent);
    QVERIFY(!rig.port.isOpen());
    QCOMPARE(rig.port.log, QStringList());  // not opened, nothing sent
    // The whole list is compared: with no exchange there is no line for the elapsed time either.
    QCOMPARE(devlink::describeManualExchange(x),
             QStringList({"Запрос: 02 00 30 45 03 76",
                          "Порт закрыт: команда не отправлена. Откройте его кнопкой «Подключить ФР»."}));
}

void TestManualCommand::silenceAfterTheFrame()
{
    Rig rig;
    rig.port.input = QByteArray(1, ack);
    const devlink::ManualExchange x = devlink::sendManualCommand(rig.link, {0x3F, {}});
    QVERIFY(x.exchange.sent);
    QCOMPARE(x.exchange.answer.end, devlink::Answer::End::NotAnnounced);
    QCOMPARE(devlink::describeManualExchange(x).mid(1, 1),
             QStringList({"Ответ: нет: ФР не объявил ответ (ENQ не пришел)"}));
    QCOMPARE(rig.display.panel1, QString("Нет ответа от ФР"));
}

void TestManualCommand::stopAtTheEnquiryIsNoSilence()
{
    // The technician stops while the enquiry waits for its reply: the
    // device was not found silent, it was not listened to.
    Rig rig;
    // Replaces the silent device of the Rig. The handler sees the byte sent: at the ENQ it
    // requests the stop and gives no reply, so only the stop tells this apart from a dead line.
    rig.port.attach([&rig](const QString &, qint32, quint8 sent) {
        if (sent == devlink::ENQ)
            rig.link.requestStop();
        return QByteArray();
    });
    const devlink::ManualExchange x = devlink::sendManualCommand(rig.link, {0x45, {}});

    QVERIFY(!x.exchange.sent);
    // sent is false for a busy device and a closed port too; this flag marks the stop.
    QVERIFY(x.stopped);
    QCOMPARE(rig.port.sent, QByteArray(1, char(devlink::ENQ)));
    QCOMPARE(devlink::describeManualExchange(x).mid(1, 1),
             QStringList({"Остановлено до ответа на ENQ: команда не отправлена."}));
}

// The main() made here needs no display. The include after it brings in the moc code for a
// Q_OBJECT class declared in a .cpp.
QTEST_GUILESS_MAIN(TestManualCommand)
#include "test_manual_command.moc"
