// The enquiry, the connect and the port search, against the in-memory port.

#include "link/connection.h"
#include "link/control_bytes.h"
#include "tests/support/fake_port.h"
#include "tests/support/recording_display.h"

#include <QtTest>

using devlink::DeviceLink;

namespace {

// Nine names by seven speeds make 63 tries. The tests count on this order: indexes 0 to 6 of the
// tried list are COM1, 7 is the first try on COM2, and 63 is the first try on whatever port a test
// adds after COM9.
const QStringList allPorts = {"COM1", "COM2", "COM3", "COM4", "COM5",
                              "COM6", "COM7", "COM8", "COM9"};
// Slowest first, and 9600 is third: a device at 9600 on the n-th port is met at try 7 * (n - 1) +
// 3, which is 17 for COM3. Kept as text because the display shows the speed as it was given.
const QStringList allSpeeds = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};

// A device that answers each enquiry with the next byte of a script, and
// nothing once the script is used up.
FakePort::Device scripted(QByteArray replies)
{
    // The remainder lives behind a shared pointer, so copies of the callable draw on one script
    // instead of each starting it afresh, and the lambda can shorten it without being mutable.
    auto left = std::make_shared<QByteArray>(std::move(replies));
    return [left](const QString &, qint32, quint8 sent) {
        // A byte other than ENQ gets no reply and uses up nothing of the script, so the n-th byte
        // of the script belongs to the n-th enquiry.
        if (sent != devlink::ENQ || left->isEmpty())
            return QByteArray();
        QByteArray reply = left->left(1);
        left->remove(0, 1);
        return reply;
    };
}

// One link between an in-memory port and a display that records what it is told. The members'
// order matters: the link is built from the port and the display, so both must exist before it and
// outlast it.
struct Rig {
    FakePort port;
    RecordingDisplay display;
    DeviceLink link{port, display};
    int stateQueries = 0;

    Rig()
    {
        // Pauses become lines of the port's own log. No test really waits, and a pause can be
        // counted or placed among the opens, sends and reads around it. The lambda holds this, so
        // a Rig has to stay where it was built.
        link.setSleeper([this](int ms) { port.log << QStringLiteral("pause %1").arg(ms); });
    }
    // Stands in for the device state query: it makes an enquiry of its own.
    devlink::AfterReadyFind stateQuery()
    {
        // The query's enquiry goes through the same link and port, so it takes a byte of the
        // device's script too: a connect that ends well needs two ACKs, one for itself and one for
        // this. The count tells whether the query was run at all.
        return [this] {
            ++stateQueries;
            devlink::Exchange x;
            x.enq = link.Zapros();
            return x;
        };
    }
    void connect(const QString &port, const QString &speedText)
    {
        // The speed goes in twice, as typed and as a number. Text that does not parse, such as
        // "abc", becomes nullopt and not 0, so the connect can tell "no number" from a speed.
        bool ok = false;
        const qint32 speed = speedText.toInt(&ok);
        devlink::connectDevice(link, port, speedText, ok ? std::optional(speed) : std::nullopt,
                            stateQuery());
    }
    // The outcome is dropped here; tests that check it call searchDevice themselves.
    void search() { devlink::searchDevice(link, allPorts, allSpeeds, stateQuery()); }
};

}  // namespace

// Each test, and each row of a table, builds its own Rig, so no script, log or panel text carries
// over from one to the next. A slot ending in _data fills the table for the slot of the same name.
class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void enquiry_data();
    void enquiry();
    void enquiryOnClosedPortSendsNothing();
    void staleInputIsDiscardedBeforeAnOperation();

    void connect_data();
    void connect();
    void connectReadyButStateQueryFindsItBusy();
    void connectWithSpeedThatIsNoNumber();
    void secondConnectMovesToTheNewPort();
    void connectToMissingPortSaysWhy();
    void connectSaysWhyInPanel2_data();
    void connectSaysWhyInPanel2();
    void portProblemHasOnePairOfBrackets_data();
    void portProblemHasOnePairOfBrackets();
    void silentFarEndIsNotBlamedOnASpeed_data();
    void silentFarEndIsNotBlamedOnASpeed();

    void searchFindsReadyDeviceOnCom3At9600();
    void searchDropsWhatCameAfterTheReadyAck_data();
    void searchDropsWhatCameAfterTheReadyAck();
    void searchThatFindsNothing();
    void searchSkipsPauseForPortsThatDoNotOpen();
    void searchBusyFindLeavesPortClosed();
    void searchClosesAnOpenPortFirst();
    void searchCanBeStopped();
    void searchTriesFurtherPortsAfterCom9();
    void searchSaysWhyNothingWasFound_data();
    void searchSaysWhyNothingWasFound();

    void portsToSearch_data();
    void portsToSearch();
    void searchTriesTypedNetworkPortLastAtEverySpeed();
    void searchTriesRawSocketOnlyAtTypedSpeed();
};

