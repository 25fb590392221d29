// The state code query with its mode table, and the device state query with
// its fields and model recognition, against the in-memory port.

#include "link/control_bytes.h"
#include "link/failure_words.h"
#include "status/mode_table.h"
#include "status/queries.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_port.h"
#include "tests/support/recording_display.h"

#include <QtTest>

using devlink::DeviceLink;

namespace {

// A state answer (without STX and ETX) with the given fields; the bytes the
// program does not read hold 0x00.
QByteArray stateAnswer(QByteArray date /* day month year */, QByteArray time /* hh mm */,
                       QByteArray serial, quint8 model, quint8 mode, QByteArray shifts)
{
    // Index k holds byte k + 1 of the answer. The array is 22 long so that the second shift byte,
    // at index 21, is the last one before the ETX that hexAnswer adds.
    QByteArray a(22, '\0');
    a[0] = 0x55;  // byte 1
    a[1] = 0x00;  // byte 2, the answer code
    // The caller passes day, month, year, but the answer carries them in reverse: 12.08.14 is
    // stored as 14 08 12. Date and time bytes hold their decimal digits as hex digits, so 0x12
    // stands for 12.
    a[3] = date[2];  // byte 4: year
    a[4] = date[1];  // byte 5: month
    a[5] = date[0];  // byte 6: day
    a[6] = time[0];
    a[7] = time[1];
    for (int i = 0; i < 4; ++i)
        a[10 + i] = serial[i];
    a[14] = char(model);
    // The mode sits in byte 18 here, while byte 2 is the answer code. In the short state code
    // answer it is byte 2 itself that carries the mode, so the two queries read it from different
    // places.
    a[17] = char(mode);
    a[20] = shifts[0];
    a[21] = shifts[1];
    return a;
}

// Builds the text form that stateLines takes: STX as "02", then the answer and its ETX as
// upper-case hex, with no separators and no checksum. The 22-byte sample gives 2 + 23 * 2 = 48
// characters.
QString hexAnswer(const QByteArray &answer)
{
    return "02" + QString::fromLatin1((answer + char(devlink::ETX)).toHex().toUpper());
}

// One device, one display and the link between them, made fresh for a test so that nothing carries
// over from another.
struct Rig {
    FakePort port;
    RecordingDisplay display;
    // Members are initialised in the order they are declared, so port and display must stay above
    // link, which is constructed from them. They are also destroyed after it.
    DeviceLink link{port, display};

    explicit Rig(FakePort::Device device) { port.attach(std::move(device)); }
};

// Gives the fields 12.08.14, 15-11, serial 001234AB, mode 01 and shifts 0025; model 0x18 is one
// the program recognises. Tests that need another answer change or cut a copy.
const QByteArray sampleState = stateAnswer(bytes({0x12, 0x08, 0x14}), bytes({0x15, 0x11}),
                                           bytes({0x00, 0x12, 0x34, 0xAB}), 0x18, 0x01,
                                           bytes({0x00, 0x25}));

}  // namespace

// Qt Test runs the private slots as tests and takes the rows for a slot from the slot of the same
// name with _data added, so such a pair must be renamed together. As the class is declared in a
// .cpp, its moc output has to be included at the end.
class TestQueries : public QObject {
    Q_OBJECT
private slots:
    void everyMode_data();
    void everyMode();
    void stateCodeQuery_data();
    void stateCodeQuery();
    void stateCodeQueryWithoutAck();

    void stateFields_data();
    void stateFields();
    void stateLengthBoundary();
    void stateQueryShowsLinesAndModel();
    void unknownModelKeepsCaption();
    void shortStateAnswer_data();
    void shortStateAnswer();
    void stateQueryWithoutAck();
    void queryStoppedAtItsEnquiryKeepsNoEarlierAnswer_data();
    void queryStoppedAtItsEnquiryKeepsNoEarlierAnswer();
};

