#pragma once
// Connecting to the device and searching the ports for it.

#include "link/device_link.h"
#include "link/status_texts.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace devlink {

// What follows a find of a ready device (the device state query), and what
// its command brought; empty runs nothing.
using AfterReadyFind = std::function<Exchange()>;

// A speed as the port needs it: a whole number. Nothing for any other text.
std::optional<qint32> speedFromText(const QString &text);

// The speeds the speed box lists, and a search tries on each port, slowest
// first.
QStringList listedSpeeds();

// What a connect found.
struct ConnectOutcome {
    EnqReply reply;                // to the connect's own enquiry
    std::optional<Exchange> then;  // what followed the device's ACK, when anything did
    // Why the device was not found ready, as panel 2 says it: "COM1: порт
    // не найден", "COM1: нет ответа на 9600 бит/с: …", "COM1: ФР занят";
    // empty when it was.
    QString why;
};

// Opens the named port at the given speed and tests the device with an
// enquiry. The port stays open whatever the reply. Without a speed (the
// speed text was no whole number, already reported to the user) it stops
// after closing the old port and taking the new name: nothing is opened.
ConnectOutcome connectDevice(DeviceLink &link, const QString &portText, const QString &speedText,
                   std::optional<qint32> speed, const AfterReadyFind &afterReadyFind);

// "Отключить ФР": lets the port go, so that another program may open it;
// the next connect opens it again. Says so in the status bar and forgets
// the model the caption names: the window no longer talks to it.
void disconnectDevice(DeviceLink &link);

// How a search ended, beside what it showed.
struct SearchOutcome {
    QString port;  // where the device answered ready or busy; empty when not found
    QString speed;
    EnqReply reply;  // of the device found: ready or busy; none when not found
    bool stopped = false;
    // Not found, and the one thing to tell is that the ports that opened
    // stayed silent: no port the device may sit behind failed to open (no
    // permission, held by another program).
    bool onlySilence = false;
    // Ports the device may sit behind that could not be tried: they did not
    // open for another reason than not being there (held by another
    // program, no permission ...). Each "COM2" and why, in brief.
    QList<std::pair<QString, QString>> notTried;
    // How the search ended, as panel 1 says it: "ФР готов.Скорость - 9600",
    // "ФР занят.Скорость - 9600", the stop's words.
    QString status;
    // Not found: what panel 2 says, with the port's own reason where a
    // port that did not open is the story ("узел отверг соединение (на
    // этом порту нет сервера; в соединении отказано)").
    QString reason;
};

// The quiet time after a search's try on a port that opened and got
// neither ACK nor NAK: a device that heard garbage at a wrong speed settles.
inline constexpr int pauseAfterTryMs = 300;

// Tries every port at every speed (see speedsToTry), all speeds of one port
// before the next, until the device answers ready or busy. A try on a port
// that opened and got neither is followed by a quiet time of 300 ms. A ready
// find keeps its port open, as it answered, for what follows; after a busy
// one the port is closed. Can be stopped between tries. typedSpeed is the
// speed box's text.
SearchOutcome searchDevice(DeviceLink &link, const QStringList &ports, const QStringList &speeds,
                           const AfterReadyFind &afterReadyFind, const QString &typedSpeed = {});

// The ports a search tries: the listed ones, then a network port typed in
// the port box (rfc2217://HOST:PORT or tcp://HOST:PORT), which no list holds.
QStringList portsToSearch(const QStringList &listed, const QString &typed);
// The speeds a search tries on a port: the listed ones; on a raw network
// socket (tcp://) only the typed one, since the far end fixes the speed
// there and every try would answer alike.
QStringList speedsToTry(const QString &port, const QStringList &listed, const QString &typedSpeed);

}  // namespace devlink
