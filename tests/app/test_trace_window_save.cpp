// "Сохранить…" in the exchange log window: over an old file on a full disk
// the old file stays as it was, byte for byte, and the user is told.

#include "app/trace_window.h"
#include "tests/support/file_bytes.h"
#include "tests/support/modal_script.h"
#include "tests/support/small_file_system.h"

#include <QtTest>

#include <QAbstractButton>
#include <QPushButton>

namespace {

// A log of many steps: more than a few pages of text.
void fillTrace(trace::Trace &trace, int steps = 200)
{
    for (int step = 0; step < steps; ++step) {
        trace.group(QStringLiteral("Состояние ФР (3F)"));
        trace.sent(0x05);
        trace.received(0x06);
        trace.outcome(QStringLiteral("00-Ошибок нет"));
    }
}

// Types the path into the file dialog and accepts it once this handler has
// returned: the question that follows comes up in a loop of its own.
ModalScript::Handler choosePath(const QString &path)
{
    return [path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

// The file dialog's question whether to replace the file there: yes.
ModalScript::Handler replaceIt()
{
    return [](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, qPrintable(w->metaObject()->className()));
        box->button(QMessageBox::Yes)->click();
    };
}

}  // namespace

class TestTraceWindowSave : public QObject {
    Q_OBJECT
private slots:
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void savesOverAnOldFile();
};

void TestTraceWindowSave::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<int>("steps");
    // A short log: all of it waits in a buffer until the file is closed,
    // where a failed write went unseen and emptied the old file.
    QTest::newRow("short log, no page free") << qint64(0) << 20;
    QTest::newRow("long log, no page free") << qint64(0) << 200;
    QTest::newRow("long log, one page free") << SmallFileSystem::page << 200;
}

void TestTraceWindowSave::fullDiskKeepsTheOldFile()
{
    QFETCH(qint64, free);
    QFETCH(int, steps);
    TARVELIN_WITH_OWN_MOUNTS();
    SmallFileSystem disk;
    QVERIFY2(disk.mounted(), qPrintable(disk.why()));
    const QString path = disk.filePath("журнал.txt");
    const QByteArray old = "==== старый журнал\n-> 05 ENQ\n";
    writeFile(path, old);
    QVERIFY(disk.fill(free));

    trace::Trace trace;
    fillTrace(trace, steps);
    app::TraceWindow window(trace);
    window.show();

    // Through the window's own path as well as the call behind it.
    QString why;
    const bool saved = window.saveTo(path, &why);
    QCOMPARE(readFile(path), old);
    QVERIFY(!saved);
    QCOMPARE(why, "Не удалось записать журнал в " + path + ": на диске нет места.");

    SeenBox error;
    {
        ModalScript script({choosePath(path), replaceIt(), acceptBox(error)});
        window.findChild<QPushButton *>("TraceSave")->click();
        QTRY_VERIFY(script.done());
    }
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.title, QString("Журнал обмена"));
    QCOMPARE(error.text, "Не удалось записать журнал в " + path + ": на диске нет места.");
    QCOMPARE(readFile(path), old);
    QCOMPARE(disk.entries(), QStringList{"журнал.txt"});

    // With room again the same save goes through.
    disk.makeRoom();
    QVERIFY(window.saveTo(path, &why));
    QCOMPARE(readFile(path).count("00-Ошибок нет\n"), steps);
}

void TestTraceWindowSave::savesOverAnOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("журнал.txt");
    writeFile(path, "старое\n");
    trace::Trace trace;
    fillTrace(trace);
    app::TraceWindow window(trace);
    window.show();
    {
        ModalScript script({choosePath(path), replaceIt()});
        window.findChild<QPushButton *>("TraceSave")->click();
        QTRY_VERIFY(script.done());
    }
    QTRY_COMPARE(readFile(path).count("00-Ошибок нет\n"), 200);
    QVERIFY(!readFile(path).contains("старое"));
}

QTEST_MAIN(TestTraceWindowSave)
#include "test_trace_window_save.moc"