void TestConnection::enquiry_data()
{
    // The column names and types must agree with the QFETCH lines of the test. The kind travels as
    // an int, which needs no registration of the enum with Qt's meta types.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("enqReply");
    QTest::addColumn<int>("kind");
    using Kind = devlink::EnqReply::Kind;
    QTest::newRow("ACK: ready") << QByteArray("\x06") << "06" << int(Kind::Ready);
    QTest::newRow("NAK: busy") << QByteArray("\x15") << "15" << int(Kind::Busy);
    QTest::newRow("other byte") << QByteArray("\xA7") << "A7" << int(Kind::Other);
    // Built by length: made from the literal "\0" the array would be empty, and the row would
    // repeat the one for silence.
    QTest::newRow("zero byte") << QByteArray(1, '\0') << "00" << int(Kind::Other);
    QTest::newRow("nothing") << QByteArray() << "" << int(Kind::None);
}

void TestConnection::enquiry()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, enqReply);
    QFETCH(int, kind);
    Rig rig;
    // An attached device has its port open already, as the next check confirms, so the enquiry can
    // be tried without a connect before it.
    rig.port.attach(scripted(reply));
    QVERIFY(rig.port.isOpen());
    const devlink::EnqReply got = rig.link.Zapros();

    // In the A7 row the script holds one byte, so the three repeated enquiries hear nothing. The
    // reply told is still A7: the silence after a stray byte does not replace it.
    QCOMPARE(got.hex(), enqReply);
    QCOMPARE(int(got.kind), kind);
    // A stray byte may be an old answer's leftovers: the line is let settle
    // and the enquiry made again, at most four in all.
    QCOMPARE(rig.port.sent, QByteArray(kind == int(devlink::EnqReply::Kind::Other) ? 4 : 1, '\x05'));
    // Only for a reply that is not repeated: ACK and NAK are read without a time-out, and silence
    // costs exactly one. The stray row is left out because its repeats time out as well.
    if (kind != int(devlink::EnqReply::Kind::Other))
        QCOMPARE(rig.port.readTimeouts, reply.isEmpty() ? 1 : 0);
}

void TestConnection::enquiryOnClosedPortSendsNothing()
{
    Rig rig;
    // The port is known to the fake but nothing opened it. The device behind it would answer ACK,
    // so an empty reply shows that the enquiry stopped before the line, without even a read that
    // timed out.
    rig.port.addPort("COM1", FakePort::ready());
    QVERIFY(rig.link.Zapros().none());
    QVERIFY(rig.port.sent.isEmpty());
    QCOMPARE(rig.port.readTimeouts, 0);
}

void TestConnection::staleInputIsDiscardedBeforeAnOperation()
{
    Rig rig;
    rig.port.attach(FakePort::ready());
    rig.port.input = QByteArray("\x15\x15");  // came in while nobody read

    // Must come before the enquiry. With the two old bytes still waiting, the enquiry would read
    // the first 15 as its reply and call a ready device busy.
    rig.link.beginOperation();
    QVERIFY(rig.link.Zapros().ready());
    QVERIFY(rig.port.log.contains("discard 2"));
}

void TestConnection::connect_data()
{
    QTest::addColumn<QByteArray>("replies");  // to the connect's and the query's enquiry
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<int>("stateQueries");
    QTest::addColumn<int>("enquiries");
    // The first 06 answers the connect and the second the state query, which makes two enquiries.
    // In the other rows the query is not run: one enquiry for NAK or silence, four for the stray
    // 33.
    QTest::newRow("ready") << QByteArray("\x06\x06") << "ФР готов к работе.Скорость - 9600" << 1 << 2;
    QTest::newRow("busy") << QByteArray("\x15") << "ФР занят.Скорость - 9600" << 0 << 1;
    QTest::newRow("silent") << QByteArray() << "Нет связи" << 0 << 1;
    QTest::newRow("other byte") << QByteArray("\x33") << "Нет связи" << 0 << 4;
}

void TestConnection::connect()
{
    QFETCH(QByteArray, replies);
    QFETCH(QString, panel1);
    QFETCH(int, stateQueries);
    QFETCH(int, enquiries);
    Rig rig;
    rig.port.addPort("COM2", scripted(replies));

    rig.connect("COM2", "9600");

    QCOMPARE(rig.display.panel0, QString("COM2"));
    QCOMPARE(rig.display.panel1, panel1);
    // Before any result, panel 1 is emptied and then set to "Нет связи", so the text of an earlier
    // connect does not stand there while the new one is under way. The final text comes after
    // these two.
    QCOMPARE(rig.display.panel1History.mid(0, 2), QStringList({"", "Нет связи"}));
    QCOMPARE(rig.stateQueries, stateQueries);
    QCOMPARE(rig.port.sent, QByteArray(enquiries, '\x05'));
    QVERIFY(rig.port.isOpen());  // whatever the reply
    QCOMPARE(rig.port.opens(), QStringList({"COM2@9600"}));
    QCOMPARE(rig.display.portProblem, QString());
}

