/*
 * Reads the receipt sample from a file or from standard input, cuts it into print lines and hands
 * back either those lines or one message for the user. Both sources fill the same load result, so
 * the checks after it are shared: a failed load first, then text that gives no lines. Only the
 * last path sets ok, so a caller has to test it before using the lines.
 */
#include "cli/sample_input.h"

#include "port/system_error_words.h"
#include "port/system_names.h"
#include "print/paper_lines.h"
#include "print/sample_file.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

const QString standardInput = QStringLiteral("-");

// Why a file did not open, in a few words: asked of the system by the
// name's own bytes.
QString whyNotRead(const QString &path)
{
    const QByteArray name = port::nameForSystem(path);
    struct stat info {};
    // Asked after the read has failed, so this tells how the file stands now. errno is used at
    // once, before another call can change it.
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT ? QStringLiteral("файл не найден") : port::errnoWords(errno);
    // A directory can pass the access check below, so it is told apart first.
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("это каталог");
    if (::access(name.constData(), R_OK) != 0)
        return QStringLiteral("нет прав на чтение");
    return QStringLiteral("ошибка чтения");
}

}  // namespace

SampleInput readSampleLines(const QString &fileOrDash)
{
    const bool fromInput = fileOrDash == standardInput;
    const QString name = fromInput ? QStringLiteral("стандартный ввод")
                                   : QStringLiteral("файл образца чека «%1»").arg(port::shownName(fileOrDash));
    print::SampleLoad load;
    if (fromInput) {
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly))
            load = print::readSample(input, name);
        else
            load.error = input.errorString();
    } else {
        // A named pipe is read as standard input is, once its writer comes.
        load = print::loadSampleFile(fileOrDash, print::Pipes::WaitedFor);
    }

    SampleInput sample;
    // Too long is settled first, since such a file may be perfectly readable and whyNotRead would
    // find nothing wrong with it. Standard input has no path to ask about and gets the general
    // words.
    if (!load.ok) {
        if (load.tooLong)
            sample.error = QStringLiteral("%1 слишком велик: образец чека — не более %2 символов")
                               .arg(name)
                               .arg(print::sampleCapacity);
        else
            sample.error = QStringLiteral("не удалось прочитать %1: %2")
                               .arg(name, fromInput ? QStringLiteral("ошибка чтения") : whyNotRead(fileOrDash));
        return sample;
    }
    sample.lines = print::paperLines(load.text);
    if (sample.lines.isEmpty()) {
        // The window's words for an empty memo.
        sample.error = QStringLiteral("%1: Нет текста для печати!").arg(name);
        return sample;
    }
    sample.ok = true;
    return sample;
}

}  // namespace cli