void TestQueries::everyMode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QList<QPair<int, QString>> rows = {
        {0x00, "ФР в режиме \"Выбор\""},
        {0x01, "Регистрация.Ожидание команды"},
        {0x11, "Регистрация.Ввод пароля"},
        {0x21, "Регистрация.Ожидание ввода секции"},
        {0x31, "Регистрация.Ожидание сторно по штрих-коду"},
        {0x41, "Регистрация.Прием платежей"},
        {0x51, "Регистрация.Ожидание печати отложенного документа"},
        {0x61, "Регистрация.Печать отложенного документа"},
        {0x02, "Х-отчеты.Ожидание команды"},
        {0x12, "Х-отчеты.Ввод пароля"},
        {0x22, "Х-отчеты.Идет печать Х-отчета"},
        {0x03, "Z-отчеты.Ожидание команды"},
        {0x13, "Z-отчеты.Ввод пароля"},
        {0x23, "Z-отчеты.Идет печать Z-отчета или контрольной ленты"},
        {0x33, "Z-отчеты.Подтверждение гашения"},
        {0x43, "Z-отчеты.Ввод даты с клавиатуры"},
        {0x53, "Z-отчеты.Ожидание подтверждения общего гашения"},
        {0x63, "Z-отчеты.Идет общее гашение"},
        {0x73, "Z-отчеты.Процесс ввода положения точки"},
        {0x04, "Программирование.Ожидание команды"},
        {0x14, "Программирование.Ввод пароля"},
        {0x05, "Доступ к ФП.Ожидание команды"},
        {0x15, "Доступ к ФП.Ввод пароля"},
        {0x25, "Доступ к ФП.Печать отчета"},
        {0x35, "Доступ к ФП.Ввод данных"},
        {0x45, "Доступ к ФП.Подтверждение входа в режим"},
        {0x06, "Доступ к ЭКЛЗ.Ожидание команды"},
        {0x26, "Доступ к ЭКЛЗ.Идет печать отчета"},
        {0x17, "Дополнительный.Идет обнуление таблиц и гашение операционных регистров"},
        {0x27, "Дополнительный.Выполняется тестовый прогон"},
        {0x37, "Дополнительный.Режим ввода времени с клавиатуры"},
        {0x47, "Дополнительный.Режим тестов (для технологической ККМ)"},
        {0x57, "Дополнительный.Ввод даты после замены ядра"},
        {0x67, "Дополнительный.Ввод времени после замены ядра"},
        {0x77, "Дополнительный.Начальная инициализация ККМ"},
        {0x87, "Дополнительный.Ожидание подтверждения обнуления таблиц"},
        {0x97, "Дополнительный.Разные накопители памяти"},
        {0xA7, "Дополнительный.ККМ не инициализирована"},
        {0xB7, "Дополнительный.ККМ заблокирована при вводе даты, меньшей даты последней записи ФП"},
        {0xC7, "Дополнительный.Подтверждение ввода даты"},
        {0xD7, "Дополнительный.Оповещение о переводе часов на летнее/зимнее время"},
        {0xE7, "Дополнительный.Блокировка при ошибке ЭКЛЗ"},
    };
    // The row is named after its code in two hex digits, so a failure report shows which mode went
    // wrong.
    for (const auto &[code, text] : rows)
        QTest::addRow("%02X", code) << code << text;
}

void TestQueries::everyMode()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // The mode is placed directly in byte 2 and no byte 3 follows, so the text can only come from
    // the code itself.
    Rig rig(FakePort::answering(bytes({0x55, code})));

    status::stateCodeQuery(rig.link);

    QCOMPARE(rig.display.memo1, QStringList{text});
    // lastCode keeps two upper-case hex digits: 0x02 is expected as "02" and 0xA7 as "A7". The
    // zero padding and toUpper bring the number to that form.
    QCOMPARE(rig.link.lastCode(), QString("%1").arg(code, 2, 16, QChar('0')).toUpper());
}

