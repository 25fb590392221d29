// The figures of the window: its start, a huge sample refused, a long word
// in the memo.

#include "bench/figures.h"
#include "bench/window_figures.h"

#include "app/displayed_lines.h"
#include "app/tform1.h"
#include "print/sample_file.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>

namespace bench {

bool windowStartFigures()
{
    // The window, from construction to shown: with an empty working folder,
    // and with 3,000 files in it, which nothing at start may read.
    {
        const auto startUp = [](std::vector<double> &runs) {
            for (int i = 0; i < 10; ++i) {
                QElapsedTimer t;
                t.start();
                app::TForm1 form;
                form.show();
                if (!QTest::qWaitForWindowExposed(&form))
                    return false;
                runs.push_back(msSince(t));
            }
            return true;
        };
        const QString before = QDir::currentPath();
        QTemporaryDir empty, full;
        for (int i = 0; i < 3000; ++i) {
            QFile file(full.filePath(QStringLiteral("чек-%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
            if (!file.open(QIODevice::WriteOnly) || file.write("x\r\n") != 3)
                return false;
        }
        std::vector<double> inEmpty, inFull;
        if (!QDir::setCurrent(empty.path()) || !startUp(inEmpty) || !QDir::setCurrent(full.path()) ||
            !startUp(inFull))
            return false;
        QDir::setCurrent(before);
        figure("window start to shown (median of 10)", percentile(inEmpty, 0.5), "100 ms, felt as instant", 100.0);
        figure("  with 3,000 files in the working folder", percentile(inFull, 0.5), "150 ms", 150.0,
               Goal{"<= 0.15 s", 1.0});
    }
    return true;
}

bool hugeSampleFigures(const QTemporaryDir &dir)
{
    // Opening a file far beyond the memo's capacity: decided from its size.
    {
        const QString path = dir.filePath("huge.txt");
        QFile huge(path);
        if (!huge.open(QIODevice::ReadWrite) || !huge.write(QByteArray(50'000'000, 'x')) || !huge.flush())
            return false;
        QElapsedTimer t;
        t.start();
        const print::SampleLoad loaded = print::loadSampleFile(path);
        const double ms = msSince(t);
        if (loaded.ok)
            return false;
        huge.seek(0);
        t.restart();
        const qsizetype read = huge.readAll().size();
        const double whole = msSince(t);
        figure("open a 50 MB sample (refused)", ms, "reading it whole", whole);
        huge.remove();
        if (read == 0)
            return false;
    }
    return true;
}

bool longWordFigures()
{
    // A word of a million characters: the memo breaks it at every row.
    {
        app::TForm1 form;
        form.PageControl1->setCurrentWidget(form.TabSheet11);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return false;
        QElapsedTimer t;
        t.start();
        form.Memo2->setPlainText(QString(1'000'000, QLatin1Char('x')));
        const qsizetype lines = app::displayedLines(*form.Memo2).size();
        const double ms = msSince(t);
        char what[80];
        std::snprintf(what, sizeof what, "memo: 1,000,000-character word, %lld lines", qlonglong(lines));
        figure(what, ms, "100 ms, felt as instant", 100.0);
    }
    return true;
}

}  // namespace bench
