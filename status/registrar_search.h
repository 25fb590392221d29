#pragma once
// The search for every registrar in reach: each port on a thread of its
// own, its speeds tried in order until a device answers, and the state of
// each one found asked, so it is known by model and serial number. Ports
// are independent devices: searched side by side, the whole search takes
// about as long as the slowest port's.

#include "port/port.h"
#include "status/queries.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace status {

struct FoundRegistrar {
    enum class State {
        Ready,      // answered ACK: its state was asked
        Busy,       // answered NAK: there, but it could not be asked
        Held,       // another program holds the port: not tried
        NotOpened,  // the port did not open for another reason (no permission ...)
    };
    QString port;
    QString speed;  // where it answered; empty when not tried
    State state = State::Ready;
    // Ready: the state answer's fields, when it gave them.
    std::optional<DeviceState> device;
    QString model;  // the model's name, when the code is a known one
    QString why;    // Held, NotOpened: in brief ("порт занят другой программой")
};

struct AllRegistrars {
    QList<FoundRegistrar> found;  // in the order of the ports given
    bool stopped = false;
};

struct RegistrarSearch {
    QStringList ports;
    QStringList speeds;   // tried on each port in this order
    QString typedSpeed;   // the one speed of a raw network socket
    QString password;     // for the state query
    // Makes the port each thread opens and uses.
    std::function<std::unique_ptr<port::Port>()> makePort;
    // Polled while the search runs: true ends every port's search at its
    // next read.
    std::function<bool()> stopAsked;
    // Called on the caller's thread: pairs tried of all pairs.
    std::function<void(int done, int total)> progress;
};

// Runs on the caller's thread until every port's search has ended.
AllRegistrars findAllRegistrars(const RegistrarSearch &search);

}  // namespace status