void TestConnection::connectReadyButStateQueryFindsItBusy()
{
    Rig rig;
    // ACK to the connect, NAK to the state query that follows it.
    rig.port.addPort("COM1", scripted("\x06\x15"));
    rig.connect("COM1", "115200");
    QCOMPARE(rig.stateQueries, 1);
    // The later reply wins: the connect heard a ready device, but the panel tells what the query
    // found.
    QCOMPARE(rig.display.panel1, QString("ФР занят.Скорость - 115200"));
}

void TestConnection::connectWithSpeedThatIsNoNumber()
{
    Rig rig;
    rig.port.addPort("COM1", FakePort::ready());
    rig.port.addPort("COM2", FakePort::ready());
    rig.connect("COM1", "9600");
    // Emptied so that the check below sees only what the second connect sends.
    rig.port.sent.clear();
    rig.display.panel0 = "COM1";

    rig.connect("COM2", "abc");

    // Without a number the connect still empties panel 1, closes the old port and gives the port
    // its new name, then goes no further: no open, no enquiry, and panel 0 keeps COM1.
    QCOMPARE(rig.display.panel1, QString());
    QCOMPARE(rig.display.panel0, QString("COM1"));
    QVERIFY(!rig.port.isOpen());
    QCOMPARE(rig.port.name(), QString("COM2"));
    QVERIFY(rig.port.sent.isEmpty());
    QCOMPARE(rig.port.opens(), QStringList({"COM1@9600"}));
}

void TestConnection::secondConnectMovesToTheNewPort()
{
    Rig rig;
    rig.port.addPort("COM1", FakePort::ready());
    // Silent, so that the second connect ends in "Нет связи": the good result of the first must
    // not remain in the panel.
    rig.port.addPort("COM2", FakePort::silent());
    rig.connect("COM1", "9600");
    rig.connect("COM2", "9600");
    QCOMPARE(rig.port.opens(), QStringList({"COM1@9600", "COM2@9600"}));
    QCOMPARE(rig.port.name(), QString("COM2"));
    QVERIFY(rig.port.isOpen());
    QCOMPARE(rig.display.panel0, QString("COM2"));
    QCOMPARE(rig.display.panel1, QString("Нет связи"));
    // The first port was closed before the second was named.
    const int close = rig.port.log.indexOf("close");
    // Above 0 means that "close" was found and is not the first entry. If the second open were
    // missing, its index would be -1 and the comparison would fail too.
    QVERIFY(close > 0 && close < rig.port.log.indexOf("open COM2@9600"));
}

void TestConnection::connectToMissingPortSaysWhy()
{
    Rig rig;
    rig.port.addFailingPort("COM4", port::OpenFailure::PermissionDenied, "Permission denied");

    rig.connect("COM4", "9600");

    // Panel 0 names the port asked for even though it did not open; the reason goes to the port
    // problem text.
    QCOMPARE(rig.display.panel0, QString("COM4"));
    QCOMPARE(rig.display.panel1, QString("Нет связи"));
    QVERIFY(rig.port.sent.isEmpty());
    QVERIFY(rig.display.portProblem.startsWith("COM4: нет прав на порт"));
    QVERIFY(rig.display.portProblem.contains("dialout"));
    // The detail and the remedy in one pair of brackets, not two in a row.
    QVERIFY2(rig.display.portProblem.contains("(Permission denied; в Linux: добавьте пользователя"),
             qPrintable(rig.display.portProblem));
    QVERIFY(!rig.display.portProblem.contains(") ("));
}

void TestConnection::searchFindsReadyDeviceOnCom3At9600()
{
    Rig rig;
    // COM1 and COM2 exist but nothing answers there.
    rig.port.addPort("COM1", FakePort::silent());
    rig.port.addPort("COM2", FakePort::silent());
    // Ready at 9600 only, so the tries at 2400 and 4800 on COM3 are silent like those on COM1 and
    // COM2.
    rig.port.addPort("COM3", FakePort::readyAt(9600));

    // The state query runs inside this call, so the log and panels below already include its
    // enquiry.
    const devlink::SearchOutcome outcome = devlink::searchDevice(rig.link, allPorts, allSpeeds, rig.stateQuery());

    QCOMPARE(outcome.port, QString("COM3"));
    QCOMPARE(outcome.speed, QString("9600"));
    QVERIFY(!outcome.stopped);
    // 7 tries on COM1, 7 on COM2, then 2400, 4800 and 9600 on COM3: 17. The search ends there,
    // without going through the other speeds.
    QCOMPARE(rig.display.tried.size(), 17);
    QCOMPARE(rig.display.tried.first(), QString("COM1/2400"));
    QCOMPARE(rig.display.tried.mid(7, 1), QStringList({"COM2/2400"}));
    QCOMPARE(rig.display.tried.last(), QString("COM3/9600"));
    QCOMPARE(rig.display.panel0, QString("COM3"));
    QCOMPARE(rig.display.panel1, QString("ФР готов.Скорость - 9600"));
    QCOMPARE(rig.stateQueries, 1);
    QVERIFY(rig.port.isOpen());
    // The port that answered stays open for the state query: no pause after
    // the ACK, no close and no second open.
    QCOMPARE(rig.port.opens().size(), 17);
    QCOMPARE(rig.port.opens().last(), QString("COM3@9600"));
    // The last open of COM3@9600 starts the tail of the log. In the list below the first 05 and 06
    // are the search's, the second pair the state query's.
    const QStringList afterFind = rig.port.log.mid(rig.port.log.lastIndexOf("open COM3@9600"));
    QCOMPARE(afterFind, QStringList({"open COM3@9600", "send 05", "read 06", "send 05", "read 06"}));
    // After each silent try the quiet time: 7 on COM1, 7 on COM2, 2 on COM3.
    QCOMPARE(rig.port.log.count("pause 300"), 16);
    QCOMPARE(rig.display.portProblem, QString());
}

