// tarvelinctl watch as a chain's IT runs it: the real program polling
// simulated registrars (on pseudo-terminals and through a real ser2net),
// read back by a real Prometheus server on the loopback.

#include "port/serial_port.h"
#include "sim/simulator.h"
#include "tests/support/ser2net_process.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QUrlQuery>

#include <memory>

namespace {

// The body at the URL, or empty when nothing answered within a few seconds.
QByteArray fetch(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setTransferTimeout(5000);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop wait;
    QObject::connect(reply.get(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

// The value of a metric's line in the text format, for the series whose
// labels include `port="PORT"`; nothing when there is no such line.
std::optional<double> metricValue(const QByteArray &text, const QByteArray &name, const QString &port)
{
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith(name + '{') || !line.contains("port=\"" + port.toUtf8() + "\""))
            continue;
        return line.mid(line.lastIndexOf(' ') + 1).toDouble();
    }
    return std::nullopt;
}

}  // namespace

class TestWatch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void prometheusReadsEveryRegistrar();
    void ourOwnPrintIsNeverPolledInto();
    void whatItCannotDoIsRefused_data();
    void whatItCannotDoIsRefused();

private:
    sim::Simulator &startDevice(const QString &name, const std::string &serial,
                                sim::Behaviour behaviour = sim::Behaviour::Normal)
    {
        devices_.push_back(std::make_unique<sim::Simulator>(115200));
        sim::Simulator &device = *devices_.back();
        [&] {
            QVERIFY(device.setSerialNumber(serial));
            device.setBehaviour(behaviour);
            std::string error;
            QVERIFY2(device.start(&error), error.c_str());
            if (!name.isEmpty())
                QVERIFY2(device.linkInto(ports().toStdString(), name.toStdString(), &error), error.c_str());
        }();
        return device;
    }
    void startWatcher(const QStringList &portNames)
    {
        watchPort_ = Ser2netProcess::unusedPort();
        QStringList arguments{"watch", "--interval", "1", "--listen", QString("127.0.0.1:%1").arg(watchPort_)};
        for (const QString &name : portNames)
            arguments << "--port" << name;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVELIN_PORTS", ports());
        watcher_.setProcessEnvironment(env);
        watcher_.setProgram(QStringLiteral(TARVELINCTL));
        watcher_.setArguments(arguments);
        watcher_.start();
        QVERIFY(watcher_.waitForStarted());
    }
    QByteArray watcherMetrics() { return fetch(QUrl(QString("http://127.0.0.1:%1/metrics").arg(watchPort_))); }
    // Prometheus's answer to an instant query: the series, each with its
    // labels and value.
    QJsonArray query(const QString &promql)
    {
        QUrl url(QString("http://127.0.0.1:%1/api/v1/query").arg(prometheusPort_));
        url.setQuery(QUrlQuery{{"query", promql}});
        return QJsonDocument::fromJson(fetch(url)).object()["data"].toObject()["result"].toArray();
    }
    // The value Prometheus has for the metric of the registrar on `port`.
    std::optional<double> seriesValue(const QString &metric, const QString &port)
    {
        for (const QJsonValue &series : query(metric)) {
            if (series["metric"]["port"].toString() == port)
                return series["value"][1].toString().toDouble();
        }
        return std::nullopt;
    }
    QString ports() const { return root_->filePath("ports"); }

    std::unique_ptr<QTemporaryDir> root_;
    std::vector<std::unique_ptr<sim::Simulator>> devices_;
    QProcess watcher_;
    QProcess prometheus_;
    quint16 watchPort_ = 0;
    quint16 prometheusPort_ = 0;
};

void TestWatch::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(root_->path()).mkdir("ports"));
    qputenv("TARVELIN_PORTS", ports().toLocal8Bit());
}

void TestWatch::cleanup()
{
    for (QProcess *process : {&watcher_, &prometheus_}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }
    devices_.clear();
    root_.reset();
}