void TestQueries::stateCodeQuery_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("lastCode");
    // Byte 2 of this answer is the mode: panel 1 shows it, never an error
    // word for a healthy device.
    QTest::newRow("mode 01") << bytes({0x55, 0x01}) << "Регистрация.Ожидание команды"
                             << "01-Регистрация.Ожидание команды" << "01";
    QTest::newRow("mode 02") << bytes({0x55, 0x02}) << "Х-отчеты.Ожидание команды"
                             << "02-Х-отчеты.Ожидание команды" << "02";
    // Code 10 is not looked up as a mode. The memo and panel 1 show the mode from byte 3, here 01,
    // while lastCode still reports 10.
    QTest::newRow("10 takes the mode from byte 3")
        << bytes({0x55, 0x10, 0x01}) << "Регистрация.Ожидание команды" << "01-Регистрация.Ожидание команды"
        << "10";
    QTest::newRow("mode 00") << bytes({0x55, 0x00}) << "ФР в режиме \"Выбор\""
                             << "00-ФР в режиме \"Выбор\"" << "00";
    // A byte that is no mode is told as the code it is.
    QTest::newRow("unknown mode: an empty line") << bytes({0x55, 0x16}) << "" << "16-Ошибка" << "16";
    QTest::newRow("8C: the device refused the query")
        << bytes({0x55, 0x8C}) << "" << "8C-Неверный пароль.Измените пароль на закладке НАСТРОЙКА" << "8C";
    QTest::newRow("ETX alone: no mode") << QByteArray() << "" << "-Ошибка" << "";
}

void TestQueries::stateCodeQuery()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, memo);
    QFETCH(QString, panel1);
    QFETCH(QString, lastCode);
    Rig rig(FakePort::answering(answer));
    rig.link.setPassword("1F");

    status::stateCodeQuery(rig.link);

    // A list holding one empty string is not an empty list: the rows with an empty memo text
    // require exactly one blank line.
    QCOMPARE(rig.display.memo1, QStringList{memo});
    QCOMPARE(rig.display.panel1, panel1);
    QCOMPARE(rig.link.lastCode(), lastCode);
    // The enquiry 05 goes first, then the framed request. Password "1F" travels as the two bytes
    // 00 1f, and the last byte is the XOR of what follows STX, ETX included: 00 ^ 1f ^ 45 ^ 03 =
    // 59. Bytes sent after these seven are not compared.
    QCOMPARE(rig.port.sent.left(7).toHex(' '), QByteArray("05 02 00 1f 45 03 59"));
}

void TestQueries::stateCodeQueryWithoutAck()
{
    Rig nak(FakePort::replying(devlink::NAK));
    nak.display.panel1 = "before";
    status::stateCodeQuery(nak.link);
    QCOMPARE(nak.port.sent, QByteArray(1, char(devlink::ENQ)));
    QCOMPARE(nak.display.memo1, QStringList());  // the four start lines are gone too
    // Not left at the earlier text: the device is busy, and panel 2 says so.
    QCOMPARE(nak.display.panel1, QString("ФР занят"));
    QCOMPARE(nak.display.panel2, QString("ФР занят"));

    // Acknowledged, then no answer: one empty line, and the status bar says so.
    Rig silent(FakePort::replying(devlink::ACK));
    status::stateCodeQuery(silent.link);
    QCOMPARE(silent.display.memo1, QStringList{""});
    QCOMPARE(silent.display.panel1, QString("Нет ответа от ФР"));
}