void TestConnection::searchDropsWhatCameAfterTheReadyAck_data()
{
    QTest::addColumn<QByteArray>("late");  // what the device sends after its ACK
    // Taken for the reply to the state query's enquiry, it made the window
    // say "ФР занят" and skip the query.
    QTest::newRow("a late NAK") << QByteArray("\x15");
    // Neither ACK nor NAK. Left in the input, it would be the first thing the state query's
    // enquiry reads, and a ready device would seem to answer with rubbish.
    QTest::newRow("a byte of a wrong speed") << QByteArray("\xF8");
    QTest::newRow("two late NAKs") << QByteArray("\x15\x15");
}

void TestConnection::searchDropsWhatCameAfterTheReadyAck()
{
    QFETCH(QByteArray, late);
    Rig rig;
    // Only the first reply at 9600 carries the late bytes; the state query's enquiry gets a plain
    // ACK. Whatever else the query might read must then come from the first reply.
    bool first = true;
    rig.port.addPort("COM3", [&first, late](const QString &, qint32 speed, quint8 sent) {
        if (sent != devlink::ENQ || speed != 9600)
            return QByteArray();
        // The search reads the 06 and the late bytes stay in the input behind it.
        const QByteArray reply = first ? "\x06" + late : QByteArray("\x06");
        first = false;
        return reply;
    });
    // Keeps what the query itself heard, so that the test can check the reply and not just the
    // panel text made from it.
    QString queryReply;
    const devlink::SearchOutcome outcome = devlink::searchDevice(rig.link, allPorts, allSpeeds, [&] {
        ++rig.stateQueries;
        devlink::Exchange x;
        x.enq = rig.link.Zapros();
        queryReply = x.enq.hex();
        return x;
    });

    QCOMPARE(outcome.port, QString("COM3"));
    QCOMPARE(outcome.speed, QString("9600"));
    QCOMPARE(rig.stateQueries, 1);
    QCOMPARE(queryReply, QString("06"));
    QCOMPARE(rig.display.panel1, QString("ФР готов.Скорость - 9600"));
    const QStringList afterFind = rig.port.log.mid(rig.port.log.lastIndexOf("open COM3@9600"));
    // The discard stands between the search's ACK and the query's enquiry, the one place where it
    // helps: earlier it would find nothing yet, later the query would have read the late byte. Its
    // number is the count of bytes dropped, 1 or 2 here.
    QCOMPARE(afterFind, QStringList({"open COM3@9600", "send 05", "read 06", QString("discard %1").arg(late.size()),
                                     "send 05", "read 06"}));
}

void TestConnection::searchThatFindsNothing()
{
    Rig rig;
    rig.port.addPort("COM5", FakePort::replying(0x33));  // garbage only
    // Set beforehand to show that a search without a find leaves the port named in panel 0 alone.
    rig.display.panel0 = "COM2";

    rig.search();

    QCOMPARE(rig.display.tried.size(), 63);
    QCOMPARE(rig.display.tried.last(), QString("COM9/115200"));
    QCOMPARE(rig.display.panel1, QString("Нет связи.СОМ порт отключен."));
    QCOMPARE(rig.display.panel0, QString("COM2"));
    QVERIFY(!rig.port.isOpen());
    QCOMPARE(rig.stateQueries, 0);
    // One enquiry for each speed. A connect repeats its enquiry after a stray byte, up to four in
    // all; the search does not, or there would be 28 here.
    QCOMPARE(rig.port.sent, QByteArray(7, '\x05'));  // only COM5 opened
    // A stray byte is no answer: each try on COM5 keeps its quiet time.
    QCOMPARE(rig.port.log.count("pause 300"), 7);
    QCOMPARE(rig.display.progressDone, 63);
    // The user learns why the other ports did not open, once per port.
    QCOMPARE(rig.display.portProblem.count('\n'), 7);
    // Eight of the nine ports do not exist, which gives eight lines with seven line breaks between
    // them, in search order. COM5 opened and has no line.
    QVERIFY(rig.display.portProblem.startsWith("COM1: порт не найден"));
}

