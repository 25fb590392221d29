/*
 * Puts port errors into Russian words by first recovering a system error number from the library's
 * text. serialErrorWords hands the text to errnoOfSystemText; a number found there goes on to
 * errnoWords, and otherwise the error's kind picks the words. No state is kept between calls.
 */
#include "port/system_error_words.h"

#include <QtGlobal>

#include <cerrno>

namespace port {

QString errnoWords(int error)
{
    switch (error) {
    case EPERM: return QStringLiteral("операция не разрешена");
    case ENOENT: return QStringLiteral("нет такого файла или устройства");
    case EINTR: return QStringLiteral("прервано сигналом");
    case EIO: return QStringLiteral("ошибка ввода-вывода");
    case ENXIO: return QStringLiteral("устройство не подключено");
    case EBADF: return QStringLiteral("недействительный дескриптор файла");
    case EAGAIN: return QStringLiteral("ресурс временно недоступен");
    case ENOMEM: return QStringLiteral("не хватает памяти");
    case EACCES: return QStringLiteral("доступ запрещён");
    case EBUSY: return QStringLiteral("устройство занято");
    case EEXIST: return QStringLiteral("файл уже существует");
    case ENODEV: return QStringLiteral("нет такого устройства");
    case ENOTDIR: return QStringLiteral("это не каталог");
    case EISDIR: return QStringLiteral("это каталог");
    case EINVAL: return QStringLiteral("недопустимый параметр");
    // The system-wide and the per-process descriptor limits share one text, since the user sees
    // the same shortage either way.
    case ENFILE:
    case EMFILE: return QStringLiteral("открыто слишком много файлов");
    case ENOTTY: return QStringLiteral("это не последовательный порт");
    case EFBIG: return QStringLiteral("файл слишком велик");
    case ENOSPC: return QStringLiteral("на диске нет места");
    case EROFS: return QStringLiteral("файловая система только для чтения");
    case EPIPE: return QStringLiteral("другая сторона закрыла канал");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя");
    case ELOOP: return QStringLiteral("слишком много символических ссылок");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("превышена квота диска");
#endif
#ifdef ETIMEDOUT
    case ETIMEDOUT: return QStringLiteral("время ожидания истекло");
#endif
#ifdef ECONNREFUSED
    case ECONNREFUSED: return QStringLiteral("в соединении отказано");
#endif
#ifdef EHOSTUNREACH
    case EHOSTUNREACH: return QStringLiteral("узел недоступен");
#endif
#ifdef ENETUNREACH
    case ENETUNREACH: return QStringLiteral("сеть недоступна");
#endif
    // The number stays in the text, so an error without its own words can still be looked up.
    default: return QStringLiteral("системная ошибка %1").arg(error);
    }
}

int errnoOfSystemText(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // Far above the largest number any system here uses.
    constexpr int largest = 200;
    // The search starts at 1 because 0 means "not found". The comparison is exact: a text with
    // anything added before or after the system's own words gives 0. Should two numbers have the
    // same text, the lower one is returned. A text that is no system error costs the full 200
    // lookups, so this belongs on failure paths only.
    for (int error = 1; error <= largest; ++error)
        if (qt_error_string(error) == text)
            return error;
    return 0;
}

QString serialErrorWords(QSerialPort::SerialPortError error, const QString &libraryText)
{
    // The system error comes first because it says more than the kind: a text that matches ENOENT
    // gives the words for a missing file, whatever kind came with it. A 0 falls through to the
    // switch.
    if (const int number = errnoOfSystemText(libraryText))
        return errnoWords(number);
    switch (error) {
    case QSerialPort::NoError: return {};
    case QSerialPort::DeviceNotFoundError: return QStringLiteral("устройство не найдено");
    // The library's own failure, with no system error behind it: its lock
    // file (in /var/lock) is held by another program, or cannot be made.
    case QSerialPort::PermissionError: return QStringLiteral("файл блокировки порта занят или не создаётся");
    case QSerialPort::OpenError: return QStringLiteral("порт уже открыт");
    case QSerialPort::WriteError: return QStringLiteral("ошибка записи в порт");
    case QSerialPort::ReadError: return QStringLiteral("ошибка чтения из порта");
    case QSerialPort::ResourceError: return QStringLiteral("устройство недоступно");
    case QSerialPort::UnsupportedOperationError: return QStringLiteral("устройство не поддерживает эту настройку");
    case QSerialPort::TimeoutError: return QStringLiteral("время ожидания истекло");
    case QSerialPort::NotOpenError: return QStringLiteral("порт не открыт");
    // Leaves the switch for the general words below, as does a value that no case lists.
    case QSerialPort::UnknownError: break;
    }
    return QStringLiteral("неизвестная ошибка порта");
}

}  // namespace port
