#include "sim/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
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

int usageError(const std::string &message)
{
    std::fprintf(stderr, "tarvelin-sim: %s\nСправка: tarvelin-sim --help\n", message.c_str());
    return 2;
}

bool parseInt(const char *text, int base, long min, long max, long &value)
{
    errno = 0;
    char *end = nullptr;
    value = std::strtol(text, &end, base);
    return errno == 0 && end != text && *end == '\0' && value >= min && value <= max;
}

}  // namespace

std::optional<int> readCommandLine(int argc, char **argv, SimOptions &options)
{
    enum Option {
        Speed = 256,
        Dir,
        Name,
        Answer,
        ChecksumUnescaped,
        Verbose,
        Help,
        Garbage,
        Mode,
        Date,
        Time,
        Serial,
        Model,
        Shifts,
        Password,
        CutDelay,
        CutMode,
        Tape,
        WireTime,
        AnswerGap,
        // The behaviours that take no argument; each maps to kBehaviours below.
        FirstBehaviour,
    };
    // Index i is option FirstBehaviour + i.
    const struct {
        const char *name;
        Behaviour behaviour;
    } kBehaviours[] = {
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
    std::vector<option> longOptions = {
        {"speed", required_argument, nullptr, Speed},
        {"dir", required_argument, nullptr, Dir},
        {"name", required_argument, nullptr, Name},
        {"answer", required_argument, nullptr, Answer},
        {"checksum-unescaped", no_argument, nullptr, ChecksumUnescaped},
        {"verbose", no_argument, nullptr, Verbose},
        {"help", no_argument, nullptr, Help},
        {"garbage", required_argument, nullptr, Garbage},
        {"mode", required_argument, nullptr, Mode},
        {"date", required_argument, nullptr, Date},
        {"time", required_argument, nullptr, Time},
        {"serial", required_argument, nullptr, Serial},
        {"model", required_argument, nullptr, Model},
        {"shifts", required_argument, nullptr, Shifts},
        {"password", required_argument, nullptr, Password},
        {"cut-delay", required_argument, nullptr, CutDelay},
        {"cut-mode", required_argument, nullptr, CutMode},
        {"tape", required_argument, nullptr, Tape},
        {"wire-time", no_argument, nullptr, WireTime},
        {"answer-gap", required_argument, nullptr, AnswerGap},
    };
    for (int i = 0; i < static_cast<int>(std::size(kBehaviours)); ++i)
        longOptions.push_back({kBehaviours[i].name, no_argument, nullptr, FirstBehaviour + i});
    longOptions.push_back({nullptr, 0, nullptr, 0});

    SimOptions &o = options;
    std::string behaviourOption;  // the option that chose the behaviour, if any

    // A byte option: two hex digits, "0x" allowed, as for --garbage.
    auto hexByte = [](const char *what, std::optional<std::uint8_t> &to) {
        long value = 0;
        if (!parseInt(optarg, 16, 0, 0xff, value))
            return usageError(std::string("неверное значение ") + what + ": " + optarg);
        to = static_cast<std::uint8_t>(value);
        return 0;
    };

    // Only one behaviour can be played at a time.
    auto chooseBehaviour = [&](Behaviour chosen, const std::string &option) {
        if (!behaviourOption.empty())
            return usageError(behaviourOption + " и " + option + " исключают друг друга");
        o.behaviour = chosen;
        behaviourOption = option;
        return 0;
    };

    opterr = 0;
    int opt;
    while ((opt = ::getopt_long(argc, argv, "", longOptions.data(), nullptr)) != -1) {
        long value = 0;
        if (opt >= FirstBehaviour && opt < FirstBehaviour + static_cast<int>(std::size(kBehaviours))) {
            const auto &chosen = kBehaviours[opt - FirstBehaviour];
            if (const int status = chooseBehaviour(chosen.behaviour, std::string("--") + chosen.name))
                return status;
            continue;
        }
        switch (opt) {
        case Speed:
            if (!parseInt(optarg, 10, 1, INT_MAX, value))
                return usageError(std::string("неверная скорость: ") + optarg);
            o.speed = static_cast<int>(value);
            break;
        case Dir:
            o.dir = optarg;
            break;
        case Name:
            o.name = optarg;
            break;
        case Answer: {
            std::string error;
            auto answer = parseCommandAnswer(optarg, &error);
            if (!answer)
                return usageError(error);
            o.answers.push_back(std::move(*answer));
            break;
        }
        case ChecksumUnescaped:
            o.span = ChecksumSpan::Unescaped;
            break;
        case Garbage:
            if (!parseInt(optarg, 16, 0, 0xff, value))
                return usageError(std::string("неверный байт для --garbage: ") + optarg);
            o.garbage = static_cast<std::uint8_t>(value);
            if (const int status = chooseBehaviour(Behaviour::Garbage, "--garbage"))
                return status;
            break;
        case Mode:
            if (const int status = hexByte("--mode", o.mode))
                return status;
            break;
        case Model:
            if (const int status = hexByte("--model", o.model))
                return status;
            break;
        case Password:
            if (const int status = hexByte("--password", o.password))
                return status;
            break;
        case CutMode:
            if (const int status = hexByte("--cut-mode", o.cutMode))
                return status;
            break;
        case Date: {
            std::string error;
            o.date = parseDate(optarg, &error);
            if (!o.date)
                return usageError(error);
            break;
        }
        case Time: {
            std::string error;
            o.time = parseTime(optarg, &error);
            if (!o.time)
                return usageError(error);
            break;
        }
        case Serial:
            if (!validSerialNumber(optarg))
                return usageError(std::string("неверный заводской номер (8 цифр): ") + optarg);
            o.serial = optarg;
            break;
        case Shifts:
            if (!parseInt(optarg, 10, 0, 9999, value))
                return usageError(std::string("неверное количество смен (от 0 до 9999): ") + optarg);
            o.shifts = static_cast<int>(value);
            break;
        case CutDelay:
            if (!parseInt(optarg, 10, 0, INT_MAX, value))
                return usageError(std::string("неверное значение --cut-delay: ") + optarg);
            o.cutDelay = static_cast<int>(value);
            break;
        case Tape:
            if (*optarg == '\0')
                return usageError("пустой путь для --tape");
            o.tape = optarg;
            break;
        case WireTime:
            o.wireTime = true;
            break;
        case AnswerGap:
            if (!parseInt(optarg, 10, 0, 10000, value))
                return usageError(std::string("неверное значение --answer-gap (от 0 до 10000 мс): ") + optarg);
            o.answerGapMs = static_cast<int>(value);
            break;
        case Verbose:
            o.verbose = true;
            break;
        case Help:
            std::fputs(kUsage, stdout);
            return 0;
        default:
            return usageError(std::string("неизвестный параметр «") + argv[optind - 1] + "»");
        }
    }
    if (optind < argc)
        return usageError(std::string("лишний аргумент «") + argv[optind] + "»");
    if (o.dir.empty() != o.name.empty())
        return usageError("--dir и --name задаются вместе");
    return std::nullopt;
}

}  // namespace sim
