#include "print/sample_file.h"

#include "port/system_error_words.h"
#include "port/system_names.h"
#include "print/file_replacement.h"
#include "print/windows1251.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace print {

namespace {

// The whole of the bytes in the encoding, or nothing where any of them is
// not that encoding: a stateless decoder reports an unfinished sequence at
// the end, which a stateful one keeps back in silence. The caller has taken
// off the file's mark: a U+FEFF at the start of what is left is text, which
// the decoder would otherwise drop as a mark of its own.
std::optional<QString> decodeAll(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// UTF-16 that the decoder takes without complaint may still be cut short
// or hold a surrogate without its partner.
std::optional<QString> decodeUtf16(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::optional<QString> text = decodeAll(encoding, bytes);
    if (!text)
        return std::nullopt;
    for (qsizetype i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (c.isHighSurrogate() && i + 1 < text->size() && text->at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return std::nullopt;
    }
    return text;
}

QString decode(const QByteArray &bytes)
{
    std::optional<QString> text;
    if (bytes.startsWith("\xFF\xFE"))
        text = decodeUtf16(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = decodeUtf16(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        text = decodeAll(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    else if (std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return quint8(c) >= 0x80; }))
        text = decodeAll(QStringConverter::Utf8, bytes);
    return text ? *text : fromWindows1251(bytes);
}

// The characters for the user: one that does not show by itself (a
// format or control character, a combining mark, a space, a lone
// surrogate) by its code, U+200B.
QString named(const QString &characters)
{
    QStringList names;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QChar c = characters[i];
        char32_t code = c.unicode();
        qsizetype width = 1;
        if (c.isHighSurrogate() && i + 1 < characters.size() && characters[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, characters[i + 1]);
            width = 2;
        }
        const bool shows = !QChar::isSurrogate(code) && QChar::isPrint(code) && !QChar::isSpace(code) &&
                           !QChar::isMark(code);
        names << (shows ? characters.mid(i, width)
                        : QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper());
        i += width - 1;
    }
    return names.join(QLatin1Char(' '));
}

}  // namespace

QString decodeSampleBytes(const QByteArray &bytes)
{
    QString text = decode(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

SampleLoad loadSampleFile(const QString &path, Pipes pipes)
{
    const QString cannot = QStringLiteral("Cannot open file %1").arg(path);
#ifdef Q_OS_UNIX
    // A plain open() of a pipe waits for a writer, and a terminal's read for
    // a key: either would hold the window's thread.
    const auto refused = [&] {
        const QString kind = specialFileKind(path);
        return SampleLoad{false, {},
                          kind.isEmpty() ? cannot
                                         : QStringLiteral("%1\nФайл не открыт: не обычный файл, а %2.").arg(cannot, kind)};
    };
    const QByteArray systemPath = port::nameForSystem(path);
    const int handle = ::open(systemPath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return refused();  // a socket does not open at all
    struct stat opened {};
    const bool known = ::fstat(handle, &opened) == 0;
    if (known && S_ISFIFO(opened.st_mode) && pipes == Pipes::WaitedFor) {
        ::close(handle);
        // Now waiting for the writer, as standard input would.
        const int waited = ::open(systemPath.constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        QFile pipe;
        if (waited < 0 || !pipe.open(waited, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (waited >= 0)
                ::close(waited);
            return {false, {}, cannot};
        }
        return readSample(pipe, path);
    }
    if (!known || S_ISDIR(opened.st_mode) || S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode)) {
        ::close(handle);
        return refused();
    }
    QFile file;
    if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        return {false, {}, cannot};
    }
#else
    Q_UNUSED(pipes);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}, cannot};
#endif
    return readSample(file, path);
}

SampleLoad readSample(QIODevice &device, const QString &name)
{
    const QString cannot = QStringLiteral("Cannot open file %1").arg(name);
    const SampleLoad tooLong{false, {}, QStringLiteral("Text exceeds memo capacity"), true};
    // Decided from the size where it is certain: a huge file is never read.
    if (!device.isSequential() && device.size() > sampleFileLimit)
        return tooLong;
    // A pipe or device has no size: take no more than could ever fit. Its
    // bytes come as the writer sends them, so read until its end.
    QByteArray bytes;
    if (device.isSequential()) {
        while (bytes.size() <= sampleFileLimit) {
            const QByteArray part = device.read(sampleFileLimit + 1 - bytes.size());
            if (part.isEmpty())
                break;
            bytes += part;
        }
    } else {
        bytes = device.readAll();
    }
    if (const auto *file = qobject_cast<const QFileDevice *>(&device);
        file && file->error() != QFileDevice::NoError)
        return {false, {}, cannot};
    if (bytes.size() > sampleFileLimit)
        return tooLong;

    const QString text = decodeSampleBytes(bytes);
    if (text.size() > sampleCapacity)
        return tooLong;
    return {true, text, {}};
}

QList<UnstorableLine> unstorableLines(const QString &text)
{
    QList<UnstorableLine> found;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString missing;
        toWindows1251(lines[n], &missing);
        if (!missing.isEmpty())
            found << UnstorableLine{int(n + 1), missing};
    }
    return found;
}

QString describeUnstorable(const UnstorableLine &line)
{
    return QStringLiteral("строка %1: %2").arg(line.line).arg(named(line.characters));
}

QString storableText(const QString &text)
{
    return fromWindows1251(toWindows1251(text));
}

SampleSave saveSampleFile(const QString &path, const QString &text)
{
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QString unstorable;
    const QByteArray bytes = toWindows1251(crlf, &unstorable);
    if (!unstorable.isEmpty()) {
        QStringList lines;
        for (const UnstorableLine &line : unstorableLines(text))
            lines << describeUnstorable(line);
        return {false,
                QStringLiteral("Эти символы нельзя сохранить в образце чека (Windows-1251):\n%1\n"
                               "Файл не записан.")
                    .arg(lines.join(QLatin1Char('\n'))),
                unstorable,
                {}};
    }

    const Replacement replaced = replaceFileWithOutcome(path, bytes);
    const QString cannot = QStringLiteral("Cannot create file %1").arg(path);
    if (!replaced.ok && !replaced.refusal.isEmpty())
        return {false, QStringLiteral("%1\nФайл не заменён: %2.").arg(cannot, replaced.refusal), {}, {}};
    // A full disk is said in plain words; the rest keeps the known report.
    if (!replaced.ok && replaced.error == QFileDevice::ResourceError)
        return {false, QStringLiteral("Файл %1 не сохранён: на диске нет места.").arg(path), {}, {}};
    // Said in words too: the known report alone names no reason.
    if (!replaced.ok && replaced.systemError) {
        const QString why = replaced.systemError == ENOENT
                                ? QStringLiteral("нет такой папки, или в ней нельзя создать файл")
                                : port::errnoWords(replaced.systemError);
        return {false, QStringLiteral("%1\nФайл не сохранён: %2.").arg(cannot, why), {}, {}};
    }
    if (!replaced.ok)
        return {false, cannot, {}, {}};
    SampleSave saved{true, {}, {}, {}};
    if (replaced.otherNames > 0)
        saved.notice = QStringLiteral("У файла были и другие имена (жёсткие ссылки: %1): под ними остался "
                                      "прежний текст, образец записан в новый файл.")
                           .arg(replaced.otherNames);
    return saved;
}

}  // namespace print
