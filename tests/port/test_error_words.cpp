// The system's, the serial library's and gensio's errors in Russian, from
// their kind and number.

#include "port/gensio_connection.h"
#include "port/system_error_words.h"

#include <QtTest>

#include <QRegularExpression>

#include <cerrno>

#include <gensio/gensio_err.h>

namespace {

// Three Latin letters in a row count as a word, so a short abbreviation like "IP" passes while
// "TCP" or "refused" does not.
bool hasLatinWord(const QString &text)
{
    return QRegularExpression("[A-Za-z]{3,}").match(text).hasMatch();
}

}  // namespace

class TestErrorWords : public QObject {
    Q_OBJECT
private slots:
    void serialErrors_data();
    void serialErrors();
    void gensioErrorsAreRussian();
};

// The kind alone does not settle the wording: three rows share PermissionError and differ only in
// the library's text. The system texts come from qt_error_string at run time, so each row holds
// what this machine really says for that errno, not a fixed English phrase.
void TestErrorWords::serialErrors_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("libraryText");
    QTest::addColumn<QString>("words");
    // QSerialPort hands on the system's own text for a system error.
    QTest::newRow("no such device") << int(QSerialPort::DeviceNotFoundError) << qt_error_string(ENOENT)
                                    << "нет такого файла или устройства";
    QTest::newRow("permission denied") << int(QSerialPort::PermissionError) << qt_error_string(EACCES)
                                       << "доступ запрещён";
    QTest::newRow("busy") << int(QSerialPort::PermissionError) << qt_error_string(EBUSY) << "устройство занято";
    QTest::newRow("not a terminal") << int(QSerialPort::UnsupportedOperationError) << qt_error_string(ENOTTY)
                                    << "это не последовательный порт";
    QTest::newRow("device gone") << int(QSerialPort::ResourceError) << qt_error_string(EIO)
                                 << "ошибка ввода-вывода";
    // Its own words, with no system error behind them: by the kind.
    QTest::newRow("lock file held") << int(QSerialPort::PermissionError)
                                    << "Permission error while locking the device"
                                    << "файл блокировки порта занят или не создаётся";
    QTest::newRow("unknown") << int(QSerialPort::UnknownError) << "Unknown error" << "неизвестная ошибка порта";
}

void TestErrorWords::serialErrors()
{
    QFETCH(int, kind);
    QFETCH(QString, libraryText);
    QFETCH(QString, words);
    // The table carries the kind as a plain int, so it is cast back to the enum here.
    QCOMPARE(port::serialErrorWords(QSerialPort::SerialPortError(kind), libraryText), words);
}

void TestErrorWords::gensioErrorsAreRussian()
{
    QCOMPARE(port::GensioConnection::errorText(GE_CONNREFUSE), QString("в соединении отказано"));
    QCOMPARE(port::GensioConnection::errorText(GE_NAME_ERROR), QString("имя не найдено на сервере имён"));
    // Walks every number from GE_NOERR to GE_NAME_NET_NOT_UP, both included; a code above that end
    // would not be checked until the bound is moved.
    for (int error = GE_NOERR; error <= GE_NAME_NET_NOT_UP; ++error) {
        const QString text = port::GensioConnection::errorText(error);
        // A text that opens with "ошибка gensio" is let through, since the library's name is
        // itself a Latin word and would trip the check.
        QVERIFY2(!hasLatinWord(text) || text.startsWith("ошибка gensio"), qPrintable(text));
    }
}

QTEST_MAIN(TestErrorWords)
#include "test_error_words.moc"
