/*
 * Turns an answer code into Russian words and tells whether the code is known. The lookup and the
 * check read one table, so a code added there reaches both at once. A report is the code, a hyphen
 * and the words, which a caller may draw from elsewhere by passing its own function.
 */
#include "link/answer_codes.h"

#include <QHash>

namespace devlink {

namespace {

// Built on the first call and shared, unchanged, by the later ones.
const QHash<QString, QString> &messages()
{
    // The dash in four of the messages is an en dash, not a hyphen.
    static const QHash<QString, QString> messages = {
        {QStringLiteral("00"), QStringLiteral("Ошибок нет")},
        {QStringLiteral("66"), QStringLiteral("Команда не реализуется в данном режиме ККМ")},
        {QStringLiteral("67"), QStringLiteral("Нет бумаги")},
        {QStringLiteral("7A"), QStringLiteral("Данная модель ККМ не может выполнить команду")},
        {QStringLiteral("88"), QStringLiteral("Смена превысила 24 часа")},
        {QStringLiteral("8C"), QStringLiteral("Неверный пароль.Измените пароль на закладке НАСТРОЙКА")},
        {QStringLiteral("89"), QStringLiteral("Открыт чек продажи – операция невозможна")},
        {QStringLiteral("94"), QStringLiteral("Неверная дата")},
        {QStringLiteral("9D"), QStringLiteral("ККМ заблокирована, ждет ввода пароля доступа к ФП")},
        {QStringLiteral("9A"), QStringLiteral("Чек закрыт – операция невозможна")},
        {QStringLiteral("9B"), QStringLiteral("Чек открыт – операция невозможна")},
        {QStringLiteral("9C"), QStringLiteral("Смена открыта – операция невозможна")},
        {QStringLiteral("A8"), QStringLiteral("ККМ не фискализирована")},
        {QStringLiteral("1E"), QStringLiteral("Вход в режим заблокирован")},
        {QStringLiteral("9E"), QStringLiteral("Заводской номер уже задан")},
    };
    return messages;
}

}  // namespace

QString answerMessage(const QString &code)
{
    // Keys match exactly, case included: "8c" misses "8C" and gets the fallback word.
    return messages().value(code, QStringLiteral("Ошибка"));
}

QString codeReport(const QString &code)
{
    return codeReport(code, answerMessage);
}

QString codeReport(const QString &code, QString (*words)(const QString &code))
{
    // `words` is called unchecked, so it must not be null; with answerMessage, "67" gives "67-Нет
    // бумаги".
    return code + QLatin1Char('-') + words(code);
}

bool isKnownAnswerCode(const QString &code)
{
    return messages().contains(code);
}

}  // namespace devlink