void TestConnection::searchSkipsPauseForPortsThatDoNotOpen()
{
    Rig rig;
    // The last port of the list, so 56 tries fail to open before the first enquiry goes out.
    rig.port.addPort("COM9", FakePort::silent());
    rig.search();
    // Only the seven tries on COM9 sent anything worth waiting after.
    QCOMPARE(rig.port.log.count("pause 300"), 7);
    // The log of opens holds only those that succeeded: 7 out of 63 tries. Each then costs one
    // read time-out, as silence is not enquired after again.
    QCOMPARE(rig.port.opens().size(), 7);
    QCOMPARE(rig.port.readTimeouts, 7);
}

void TestConnection::searchBusyFindLeavesPortClosed()
{
    Rig rig;
    // NAK at 4800 only; at 2400 the port opens and stays silent.
    rig.port.addPort("COM2", FakePort::replyingAt(4800, devlink::NAK));

    const devlink::SearchOutcome outcome = devlink::searchDevice(rig.link, allPorts, allSpeeds, rig.stateQuery());

    QCOMPARE(outcome.port, QString("COM2"));
    QCOMPARE(outcome.speed, QString("4800"));

    QCOMPARE(rig.display.tried.last(), QString("COM2/4800"));
    // 7 tries on COM1, which does not open, then 2400 and 4800 on COM2. A busy device ends the
    // search just as a ready one does.
    QCOMPARE(rig.display.tried.size(), 9);
    QCOMPARE(rig.display.panel0, QString("COM2"));
    QCOMPARE(rig.display.panel1, QString("ФР занят.Скорость - 4800"));
    // Unlike a ready device, a busy one is not followed by the state query, and its port does not
    // stay open, though the outcome and panel 0 name it.
    QVERIFY(!rig.port.isOpen());
    QCOMPARE(rig.stateQueries, 0);
    // The quiet time after the silent try at 2400, none after the NAK.
    QCOMPARE(rig.port.log.count("pause 300"), 1);
    QCOMPARE(rig.port.log.mid(rig.port.log.size() - 4),
             QStringList({"open COM2@4800", "send 05", "read 15", "close"}));
    // A later enquiry finds the port closed.
    QVERIFY(rig.link.Zapros().none());
}

void TestConnection::searchClosesAnOpenPortFirst()
{
    Rig rig;
    // Ready at the very first speed, so the search ends after one try and the log stays short.
    rig.port.addPort("COM1", FakePort::readyAt(2400));
    rig.port.addPort("COM7", FakePort::ready());
    rig.connect("COM7", "9600");
    // Drops the entries of the connect, so that the first entry left is the first thing the search
    // does.
    rig.port.log.clear();

    rig.search();

    QCOMPARE(rig.port.log.first(), QString("close"));
    QCOMPARE(rig.port.opens().first(), QString("COM1@2400"));
    QCOMPARE(rig.display.tried, QStringList({"COM1/2400"}));
}

void TestConnection::searchCanBeStopped()
{
    Rig rig;
    // The device is called while the enquiry is being made, so the stop arrives in the middle of a
    // try and not between two.
    rig.port.addPort("COM2", [&rig](const QString &, qint32, quint8) {
        rig.link.requestStop();  // the user presses "Стоп" during the first COM2 try
        return QByteArray();
    });
    // Would be found if the search went on past COM2, so the empty port in the outcome shows that
    // it really stopped.
    rig.port.addPort("COM3", FakePort::ready());

    const devlink::SearchOutcome outcome = devlink::searchDevice(rig.link, allPorts, allSpeeds, rig.stateQuery());

    QVERIFY(outcome.stopped);
    QCOMPARE(outcome.port, QString());
    // 7 tries on COM1 and the one during which the stop came. No further speed is tried on COM2.
    QCOMPARE(rig.display.tried.size(), 8);
    QCOMPARE(rig.display.tried.last(), QString("COM2/2400"));
    QCOMPARE(rig.display.panel1, QString("Поиск ФР остановлен.СОМ порт отключен."));
    QVERIFY(!rig.port.isOpen());
    QCOMPARE(rig.stateQueries, 0);
}

