#pragma once
// What a network port's far end tells us in its own bytes, read as far as
// the reading is ours (gensio speaks the telnet and RFC 2217 protocol):
// the words it sends before it drops a connection, and the line settings
// it reports back.

#include <QByteArray>
#include <QString>

namespace port {

// What the far end said before it dropped the connection (ser2net says
// "Port already in use"), fit to show: printable ASCII on one line, no
// mark-up, at most farEndWordsLength characters and "…".
constexpr int farEndWordsLength = 160;
QString farEndWords(const QByteArray &bytes);

// The line settings an RFC 2217 far end reports it has set.
struct LineSettings {
    unsigned speed = 0;
    unsigned dataBits = 0;
    unsigned parity = 0;       // SERGENSIO_PARITY_...
    unsigned stopBits = 0;
    unsigned flowControl = 0;  // SERGENSIO_FLOWCONTROL_...
};
// Why the reported settings are not the ones asked for (the speed, 8N1 and
// no flow control); empty when they are.
QString lineSettingsProblem(unsigned askedSpeed, const LineSettings &reported);

}  // namespace port
