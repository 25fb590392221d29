#pragma once
// The receipt sample a print run takes: a file, or standard input for "-",
// read by the rules the window's "Открыть" reads a file by (Windows-1251,
// or UTF-8 or UTF-16 where the whole file is that), and cut into the lines
// the print run sends (print/paper_lines.h), as the window's memo shows them.

#include "print/print_run.h"

#include <QString>
#include <QStringList>

namespace cli {

struct SampleInput {
    bool ok = false;
    QVector<print::MarkedLine> lines;
    QString error;  // one line for the user, when not ok
};

SampleInput readSampleLines(const QString &fileOrDash);

}  // namespace cli