void TestConnection::connectSaysWhyInPanel2_data()
{
    QTest::addColumn<int>("failure");  // the port's open failure, or -1: it opens
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QString>("panel2");
    // Below every value the test takes for a failure: it casts only numbers from 0 up to
    // OpenFailure and otherwise adds a port that opens.
    const int opens = -1;
    QTest::newRow("no such port") << int(port::OpenFailure::NoSuchPort) << QByteArray()
                                  << "COM4: порт не найден";
    QTest::newRow("no permission") << int(port::OpenFailure::PermissionDenied) << QByteArray()
                                   << "COM4: нет прав на порт: добавьте пользователя в группу dialout";
    QTest::newRow("held by another program") << int(port::OpenFailure::Busy) << QByteArray()
                                             << "COM4: порт занят";
    QTest::newRow("speed refused") << int(port::OpenFailure::BadSettings) << QByteArray()
                                   << "COM4: порт не принял настройки";
    // The same for a port over the network, whatever its name.
    QTest::newRow("network: host unknown") << int(port::OpenFailure::HostNotFound) << QByteArray()
                                           << "COM4: узел сети не найден";
    QTest::newRow("network: nothing listens") << int(port::OpenFailure::ConnectionRefused) << QByteArray()
                                              << "COM4: узел отверг соединение";
    QTest::newRow("network: far port busy") << int(port::OpenFailure::BusyAtFarEnd) << QByteArray()
                                            << "COM4: порт на удалённой стороне занят";
    QTest::newRow("network: closed at once") << int(port::OpenFailure::ClosedByFarEnd) << QByteArray()
                                             << "COM4: удалённая сторона закрыла соединение";
    // One speed tried: the silence says nothing of the speed alone.
    QTest::newRow("silent device") << opens << QByteArray()
                                   << "COM4: нет ответа на 9600 бит/с: проверьте питание ФР, кабель и скорость";
    QTest::newRow("stray byte") << opens << QByteArray("\x33")
                                << "COM4: непонятный ответ устройства (33): проверьте скорость";
    // Two ACKs, since the state query makes an enquiry too. After a good connect panel 2 has
    // nothing to say.
    QTest::newRow("ready: nothing to tell") << opens << QByteArray("\x06\x06") << "";
    QTest::newRow("busy") << opens << QByteArray("\x15") << "COM4: ФР занят";
}

void TestConnection::connectSaysWhyInPanel2()
{
    QFETCH(int, failure);
    QFETCH(QByteArray, replies);
    QFETCH(QString, panel2);
    Rig rig;
    if (failure >= 0)
        rig.port.addFailingPort("COM4", port::OpenFailure(failure), "detail");
    else
        rig.port.addPort("COM4", scripted(replies));

    rig.connect("COM4", "9600");

    // Panel 2 has the short form of the reason. The detail of the system, "detail" here, is not in
    // it; the longer port problem text carries that.
    QCOMPARE(rig.display.panel2, panel2);
    QCOMPARE(rig.display.panel0, QString("COM4"));  // panels 0 and 1 keep their texts
    QVERIFY(!rig.display.panel1.isEmpty());
}

void TestConnection::portProblemHasOnePairOfBrackets_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("detail");  // the system's words
    QTest::addColumn<QString>("problem");
    using F = port::OpenFailure;
    // Shared by the two permission rows. With words from the system it follows them after a
    // semicolon; without any it stands alone in the brackets, with no separator left over.
    const QString dialout = "в Linux: добавьте пользователя в группу dialout и войдите в систему заново";
    QTest::newRow("no such port") << int(F::NoSuchPort) << "нет такого файла"
                                  << "COM4: порт не найден (нет такого файла)";
    QTest::newRow("no permission") << int(F::PermissionDenied) << "доступ запрещён"
                                   << "COM4: нет прав на порт (доступ запрещён; " + dialout + ")";
    QTest::newRow("no permission, no words of the system") << int(F::PermissionDenied) << ""
                                                           << "COM4: нет прав на порт (" + dialout + ")";
    QTest::newRow("held by another program") << int(F::Busy) << "ресурс занят"
                                             << "COM4: порт занят другой программой (ресурс занят)";
    QTest::newRow("host unknown") << int(F::HostNotFound) << "имя не найдено"
                                  << "COM4: узел сети не найден (имя не найдено)";
    // Words that end in brackets of their own take the system's inside them.
    QTest::newRow("nothing listens") << int(F::ConnectionRefused) << "в соединении отказано"
                                     << "COM4: узел отверг соединение (на этом порту нет сервера; в соединении отказано)";
    QTest::newRow("nothing listens, no words of the system") << int(F::ConnectionRefused) << ""
                                                             << "COM4: узел отверг соединение (на этом порту нет сервера)";
    QTest::newRow("far port busy") << int(F::BusyAtFarEnd) << "Port already in use"
                                   << "COM4: порт на удалённой стороне занят или не открылся (Port already in use)";
}

void TestConnection::portProblemHasOnePairOfBrackets()
{
    QFETCH(int, failure);
    QFETCH(QString, detail);
    QFETCH(QString, problem);
    Rig rig;
    rig.port.addFailingPort("COM4", port::OpenFailure(failure), detail);

    rig.connect("COM4", "9600");

    const QString &shown = rig.display.portProblem;
    // The brackets are counted before the whole text is compared, so a second pair is reported as
    // a wrong count and not just as a different text.
    QCOMPARE(shown.count(u'('), 1);
    QCOMPARE(shown.count(u')'), 1);
    QCOMPARE(shown, problem);
}

