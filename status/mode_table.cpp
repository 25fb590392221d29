/*
 * Turns a device's two-character mode code into the Russian words for it. The code arrives as hex
 * text from modeCode in status/queries.cpp, and the words go back to the state code query and to
 * the line made for the command window. Those callers also read an empty result as a verdict: the
 * byte is no mode, so it may be an error code sent to refuse the query. The table thus decides
 * what counts as a mode, besides how it is worded.
 */
#include "status/mode_table.h"

#include <QHash>

namespace status {

// The table is built on the first call and only read after that. Keys are matched character for
// character, so hex letters must be upper case: "A7" is found, "a7" is not. A key entered twice
// would raise no error, since QHash keeps the later text for it.
QString modeText(const QString &code)
{
    // The second digit names the group, the first the step within it. The Х
    // of "Х-отчеты" is Cyrillic; the Z of "Z-отчеты" is Latin.
    static const QHash<QString, QString> modes = {
        {QStringLiteral("00"), QStringLiteral("ФР в режиме \"Выбор\"")},
        {QStringLiteral("01"), QStringLiteral("Регистрация.Ожидание команды")},
        {QStringLiteral("11"), QStringLiteral("Регистрация.Ввод пароля")},
        {QStringLiteral("21"), QStringLiteral("Регистрация.Ожидание ввода секции")},
        {QStringLiteral("31"), QStringLiteral("Регистрация.Ожидание сторно по штрих-коду")},
        {QStringLiteral("41"), QStringLiteral("Регистрация.Прием платежей")},
        {QStringLiteral("51"), QStringLiteral("Регистрация.Ожидание печати отложенного документа")},
        {QStringLiteral("61"), QStringLiteral("Регистрация.Печать отложенного документа")},
        {QStringLiteral("02"), QStringLiteral("Х-отчеты.Ожидание команды")},
        {QStringLiteral("12"), QStringLiteral("Х-отчеты.Ввод пароля")},
        {QStringLiteral("22"), QStringLiteral("Х-отчеты.Идет печать Х-отчета")},
        {QStringLiteral("03"), QStringLiteral("Z-отчеты.Ожидание команды")},
        {QStringLiteral("13"), QStringLiteral("Z-отчеты.Ввод пароля")},
        {QStringLiteral("23"), QStringLiteral("Z-отчеты.Идет печать Z-отчета или контрольной ленты")},
        {QStringLiteral("33"), QStringLiteral("Z-отчеты.Подтверждение гашения")},
        {QStringLiteral("43"), QStringLiteral("Z-отчеты.Ввод даты с клавиатуры")},
        {QStringLiteral("53"), QStringLiteral("Z-отчеты.Ожидание подтверждения общего гашения")},
        {QStringLiteral("63"), QStringLiteral("Z-отчеты.Идет общее гашение")},
        {QStringLiteral("73"), QStringLiteral("Z-отчеты.Процесс ввода положения точки")},
        {QStringLiteral("04"), QStringLiteral("Программирование.Ожидание команды")},
        {QStringLiteral("14"), QStringLiteral("Программирование.Ввод пароля")},
        {QStringLiteral("05"), QStringLiteral("Доступ к ФП.Ожидание команды")},
        {QStringLiteral("15"), QStringLiteral("Доступ к ФП.Ввод пароля")},
        {QStringLiteral("25"), QStringLiteral("Доступ к ФП.Печать отчета")},
        {QStringLiteral("35"), QStringLiteral("Доступ к ФП.Ввод данных")},
        {QStringLiteral("45"), QStringLiteral("Доступ к ФП.Подтверждение входа в режим")},
        {QStringLiteral("06"), QStringLiteral("Доступ к ЭКЛЗ.Ожидание команды")},
        {QStringLiteral("26"), QStringLiteral("Доступ к ЭКЛЗ.Идет печать отчета")},
        {QStringLiteral("17"), QStringLiteral("Дополнительный.Идет обнуление таблиц и гашение операционных регистров")},
        {QStringLiteral("27"), QStringLiteral("Дополнительный.Выполняется тестовый прогон")},
        {QStringLiteral("37"), QStringLiteral("Дополнительный.Режим ввода времени с клавиатуры")},
        {QStringLiteral("47"), QStringLiteral("Дополнительный.Режим тестов (для технологической ККМ)")},
        {QStringLiteral("57"), QStringLiteral("Дополнительный.Ввод даты после замены ядра")},
        {QStringLiteral("67"), QStringLiteral("Дополнительный.Ввод времени после замены ядра")},
        {QStringLiteral("77"), QStringLiteral("Дополнительный.Начальная инициализация ККМ")},
        {QStringLiteral("87"), QStringLiteral("Дополнительный.Ожидание подтверждения обнуления таблиц")},
        {QStringLiteral("97"), QStringLiteral("Дополнительный.Разные накопители памяти")},
        {QStringLiteral("A7"), QStringLiteral("Дополнительный.ККМ не инициализирована")},
        {QStringLiteral("B7"), QStringLiteral("Дополнительный.ККМ заблокирована при вводе даты, меньшей даты последней записи ФП")},
        {QStringLiteral("C7"), QStringLiteral("Дополнительный.Подтверждение ввода даты")},
        {QStringLiteral("D7"), QStringLiteral("Дополнительный.Оповещение о переводе часов на летнее/зимнее время")},
        {QStringLiteral("E7"), QStringLiteral("Дополнительный.Блокировка при ошибке ЭКЛЗ")},
    };
    // value() gives an empty string for a missing key and adds nothing to the table. "16" has no
    // row, so modeLineOf returns nothing, and for an answer marked Refused stateCodeQuery goes on
    // to check for a known answer code. "67" has a row and is taken as a mode. A new row therefore
    // also takes its code out of the refusals.
    return modes.value(code);
}

}  // namespace status