void TestWatch::prometheusReadsEveryRegistrar()
{
    if (QStandardPaths::findExecutable("prometheus").isEmpty() || Ser2netProcess::executable().isEmpty())
        QSKIP("prometheus or ser2net is not installed (scripts/test installs both)");
    startDevice("COM1", "11111111");
    startDevice("COM2", "22222222", sim::Behaviour::Silent);
    startDevice("COM3", "33333333");
    port::SerialPort holder;  // another program on COM3
    holder.setName("COM3");
    holder.setSpeed(115200);
    QVERIFY(holder.open());
    sim::Simulator &far = startDevice({}, "44444444");
    Ser2netProcess ser2net;
    QString why;
    QVERIFY2(ser2net.start({QString::fromStdString(far.slavePath())}, &why), qPrintable(why));
    const QString remote = ser2net.portName();

    startWatcher({"COM1", "COM2", "COM3", remote});
    prometheusPort_ = Ser2netProcess::unusedPort();
    const QString config = root_->filePath("prometheus.yml");
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The shipped alert rules are loaded too: Prometheus refuses a
        // configuration whose rules it cannot read.
        file.write(QString("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                           "rule_files:\n  - %1\n"
                           "scrape_configs:\n  - job_name: tarvelin\n    static_configs:\n"
                           "      - targets: ['127.0.0.1:%2']\n")
                       .arg(QStringLiteral(ALERT_RULES))
                       .arg(watchPort_)
                       .toUtf8());
    }
    prometheus_.setProgram("prometheus");
    prometheus_.setArguments({"--config.file=" + config, "--storage.tsdb.path=" + root_->filePath("data"),
                              QString("--web.listen-address=127.0.0.1:%1").arg(prometheusPort_)});
    prometheus_.setProcessChannelMode(QProcess::MergedChannels);
    prometheus_.start();
    QVERIFY(prometheus_.waitForStarted());

    // Each registrar, scraped: the healthy ones answer, the silent one does
    // not, the held one is in use (no error, not "down" for the alert).
    QTRY_VERIFY2_WITH_TIMEOUT(query("tarvelin_registrar_up").size() == 4, qPrintable(prometheus_.readAll()), 60000);
    QCOMPARE(seriesValue("tarvelin_registrar_up", "COM1"), std::optional<double>(1));
    QCOMPARE(seriesValue("tarvelin_registrar_up", remote), std::optional<double>(1));
    QCOMPARE(seriesValue("tarvelin_registrar_up", "COM2"), std::optional<double>(0));
    QCOMPARE(seriesValue("tarvelin_registrar_in_use", "COM2"), std::optional<double>(0));
    QCOMPARE(seriesValue("tarvelin_registrar_up", "COM3"), std::optional<double>(0));
    QCOMPARE(seriesValue("tarvelin_registrar_in_use", "COM3"), std::optional<double>(1));
    QCOMPARE(seriesValue("tarvelin_registrar_shift_count", "COM1"), std::optional<double>(42));
    QCOMPARE(seriesValue("tarvelin_registrar_mode", remote), std::optional<double>(1));
    QCOMPARE(seriesValue("tarvelin_registrar_answer_code", "COM1"), std::optional<double>(0));
    // The simulators keep the computer's clock, to the minute.
    const std::optional<double> offset = seriesValue("tarvelin_registrar_clock_offset_seconds", remote);
    QVERIFY(offset && *offset <= 0 && *offset > -120);
    const QJsonArray info = query("tarvelin_registrar_info");
    QStringList serials;
    for (const QJsonValue &series : info)
        serials << series["metric"]["serial"].toString() + " " + series["metric"]["model"].toString();
    serials.sort();
    QCOMPARE(serials, (QStringList{"11111111 ФЕЛИКС-3СК", "44444444 ФЕЛИКС-3СК"}));
    QVERIFY(query("tarvelin_registrar_query_duration_seconds_count").size() == 4);
    QVERIFY(seriesValue("tarvelin_registrar_last_answer_timestamp_seconds", "COM1").value_or(0) >
            double(QDateTime::currentSecsSinceEpoch() - 600));
    // The watcher never held a port between its polls: the held one is
    // still the other program's, the others open to anyone.
    port::SerialPort other;
    other.setName("COM1");
    other.setSpeed(115200);
    QTRY_VERIFY_WITH_TIMEOUT(other.open(), 10000);
    other.close();

    // The healthy one goes away: its series falls to 0.
    devices_.front().reset();
    QTRY_COMPARE_WITH_TIMEOUT(seriesValue("tarvelin_registrar_up", "COM1"), std::optional<double>(0), 30000);
    QCOMPARE(seriesValue("tarvelin_registrar_up", remote), std::optional<double>(1));
}

