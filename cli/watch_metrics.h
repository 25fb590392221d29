#pragma once
// What the watcher serves to Prometheus about each registrar it polls,
// labelled by the registrar's name and port: whether it answered, whether
// another program had its port, its mode, last answer code, clock offset,
// shift count, serial number and model, how long each poll took and when
// it last answered.

#include "status/queries.h"

#include <QString>

#include <memory>
#include <optional>

namespace cli {

// One poll of one registrar, as it ended.
struct PollResult {
    enum class Outcome {
        Answered,   // the state query got its answer
        InUse,      // another program holds the port: not tried, no error
        NoAnswer,   // the port opened, the device did not answer in full
        PortError,  // the port did not open for another reason
    };
    Outcome outcome = Outcome::NoAnswer;
    std::optional<status::DeviceState> state;  // Answered
    QString code;                               // the last answer code, where one came
    std::optional<qint64> clockOffsetSeconds;   // the device's clock ahead of the host's
    double seconds = 0;                         // the poll's time
};

class WatchMetrics {
public:
    // Serves them on the address ("127.0.0.1:9810", "[::1]:9810").
    // Throws std::runtime_error when it cannot listen there.
    explicit WatchMetrics(const QString &listen);
    ~WatchMetrics();

    // The TCP port it listens on (the one given, or the one the system chose for 0).
    int listeningPort() const;
    void record(const QString &name, const QString &port, const PollResult &poll, qint64 nowSeconds);

private:
    struct Families;
    std::unique_ptr<Families> families_;
};

}  // namespace cli