// Row dates are given as day, month, year. The second row also uses bytes above 0x7F in the serial
// number and the mode, which must come out as plain two-digit hex, 99 and A7.
void TestQueries::stateFields_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("sample") << sampleState
                            << QStringList{"Режим ФР -01", "Дата  12.08.14", "Время  15-11",
                                           "Зав.номер  001234AB", "Количество смен -  0025"};
    // The 10th of March at 10:03 puts DLE and ETX bytes into the answer.
    QTest::newRow("DLE and ETX in date and time")
        << stateAnswer(bytes({0x10, 0x03, 0x26}), bytes({0x10, 0x03}), bytes({0x99, 0x00, 0x00, 0x01}),
                       0x0E, 0xA7, bytes({0x12, 0x34}))
        << QStringList{"Режим ФР -A7", "Дата  10.03.26", "Время  10-03", "Зав.номер  99000001",
                       "Количество смен -  1234"};
}

// Calls stateLines directly, without a port or a link. The text is already unframed, so a 10 or 03
// among the fields has to be read by its position as data and must not end the answer.
void TestQueries::stateFields()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, lines);
    QCOMPARE(status::stateLines(hexAnswer(answer)), lines);
}

void TestQueries::stateLengthBoundary()
{
    // 21 answer bytes and the ETX as byte 22 already make 46 characters.
    QCOMPARE(status::stateLines(hexAnswer(sampleState.left(21))).size(), 5);
    // Cutting the full 48 characters to 46 drops only the ETX, so the fields are complete. At 44
    // characters the second shift byte is missing as well, and no lines are made at all rather
    // than four.
    const QString full = hexAnswer(sampleState);
    QCOMPARE(status::stateLines(full.left(46)).size(), 5);
    QCOMPARE(status::stateLines(full.left(44)), QStringList());
}

void TestQueries::stateQueryShowsLinesAndModel()
{
    Rig rig(FakePort::answering(sampleState));
    status::Zapros_sostoyanie(rig.link);
    QCOMPARE(rig.display.memo1.size(), 5);
    QCOMPARE(rig.display.memo1[3], QString("Зав.номер  001234AB"));
    QCOMPARE(rig.display.caption, QString("ФЕЛИКС-РК Печать чеков"));
    // Panel 1 reports byte 2, the answer code 00, and not the mode 01 found further on in the same
    // answer.
    QCOMPARE(rig.display.panel1, QString("00-Ошибок нет"));
    // No password is set in this test, and 00 30 goes out in its place. The check byte follows the
    // same rule as in the state code query: 00 ^ 30 ^ 3f ^ 03 = 0c.
    QCOMPARE(rig.port.sent.left(7).toHex(' '), QByteArray("05 02 00 30 3f 03 0c"));
}

void TestQueries::unknownModelKeepsCaption()
{
    QByteArray answer = sampleState;
    // The lambda holds answer by reference, so changes made to it below reach the device's next
    // reply without a new rig. For that, answer must outlive the queries.
    Rig rig(FakePort::answering([&answer](const QByteArray &) { return answer; }));
    status::Zapros_sostoyanie(rig.link);
    QCOMPARE(rig.display.caption, QString("ФЕЛИКС-РК Печать чеков"));

    answer[14] = char(0x99);
    answer[17] = 0x02;
    status::Zapros_sostoyanie(rig.link);
    // The new mode in the first line proves that the second answer was read, so the unchanged
    // caption comes from the unknown model 0x99 and not from a query that failed.
    QCOMPARE(rig.display.memo1.first(), QString("Режим ФР -02"));
    QCOMPARE(rig.display.caption, QString("ФЕЛИКС-РК Печать чеков"));

    const QList<QPair<int, QString>> models = {
        {0x0E, "ФЕЛИКС-РФ"}, {0x0F, "ФЕЛИКС-02К"}, {0x1B, "ФЕЛИКС-3СК"}};
    // Known models replace the caption on the same link, which shows that the unknown one before
    // them did not block later recognition.
    for (const auto &[code, caption] : models) {
        answer[14] = char(code);
        status::Zapros_sostoyanie(rig.link);
        QCOMPARE(rig.display.caption, caption);
    }
}

