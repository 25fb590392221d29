// Feeds any byte stream from the device to the answer reception: it must
// not crash or hang, must read a bounded number of bytes, and must keep
// the answer it reports well formed.

#include "link/device_link.h"
#include "tests/support/fake_port.h"
#include "tests/support/recording_display.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "reception fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FakePort port;
    port.attach(FakePort::silent());
    port.input = QByteArray(reinterpret_cast<const char *>(data), int(size));
    port.log.clear();

    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    link.Otwet();
    link.Oshibka();

    static const QRegularExpression wellFormed(QStringLiteral("^02([0-9A-F]{2})*03$"));
    const QString &answer = link.answerHex;
    require(answer.size() <= 202, "answer longer than 202 characters");
    require(answer.isEmpty() || wellFormed.match(answer).hasMatch(), "answer not STX .. ETX in hex");
    require(answer.isEmpty() || link.lastCode == answer.mid(4, 2), "last code is not answer byte 2");
    require(!answer.isEmpty() || link.lastCode == QStringLiteral("ошибка"),
            "last code changed without an answer");
    require(!display.panel1.isEmpty(), "nothing reported");
    require(display.memo1Clears == 1, "state memo not emptied once");

    const qsizetype reads = port.log.filter(QStringLiteral("read ")).size();
    require(reads <= 1 + 50 + 50 + 100 + 1 + 1 + 512, "unbounded reading");
    return 0;
}
