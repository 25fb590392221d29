#include "print/sample_file.h"

#include "print/windows1251.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace print {

namespace {

QString decode(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    const bool multiByte = std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return quint8(c) >= 0x80; });
    if (multiByte) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(bytes);
        if (!utf8.hasError())
            return text;
    }
    QStringDecoder windows1251("windows-1251");
    return windows1251(bytes);
}

}  // namespace

SampleLoad loadSampleFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}, QStringLiteral("Cannot open file %1").arg(path)};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {false, {}, QStringLiteral("Cannot open file %1").arg(path)};

    QString text = decode(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.size() > sampleCapacity)
        return {false, {}, QStringLiteral("Text exceeds memo capacity")};
    return {true, text, {}};
}

SampleSave saveSampleFile(const QString &path, const QString &text)
{
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QString unstorable;
    const QByteArray bytes = toWindows1251(crlf, &unstorable);
    if (!unstorable.isEmpty())
        return {false,
                QStringLiteral("Эти символы нельзя сохранить в образце чека (Windows-1251): %1\n"
                               "Файл не записан.")
                    .arg(unstorable),
                unstorable};

    QSaveFile file(path);
    const QString cannot = QStringLiteral("Cannot create file %1").arg(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, cannot, {}};
    if (file.write(bytes) != bytes.size() || !file.commit())
        return {false, cannot, {}};
    return {true, {}, {}};
}

}  // namespace print
