/*
 * Reads the simulator's command line into a SimOptions. Ordinary options are rows of one table,
 * each with a function that checks its argument and stores it; help, garbage and the behaviours
 * have codes of their own above the table's indices. longOptions turns both tables into what
 * getopt_long wants, and the code it returns leads readCommandLine back to the row. Errors travel
 * as optional strings up to the loop, where usageError prints them and gives the exit code.
 */
#include "sim/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <functional>
#include <iterator>

namespace sim {

namespace {

// Russian, as the manual page and the rest of the program.
const char kUsage[] =
    "Использование: tarvelin-sim [--speed N] [--dir КАТАЛОГ --name COMn]\n"
    "                    [--answer КОМ:HEX]... [--checksum-unescaped]\n"
    "                    [СОСТОЯНИЕ] [--tape ФАЙЛ] [--wire-time] [--answer-gap МС]\n"
    "                    [ПОВЕДЕНИЕ] [--verbose]\n"
    "\n"
    "Играет фискальный регистратор на псевдотерминале до SIGINT или SIGTERM.\n"
    "Первой строкой стандартного вывода печатает путь терминала, с --dir и\n"
    "--name следующей строкой путь ссылки на него, с --tape затем\n"
    "\"tape: ФАЙЛ\".\n"
    "\n"
    "  --speed N             отвечать только на скорости N бит/с (по умолчанию 115200)\n"
    "  --dir КАТАЛОГ         сделать ссылку КАТАЛОГ/ИМЯ на терминал (убирается\n"
    "  --name COMn           при выходе); старая ссылка с таким именем заменяется\n"
    "  --answer КОМ:HEX      отвечать на команду КОМ (две шестнадцатеричные цифры)\n"
    "                        байтами HEX, как они стоят между STX и ETX до\n"
    "                        экранирования (например 45:5500), при любом пароле;\n"
    "                        можно повторять; на прочие команды ответ как в\n"
    "                        СОСТОЯНИИ ниже, или 5500\n"
    "  --checksum-unescaped  не включать экранирующие DLE в контрольную сумму\n"
    "                        ответа (по умолчанию она по байтам, как отправлены)\n"
    "  --tape ФАЙЛ           дописывать каждую напечатанную строку в ФАЙЛ: P|, D|,\n"
    "                        F| или B| и текст в UTF-8, или \"--- cut ---\"\n"
    "  --wire-time           отправлять каждый байт не раньше, чем его доставила бы\n"
    "                        настоящая линия на скорости хоста (10 бит на байт)\n"
    "  --answer-gap МС       пауза МС миллисекунд после каждого байта ответа,\n"
    "                        от STX до контрольной суммы (медленный ФР)\n"
    "  --verbose             писать каждый байт, принятый (<) и отправленный (>),\n"
    "                        в hex на stderr; байты не той скорости помечены\n"
    "  --help                показать этот текст\n"
    "\n"
    "СОСТОЯНИЕ — что устройство сообщает (код состояния 45, состояние 3F) и\n"
    "ждёт; на кадр без пароля ответ 558C:\n"
    "  --mode HEX            режим (по умолчанию 01)\n"
    "  --date ДД.ММ.ГГ       дата (по умолчанию компьютера, при каждом ответе)\n"
    "  --time ЧЧ:ММ          время (по умолчанию компьютера, при каждом ответе)\n"
    "  --serial NNNNNNNN     заводской номер, 8 цифр (по умолчанию 00123456)\n"
    "  --model HEX           код модели (по умолчанию 1B)\n"
    "  --shifts N            количество смен, от 0 до 9999 (по умолчанию 42)\n"
    "  --password HEX        пароль (по умолчанию 30)\n"
    "  --cut-delay N         после отрезки код состояния ещё N раз сообщает\n"
    "                        прежний режим (по умолчанию 1)...\n"
    "  --cut-mode HEX        ...затем этот (по умолчанию 02)\n"
    "\n"
    "ПОВЕДЕНИЕ — не больше одного из этих; без него устройство работает как надо.\n"
    "  --busy                отвечать на каждый ENQ байтом NAK\n"
    "  --silent              не отвечать ничего\n"
    "  --silent-after-ack    ответить на ENQ байтом ACK, затем не замечать кадр\n"
    "  --garbage HEX         отвечать на ENQ байтом HEX (например 33 или 0x33)\n"
    "Остальные отвечают на ENQ байтом ACK, на плохой кадр NAK, как обычно, и\n"
    "ошибаются в обмене после хорошего кадра:\n"
    "  --no-ack-to-frame     без ACK на кадр и без ожидания EOT: сразу ENQ и ответ\n"
    "  --silent-after-enq    ACK, ожидание EOT, ENQ, затем ничего\n"
    "  --no-stx              ответ без STX\n"
    "  --cut-off             STX и первые два экранированных байта ответа, затем\n"
    "                        ничего\n"
    "  --no-etx              STX, экранированный ответ и 120 пробелов, затем ничего\n"
    "  --wrong-checksum      контрольная сумма ответа XOR FF\n"
    "  --extra-after-eot     обычный обмен, затем 15 33 после его EOT\n"
    "  --hang-up             STX и первые два экранированных байта ответа, затем\n"
    "                        терминал закрывается и ссылка убирается, как при\n"
    "                        выдернутом кабеле (программа ждёт сигнала)\n"
    "\n"
    "Код завершения: 0 после сигнала, 1 если устройство не запустилось или не\n"
    "открылся файл ленты, 2 при ошибке в командной строке.\n";

// Returns the exit code so that a caller can report and leave in one statement. The message goes
// to stderr, which keeps stdout for the terminal's path.
int usageError(const std::string &message)
{
    std::fprintf(stderr, "tarvelin-sim: %s\nСправка: tarvelin-sim --help\n", message.c_str());
    return 2;
}

// True only when the whole text is one number within [min, max]. `value` is written even on
// failure, so callers use it only after true.
bool parseInt(const char *text, int base, long min, long max, long &value)
{
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise make a good number fail.
    errno = 0;
    char *end = nullptr;
    value = std::strtol(text, &end, base);
    // `end != text` refuses an empty argument, `*end` refuses a tail such as the x in 12x, and the
    // range refuses hex 100 (256) where the limit is 0xff.
    return errno == 0 && end != text && *end == '\0' && value >= min && value <= max;
}

// What an option does with its argument (null for one without): an error
// to tell the user, or nothing when it took.
using Apply = std::function<std::optional<std::string>(SimOptions &, const char *argument)>;

// One row of the option table. `name` has no leading dashes, and its pointer is copied into
// getopt's table, so it must outlive the parsing; the string literals used here do.
struct OptionSpec {
    const char *name;
    bool takesArgument;
    Apply apply;
};

// A whole number in [min, max] of the given base into `to`, else `error`
// with the text given.
template <typename Number>
Apply number(int base, long min, long max, Number SimOptions::*to, const std::string &error)
{
    // Captures by copy, since the function runs long after number() has returned and its
    // parameters are gone.
    return [=](SimOptions &o, const char *text) -> std::optional<std::string> {
        long value = 0;
        if (!parseInt(text, base, min, max, value))
            return error + text;
        // value_type is the type inside the optional, so the member must be a std::optional. The
        // cast loses nothing as long as the caller's range fits that type, as 0 to 0xff does for a
        // byte.
        o.*to = static_cast<typename Number::value_type>(value);
        return std::nullopt;
    };
}

// A byte of the device's state: two hex digits, "0x" allowed.
Apply stateByte(const char *name, std::optional<std::uint8_t> SimOptions::*to)
{
    // Base 16 lets strtol take 1B and 0x1B alike; the range then keeps the value within one byte.
    return number(16, 0, 0xff, to, std::string("неверное значение --") + name + ": ");
}

// For options whose presence is the whole message: the argument is null for them and is not looked
// at.
Apply flag(bool SimOptions::*to)
{
    return [=](SimOptions &o, const char *) -> std::optional<std::string> {
        o.*to = true;
        return std::nullopt;
    };
}

// A value parsed by `parse`, which says what is wrong with the text.
template <typename Value, typename Parse>
Apply parsed(std::optional<Value> SimOptions::*to, Parse parse)
{
    return [=](SimOptions &o, const char *text) -> std::optional<std::string> {
        std::string error;
        // The member is assigned before the check, so a failed parse leaves it empty. That does no
        // harm to a run, because the error returned next ends the reading of the command line.
        o.*to = parse(text, &error);
        if (!(o.*to))
            return error;
        return std::nullopt;
    };
}

// A row's index is the value getopt_long returns for it, so rows may be reordered or added freely
// as long as both uses are given the same vector. The count must stay below 63, the code of '?',
// which getopt_long returns for an option it cannot take.
std::vector<OptionSpec> optionSpecs()
{
    return {
        {"speed", true,
         [](SimOptions &o, const char *text) -> std::optional<std::string> {
             long value = 0;
             // INT_MAX as the upper limit keeps the cast to int below exact, and the lower limit
             // of 1 refuses a speed of zero.
             if (!parseInt(text, 10, 1, INT_MAX, value))
                 return std::string("неверная скорость: ") + text;
             o.speed = static_cast<int>(value);
             return std::nullopt;
         }},
        {"dir", true, [](SimOptions &o, const char *text) { o.dir = text; return std::optional<std::string>(); }},
        {"name", true, [](SimOptions &o, const char *text) { o.name = text; return std::optional<std::string>(); }},
        {"answer", true,
         [](SimOptions &o, const char *text) -> std::optional<std::string> {
             std::string error;
             auto answer = parseCommandAnswer(text, &error);
             if (!answer)
                 return error;
             // Appended rather than assigned, so the option can be repeated and the answers keep
             // the order of the command line.
             o.answers.push_back(std::move(*answer));
             return std::nullopt;
         }},
        {"checksum-unescaped", false,
         [](SimOptions &o, const char *) {
             o.span = ChecksumSpan::Unescaped;
             return std::optional<std::string>();
         }},
        {"verbose", false, flag(&SimOptions::verbose)},
        {"mode", true, stateByte("mode", &SimOptions::mode)},
        {"model", true, stateByte("model", &SimOptions::model)},
        {"password", true, stateByte("password", &SimOptions::password)},
        {"cut-mode", true, stateByte("cut-mode", &SimOptions::cutMode)},
        {"date", true, parsed(&SimOptions::date, parseDate)},
        {"time", true, parsed(&SimOptions::time, parseTime)},
        {"serial", true,
         [](SimOptions &o, const char *text) -> std::optional<std::string> {
             if (!validSerialNumber(text))
                 return std::string("неверный заводской номер (8 цифр): ") + text;
             o.serial = text;
             return std::nullopt;
         }},
        {"shifts", true, number(10, 0, 9999, &SimOptions::shifts, "неверное количество смен (от 0 до 9999): ")},
        {"cut-delay", true, number(10, 0, INT_MAX, &SimOptions::cutDelay, "неверное значение --cut-delay: ")},
        {"tape", true,
         [](SimOptions &o, const char *text) -> std::optional<std::string> {
             // The shell can pass an empty argument, as with --tape "", and getopt_long hands it
             // on as a valid one.
             if (*text == '\0')
                 return std::string("пустой путь для --tape");
             o.tape = text;
             return std::nullopt;
         }},
        {"wire-time", false, flag(&SimOptions::wireTime)},
        {"answer-gap", true,
         [](SimOptions &o, const char *text) -> std::optional<std::string> {
             long value = 0;
             // Zero is accepted and means no pause; 10000 limits the pause to ten seconds a byte.
             if (!parseInt(text, 10, 0, 10000, value))
                 return std::string("неверное значение --answer-gap (от 0 до 10000 мс): ") + text;
             o.answerGapMs = static_cast<int>(value);
             return std::nullopt;
         }},
    };
}

// The behaviours that take no argument; --garbage, which takes its byte,
// is read apart.
struct BehaviourOption {
    const char *name;
    Behaviour behaviour;
};
// The position in this table is the offset from FirstBehaviour: wrong-checksum is at index 8, so
// its code is 1002 + 8 = 1010. A new behaviour without an argument needs only a row here, besides
// its line in the usage text.
constexpr BehaviourOption kBehaviours[] = {
    {"busy", Behaviour::Busy},
    {"silent", Behaviour::Silent},
    {"silent-after-ack", Behaviour::SilentAfterAck},
    {"no-ack-to-frame", Behaviour::NoAckToFrame},
    {"silent-after-enq", Behaviour::SilentAfterEnq},
    {"no-stx", Behaviour::NoStx},
    {"cut-off", Behaviour::CutOffMidAnswer},
    {"no-etx", Behaviour::NoEtx},
    {"wrong-checksum", Behaviour::WrongChecksum},
    {"extra-after-eot", Behaviour::ExtraAfterEot},
    {"hang-up", Behaviour::HangUpMidAnswer},
};

// getopt_long's values: the index in optionSpecs, or one of these past it.
enum Special { Help = 1000, Garbage, FirstBehaviour };

// Builds getopt's table from both sources. The null flag pointer in each entry makes getopt_long
// return the entry's value instead of storing it somewhere.
std::vector<option> longOptions(const std::vector<OptionSpec> &specs)
{
    std::vector<option> options;
    for (std::size_t i = 0; i < specs.size(); ++i)
        options.push_back({specs[i].name, specs[i].takesArgument ? required_argument : no_argument, nullptr, int(i)});
    options.push_back({"help", no_argument, nullptr, Help});
    options.push_back({"garbage", required_argument, nullptr, Garbage});
    for (int i = 0; i < static_cast<int>(std::size(kBehaviours)); ++i)
        options.push_back({kBehaviours[i].name, no_argument, nullptr, FirstBehaviour + i});
    // getopt_long is given no length and stops at an entry of zeros; without this one it would
    // read past the vector.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

}  // namespace

// Returns nothing when the program should go on, else the code to exit with: 0 after the help, 2
// after an error. On an error `options` may be partly filled, since options are stored as they are
// met.
std::optional<int> readCommandLine(int argc, char **argv, SimOptions &options)
{
    const std::vector<OptionSpec> specs = optionSpecs();
    const std::vector<option> longs = longOptions(specs);
    std::string behaviourOption;  // the option that chose the behaviour, if any
    // Only one behaviour can be played at a time.
    auto chooseBehaviour = [&](Behaviour chosen, const std::string &option) -> std::optional<std::string> {
        // Tests the remembered name and not options.behaviour, which holds a value even when no
        // option chose one. Repeating the same behaviour, as in --busy --busy, is refused too.
        if (!behaviourOption.empty())
            return behaviourOption + " и " + option + " исключают друг друга";
        options.behaviour = chosen;
        behaviourOption = option;
        return std::nullopt;
    };

    // Silences getopt's own messages, so that usageError alone reports, in the program's language.
    opterr = 0;
    int opt;
    // The empty string means there are no short options. Long ones can be shortened while
    // unambiguous, and an exact name wins, so --silent is not confused with --silent-after-ack.
    while ((opt = ::getopt_long(argc, argv, "", longs.data(), nullptr)) != -1) {
        std::optional<std::string> error;
        // The table's indices start at 0 and the special codes at 1000, so the ranges cannot meet
        // while the table is shorter than that.
        if (opt >= 0 && opt < int(specs.size())) {
            error = specs[std::size_t(opt)].apply(options, optarg);
        } else if (opt == Help) {
            // Acts at once, without looking at the rest of the line; a mistake standing before
            // --help is still reported first.
            std::fputs(kUsage, stdout);
            return 0;
        } else if (opt == Garbage) {
            long value = 0;
            // The byte is checked before the behaviour is chosen, so a bad byte is reported even
            // when another behaviour came earlier.
            if (!parseInt(optarg, 16, 0, 0xff, value))
                return usageError(std::string("неверный байт для --garbage: ") + optarg);
            options.garbage = static_cast<std::uint8_t>(value);
            error = chooseBehaviour(Behaviour::Garbage, "--garbage");
        } else if (opt >= FirstBehaviour && opt < FirstBehaviour + static_cast<int>(std::size(kBehaviours))) {
            const BehaviourOption &chosen = kBehaviours[opt - FirstBehaviour];
            error = chooseBehaviour(chosen.behaviour, std::string("--") + chosen.name);
        } else {
            // getopt_long has already moved optind past a long option it refuses, hence the -1. An
            // option that lacks its argument, such as a final --speed, ends up here as well.
            return usageError(std::string("неизвестный параметр «") + argv[optind - 1] + "»");
        }
        if (error)
            return usageError(*error);
    }
    // getopt_long leaves optind at the first argument that is not an option; the program takes
    // none, so anything left is an error.
    if (optind < argc)
        return usageError(std::string("лишний аргумент «") + argv[optind] + "»");
    // True when exactly one of the two is set. It can only be checked after the loop, as the two
    // may come in either order.
    if (options.dir.empty() != options.name.empty())
        return usageError("--dir и --name задаются вместе");
    return std::nullopt;
}

}  // namespace sim
