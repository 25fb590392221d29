#pragma once
// Runs the calling test function (and its data row) again in a child
// process under `unshare` with namespaces of its own: as root just those,
// otherwise in a new user namespace too. What the child changes there (a
// mount, the network) no other process sees, and it goes when the child
// ends, however it ends.

#include <QtTest>

#include <QProcess>

#include <unistd.h>

namespace own_namespace {

enum class Outcome { RunHere, Done, Skip };

struct Run {
    Outcome outcome;
    bool passed = false;
    QString report;  // the child's output, or why the namespace cannot be had
};

// `flags` the namespaces `unshare` makes ("--mount", "--net"); `inside` the
// variable that tells the child it is there; `whatFor` what the test needs
// them for, for a skip's reason. `rootCanRunHere`: as root without
// `unshare`, this process may do what the test does itself (a mount it
// undoes); else it is a skip.
inline Run inOwnNamespaces(const QStringList &flags, const char *inside, const QString &whatFor,
                           bool rootCanRunHere)
{
    if (qEnvironmentVariableIsSet(inside))
        return {Outcome::RunHere, false, {}};
    const bool root = ::geteuid() == 0;
    const QStringList unshare =
        root ? flags : QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user")} + flags;
    QProcess probe;
    probe.start(QStringLiteral("unshare"), unshare + QStringList{QStringLiteral("true")});
    const bool canUnshare = probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
                            probe.exitCode() == 0;
    if (!canUnshare) {
        if (root && rootCanRunHere)
            return {Outcome::RunHere, false, {}};
        return {Outcome::Skip, false,
                QStringLiteral("%1 needs `unshare %2`, which is not permitted here")
                    .arg(whatFor, unshare.join(QLatin1Char(' ')))};
    }

    QString test = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *row = QTest::currentDataTag())
        test += QLatin1Char(':') + QString::fromUtf8(row);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(inside), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                unshare + QStringList{QStringLiteral("--"), QCoreApplication::applicationFilePath(), test});
    const bool finished = child.waitForFinished(300000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        !output.contains(QStringLiteral("SKIP   : "));
    return {Outcome::Done, passed,
            QStringLiteral("%1 in namespaces of its own (%2):\n%3").arg(test, flags.join(QLatin1Char(' ')), output)};
}

}  // namespace own_namespace

// Runs the rest of the test function there: a skip where it cannot be had,
// the child's verdict where this is the parent, the test itself in the child.
#define TARVELIN_IN_OWN_NAMESPACES(flags, inside, whatFor, rootCanRunHere)                            \
    do {                                                                                             \
        const own_namespace::Run run_ = own_namespace::inOwnNamespaces((flags), (inside), (whatFor), \
                                                                       (rootCanRunHere));            \
        if (run_.outcome == own_namespace::Outcome::Skip)                                            \
            QSKIP(qPrintable(run_.report));                                                          \
        if (run_.outcome == own_namespace::Outcome::Done) {                                          \
            QVERIFY2(run_.passed, qPrintable(run_.report));                                          \
            return;                                                                                  \
        }                                                                                            \
    } while (false)