void TestConnection::searchTriesFurtherPortsAfterCom9()
{
    Rig rig;
    // Silent at all seven speeds, as is ttyACM0, while ttyUSB0 is silent at two before it answers:
    // 7 + 7 + 2 = 16 quiet times.
    rig.port.addPort("COM2", FakePort::silent());
    rig.port.addPort("ttyACM0", FakePort::silent());
    rig.port.addPort("ttyUSB0", FakePort::readyAt(9600));

    devlink::searchDevice(rig.link, allPorts + QStringList{"ttyACM0", "ttyUSB0"}, allSpeeds,
                          rig.stateQuery());

    // Every COM port at every speed, then each further port the same way.
    QCOMPARE(rig.display.tried.size(), 9 * 7 + 7 + 3);
    QCOMPARE(rig.display.tried.at(63), QString("ttyACM0/2400"));
    QCOMPARE(rig.display.tried.last(), QString("ttyUSB0/9600"));
    QCOMPARE(rig.display.progressDone, 73);
    // 11 ports by 7 speeds. The total is that of the whole search and does not shrink when the
    // device is found at try 73.
    QCOMPARE(rig.display.progressTotal, 77);
    // Absent ports cost nothing: only the silent tries were waited on.
    QCOMPARE(rig.port.log.count("pause 300"), 7 + 7 + 2);
    QCOMPARE(rig.display.panel0, QString("ttyUSB0"));
    QCOMPARE(rig.display.panel1, QString("ФР готов.Скорость - 9600"));
    QCOMPARE(rig.port.opens().last(), QString("ttyUSB0@9600"));
    QVERIFY(rig.port.isOpen());
    QCOMPARE(rig.stateQueries, 1);
}

void TestConnection::portsToSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("ports");
    QTest::newRow("listed COM name") << "COM3" << allPorts;
    // Only names that begin as network addresses are added to the list; this one is a local device
    // path, and the list comes back unchanged.
    QTest::newRow("typed serial name is not searched") << "/dev/ttyUSB0" << allPorts;
    QTest::newRow("rfc2217 after the list") << "rfc2217://10.0.0.5:2217" << allPorts + QStringList{"rfc2217://10.0.0.5:2217"};
    QTest::newRow("tcp after the list") << "tcp://kassa:4001" << allPorts + QStringList{"tcp://kassa:4001"};
    // Tried like any other, so the user reads what is wrong with it.
    QTest::newRow("malformed network name") << "rfc2217://kassa" << allPorts + QStringList{"rfc2217://kassa"};
}

void TestConnection::portsToSearch()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, ports);
    QCOMPARE(devlink::portsToSearch(allPorts, typed), ports);
    // Searching again from what a search left in the box adds nothing twice.
    QCOMPARE(devlink::portsToSearch(ports, typed), ports);
}

void TestConnection::searchTriesTypedNetworkPortLastAtEverySpeed()
{
    const QString network = "rfc2217://10.0.0.5:2217";
    Rig rig;
    rig.port.addPort("COM4", FakePort::silent());
    rig.port.addPort(network, FakePort::readyAt(9600));

    // The last argument is the typed speed. It does not narrow the search for an rfc2217 port,
    // which is still tried from 2400 up and found at 9600, its third try.
    devlink::searchDevice(rig.link, devlink::portsToSearch(allPorts, network), allSpeeds, rig.stateQuery(), "115200");

    QCOMPARE(rig.display.tried.size(), 63 + 3);
    QCOMPARE(rig.display.tried.at(62), QString("COM9/115200"));
    QCOMPARE(rig.display.tried.last(), network + "/9600");
    QCOMPARE(rig.display.panel0, network);
    QCOMPARE(rig.display.panel1, QString("ФР готов.Скорость - 9600"));
    QCOMPARE(rig.port.opens().last(), network + "@9600");
    QVERIFY(rig.port.isOpen());
    QCOMPARE(rig.stateQueries, 1);
}

