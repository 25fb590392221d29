// A second model of device, made up and described in a few lines: other
// command codes, its state fields elsewhere, a 32-column paper. The same
// queries and print lines work with it through the link, and nothing of
// the standard model leaks into its frames.

#include "link/control_bytes.h"
#include "link/device_model.h"
#include "link/request_frame.h"
#include "print/paper_lines.h"
#include "print/print_run.h"
#include "status/queries.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_port.h"
#include "tests/support/recording_display.h"

#include <QtTest>

namespace {

QString secondModelWords(const QString &code)
{
    if (code == QLatin1String("00"))
        return QStringLiteral("Готово");
    return code == QLatin1String("42") ? QStringLiteral("Крышка открыта") : QStringLiteral("Ошибка");
}

constexpr devlink::DeviceModel secondModel = [] {
    devlink::DeviceModel m;
    m.commands = {.stateCode = 0x11, .deviceState = 0x12, .printLine = 0x21, .printField = 0x22, .cut = 0x23};
    m.state = {.bytes = 13, .mode = 3, .year = 4, .month = 5, .day = 6, .hours = 7, .minutes = 8,
               .serial = 9, .serialBytes = 2, .model = 11, .shifts = 12, .shiftsBytes = 1};
    m.paperColumns = 32;
    m.answerWords = secondModelWords;
    return m;
}();

struct Rig {
    FakePort port;
    RecordingDisplay display;
    devlink::DeviceLink link{port, display};
    QList<QByteArray> frames;  // every request frame the device took

    explicit Rig(QByteArray answer)
    {
        port.attach(FakePort::answering([this, answer](const QByteArray &frame) {
            frames << frame;
            return answer;
        }));
        link.setModel(secondModel);
    }
};

}  // namespace

class TestDeviceModel : public QObject {
    Q_OBJECT
private slots:
    void stateQueryAsksAndReadsAsTheModelSays();
    void printLineGoesOutAsTheModelSays();
    void refusalIsToldInTheModelsWords();
};

void TestDeviceModel::stateQueryAsksAndReadsAsTheModelSays()
{
    // Answer bytes 1 to 12 (byte 0 is STX): code 00 at byte 2, then the
    // fields where the second model keeps them.
    Rig rig(bytes({0x55, 0x00, 0x04, 0x26, 0x03, 0x17, 0x09, 0x45, 0x12, 0x34, 0x0E, 0x07}));

    status::Zapros_sostoyanie(rig.link);

    QCOMPARE(rig.frames.size(), 1);
    QCOMPARE(quint8(rig.frames[0][3]), quint8(0x12));
    QCOMPARE(rig.display.memo1, (QStringList{"Режим ФР -04", "Дата  17.03.26", "Время  09-45",
                                             "Зав.номер  1234", "Количество смен -  07"}));
    QCOMPARE(rig.display.caption, QString("ФЕЛИКС-РФ"));  // model code 0E at byte 11
}

void TestDeviceModel::printLineGoesOutAsTheModelSays()
{
    Rig rig(bytes({0x55, 0x00}));
    // A line of 38 characters: two lines on a 32-column paper; then a bold
    // line, which goes out by the model's field command.
    const QString text = QStringLiteral("Итого к оплате по чеку: 1200.00 рублей\n!Спасибо");
    const QVector<print::MarkedLine> lines = print::paperLines(text, secondModel.paperColumns);
    QCOMPARE(lines.size(), 3);

    const print::PrintSummary summary = print::printRun(rig.link, lines);

    QCOMPARE(summary.printed, 3);
    QCOMPARE(rig.frames.size(), 3);
    const QList<quint8> commands{0x21, 0x21, 0x22};
    for (qsizetype i = 0; i < rig.frames.size(); ++i)
        QCOMPARE(quint8(rig.frames[i][devlink::RequestFrame::commandAt]), commands[i]);
    for (qsizetype i = 0; i < 2; ++i) {
        const qsizetype data = rig.frames[i].size() - devlink::RequestFrame::shortest;
        QVERIFY2(data <= 32, rig.frames[i].toHex(' ').constData());
    }
    // The device's own letters: И (Windows-1251 C8) is 88 in its code page.
    QCOMPARE(quint8(rig.frames[0][devlink::RequestFrame::dataAt]), quint8(0x88));
}

void TestDeviceModel::refusalIsToldInTheModelsWords()
{
    Rig rig(bytes({0x55, 0x42}));

    const print::PrintSummary summary = print::printRun(rig.link, QStringList{"one"});

    QCOMPARE(summary.printed, 0);
    QCOMPARE(summary.firstFailure, QString("42-Крышка открыта"));
    QVERIFY2(rig.display.panel1History.contains("42-Крышка открыта"),
             qPrintable(rig.display.panel1History.join(" | ")));
}

QTEST_GUILESS_MAIN(TestDeviceModel)
#include "test_device_model.moc"