void TestWatch::ourOwnPrintIsNeverPolledInto()
{
    // A long print of our own on a registrar that answers slowly; the
    // watcher watches that registrar all the while.
    sim::Simulator &device = startDevice("COM5", "55555555");
    device.setAnswerGap(std::chrono::milliseconds(10));
    const QString sample = root_->filePath("receipt.txt");
    {
        QFile file(sample);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("строка чека\n").repeated(30));
    }
    QProcess print;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVELIN_PORTS", ports());
    print.setProcessEnvironment(env);
    print.start(QStringLiteral(TARVELINCTL), {"print", "--port", "COM5", sample});
    QVERIFY(print.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(device.frames().size() >= 2, 30000);

    startWatcher({"COM5"});
    // In use while the print runs: reported as such, never waited for.
    QTRY_COMPARE_WITH_TIMEOUT(metricValue(watcherMetrics(), "tarvelin_registrar_in_use", "COM5"),
                              std::optional<double>(1), 30000);
    QCOMPARE(metricValue(watcherMetrics(), "tarvelin_registrar_up", "COM5"), std::optional<double>(0));
    QVERIFY(print.state() == QProcess::Running);
    QVERIFY(print.waitForFinished(120000));
    QCOMPARE(print.exitCode(), 0);
    QCOMPARE(int(device.tape().size()), 30);
    // Not one state query came between the print's lines.
    const std::vector<sim::ReceivedFrame> frames = device.frames();
    for (std::size_t i = 0; i < 30; ++i)
        QCOMPARE(int(frames[i].bytes.at(3)), 0x4C);

    // Once the print is over, the watcher reaches it.
    QTRY_COMPARE_WITH_TIMEOUT(metricValue(watcherMetrics(), "tarvelin_registrar_up", "COM5"),
                              std::optional<double>(1), 30000);
}

void TestWatch::whatItCannotDoIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");  // %1 stands for a port another listener has
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("its metrics' port taken") << QStringList{"--port", "COM1", "--listen", "127.0.0.1:%1"} << 3
                                              << "tarvelinctl: не удалось принимать соединения на 127.0.0.1:%1";
    QTest::newRow("nothing to watch") << QStringList{} << 2 << "tarvelinctl: в настройках нет названных ФР";
    QTest::newRow("no interval") << QStringList{"--port", "COM1", "--interval", "0"} << 2
                                 << "tarvelinctl: --interval: «0» — не число секунд от 1 до 86400.";
}

void TestWatch::whatItCannotDoIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost));
    for (QString &argument : arguments)
        argument = argument.arg(other.serverPort());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVELIN_PORTS", ports());
    env.insert("XDG_CONFIG_HOME", root_->filePath("config"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TARVELINCTL), QStringList{"watch"} + arguments);
    QVERIFY(program.waitForFinished(30000));  // never left running
    QCOMPARE(program.exitCode(), exitCode);
    const QString said = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(said.startsWith(err.arg(other.serverPort())), qPrintable(said));
}

QTEST_MAIN(TestWatch)
#include "test_watch.moc"