void TestConnection::searchSaysWhyNothingWasFound_data()
{
    QTest::addColumn<QStringList>("silentPorts");
    // The failure is written as a number so that a row can hold name and reason in one string; the
    // test splits them at the colon.
    QTest::addColumn<QStringList>("failingPorts");  // "NAME:failure number"
    QTest::addColumn<QString>("panel2");
    QTest::addColumn<bool>("onlySilence");  // all there is to tell is that no device answered
    QTest::newRow("no port at all") << QStringList() << QStringList()
                                    << "ФР не найден: ни один порт не открылся" << false;
    QTest::newRow("ports open, nothing answers") << QStringList{"COM5", "ttyUSB0"} << QStringList()
        << "ФР не отвечает ни на одной скорости: COM5, ttyUSB0" << true;
    // Where the user may not go may well be where the device is.
    QTest::newRow("no permission comes first")
        << QStringList{"COM1"}
        << QStringList{QString("COM3:%1").arg(int(port::OpenFailure::Busy)),
                       QString("ttyUSB0:%1").arg(int(port::OpenFailure::PermissionDenied))}
        << "ttyUSB0: нет прав на порт: добавьте пользователя в группу dialout" << false;
    QTest::newRow("then a port held by another program")
        << QStringList{"COM1"} << QStringList{QString("COM3:%1").arg(int(port::OpenFailure::Busy))}
        << "COM3: порт занят" << false;
    QTest::newRow("silence before a port that would not open")
        << QStringList{"COM1"} << QStringList{QString("COM2:%1").arg(int(port::OpenFailure::Other))}
        << "ФР не отвечает ни на одной скорости: COM1" << true;
    QTest::newRow("a port that would not open, when nothing opened")
        << QStringList() << QStringList{QString("COM2:%1").arg(int(port::OpenFailure::Other))}
        << "COM2: порт не открылся" << false;
    QTest::newRow("a network port that would not open")
        << QStringList()
        << QStringList{QString("COM2:%1").arg(int(port::OpenFailure::ConnectionRefused))}
        << "COM2: узел отверг соединение" << false;
}

void TestConnection::searchSaysWhyNothingWasFound()
{
    QFETCH(QStringList, silentPorts);
    QFETCH(QStringList, failingPorts);
    QFETCH(QString, panel2);
    QFETCH(bool, onlySilence);
    Rig rig;
    // These ports do answer, with 33 at every speed. To a search a stray byte is no answer, so
    // they must be told to the user as ports where nothing answers.
    for (const QString &port : silentPorts)
        rig.port.addPort(port, FakePort::replying(0x33));
    // Section 0 is the name and everything after the first colon the number, so a network address,
    // which has colons of its own, would not fit this format.
    for (const QString &entry : failingPorts)
        rig.port.addFailingPort(entry.section(':', 0, 0),
                                port::OpenFailure(entry.section(':', 1).toInt()), "detail");

    // ttyUSB0 is searched in every row, after the nine COM ports; in rows that do not add it, it
    // is one more port that cannot be opened.
    const devlink::SearchOutcome outcome =
        devlink::searchDevice(rig.link, allPorts + QStringList{"ttyUSB0"}, allSpeeds, rig.stateQuery());

    QCOMPARE(rig.display.panel2, panel2);
    // True in the two rows where panel 2 says that nothing answers, even if another port failed to
    // open for an unnamed reason. A refused permission or a port in use outweighs the silence and
    // makes it false.
    QCOMPARE(outcome.onlySilence, onlySilence);
    QCOMPARE(outcome.port, QString());
    QCOMPARE(rig.display.panel1, QString("Нет связи.СОМ порт отключен."));
}

void TestConnection::searchTriesRawSocketOnlyAtTypedSpeed()
{
    const QString network = "tcp://10.0.0.5:4001";
    Rig rig;
    // The far end answers at whatever speed it is asked for: its own is fixed.
    rig.port.addPort(network, FakePort::ready());

    // Here the typed speed decides: the raw socket gets one try, at 19200, while the COM ports
    // before it still get all seven speeds.
    devlink::searchDevice(rig.link, devlink::portsToSearch(allPorts, network), allSpeeds, rig.stateQuery(), "19200");

    QCOMPARE(rig.display.tried.size(), 63 + 1);
    QCOMPARE(rig.display.tried.last(), network + "/19200");
    // 63 + 1, not 10 * 7: the total counts the tries that will be made, so the progress can reach
    // its end.
    QCOMPARE(rig.display.progressTotal, 64);
    QCOMPARE(rig.display.panel1, QString("ФР готов.Скорость - 19200"));
}

void TestConnection::silentFarEndIsNotBlamedOnASpeed_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("panel2");
    QTest::newRow("a serial port") << "COM4" << "COM4: нет ответа на 9600 бит/с: проверьте питание ФР, кабель и скорость";
    QTest::newRow("RFC 2217: the speed is the far line's") << "rfc2217://127.0.0.1:2217"
        << "rfc2217://127.0.0.1:2217: нет ответа на 9600 бит/с: проверьте питание ФР, кабель и скорость";
    // The far end of a raw socket fixes the speed: --speed means nothing.
    QTest::newRow("a raw socket") << "tcp://127.0.0.1:2000"
        << "tcp://127.0.0.1:2000: нет ответа: проверьте питание ФР и его подключение на удалённой стороне";
}

void TestConnection::silentFarEndIsNotBlamedOnASpeed()
{
    QFETCH(QString, port);
    QFETCH(QString, panel2);
    Rig rig;
    // The device is silent in every row and only the port's name differs, so the name alone must
    // decide whether the text speaks of the speed.
    rig.port.addPort(port, FakePort::silent());
    rig.connect(port, "9600");
    QCOMPARE(rig.display.panel2, panel2);
}

// Runs the tests under QCoreApplication, so no screen is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConnection)
#include "test_connection.moc"