// Both rows fall below the 46 characters that the fields need: 20 bytes with STX and ETX make 2 +
// 21 * 2 = 44, and the code alone makes 8.
void TestQueries::shortStateAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("20 bytes: 44 characters") << sampleState.left(20);
    QTest::newRow("code only") << bytes({0x55, 0x00});
}

void TestQueries::shortStateAnswer()
{
    QFETCH(QByteArray, answer);
    Rig rig(FakePort::answering(answer));
    status::Zapros_sostoyanie(rig.link);
    QCOMPARE(rig.display.memo1, QStringList{"Нет данных от ФР"});
    QCOMPARE(rig.display.caption, QString("Tarvelin  ПЕЧАТЬ v1"));
    // The answer code is still read and reported although the fields are refused, so panel 1 shows
    // no error beside the "no data" line.
    QCOMPARE(rig.display.panel1, QString("00-Ошибок нет"));
}

void TestQueries::stateQueryWithoutAck()
{
    Rig nak(FakePort::replying(devlink::NAK));
    status::Zapros_sostoyanie(nak.link);
    QCOMPARE(nak.port.sent, QByteArray(1, char(devlink::ENQ)));
    QCOMPARE(nak.display.memo1, QStringList());
    QCOMPARE(nak.display.caption, QString("Tarvelin  ПЕЧАТЬ v1"));

    // Acknowledged, then nothing: no data, and no answer in the status bar.
    Rig silent(FakePort::replying(devlink::ACK));
    status::Zapros_sostoyanie(silent.link);
    QCOMPARE(silent.display.memo1, QStringList{"Нет данных от ФР"});
    QCOMPARE(silent.display.panel1, QString("Нет ответа от ФР"));
}

void TestQueries::queryStoppedAtItsEnquiryKeepsNoEarlierAnswer_data()
{
    QTest::addColumn<bool>("stateQuery");  // else the state code query
    QTest::newRow("Состояние ФР") << true;
    QTest::newRow("Запрос кода состояния") << false;
}

void TestQueries::queryStoppedAtItsEnquiryKeepsNoEarlierAnswer()
{
    // The operator stops while the enquiry waits for its reply: no answer
    // is read, so no answer's report replaces the earlier query's.
    QFETCH(bool, stateQuery);
    // The device callback needs the link, but the link exists only once the rig is built around
    // that callback. The pointer is captured by reference and filled in right after, which must
    // happen before a query sends its ENQ.
    DeviceLink *link = nullptr;
    Rig rig([&link](const QString &, qint32, quint8 sent) {
        if (sent == devlink::ENQ)
            link->requestStop();
        return QByteArray();
    });
    link = &rig.link;
    // Stands in for what an earlier successful query left on the display, so that the checks below
    // can tell replaced text from text that was never there.
    rig.display.panel1 = "00-Ошибок нет";
    rig.display.memo1 = QStringList{"Режим ФР -01"};

    // Both arms are converted to Exchange to give the conditional expression one type, whichever
    // query the row picks.
    const devlink::Exchange x = stateQuery ? devlink::Exchange(status::Zapros_sostoyanie(rig.link))
                                           : devlink::Exchange(status::stateCodeQuery(rig.link));

    QCOMPARE(rig.port.sent, QByteArray(1, char(devlink::ENQ)));
    // x.sent stays false although ENQ went out: it does not count the enquiry. commandFailure is
    // given the link as well and must tell this case apart as Stopped.
    QVERIFY(!x.sent);
    QCOMPARE(devlink::commandFailure(rig.link, x), devlink::CommandFailure::Stopped);
    QCOMPARE(rig.display.panel1, QString("Остановлено"));
    QCOMPARE(rig.display.panel2, QString("остановлено"));
    QCOMPARE(rig.display.memo1, QStringList());
}

// Runs on a QCoreApplication without a GUI, so no screen is needed; the tests look only at what
// the recording display has stored.
QTEST_GUILESS_MAIN(TestQueries)
#include "test_queries.moc"
