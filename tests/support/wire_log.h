#pragma once
// The bytes on the line as the simulated device saw them, in order: what the
// host sent and what the device sent back. Filled from the simulator's trace
// on its own thread; read by the test once the operation is over.

#include "sim/simulator.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

struct WireByte {
    bool fromHost = false;
    std::uint8_t value = 0;
    bool ignored = false;  // a host byte the device dropped: it came at another speed
};

class WireLog {
public:
    // For sim::Simulator::setTrace. The log must outlive the simulator.
    sim::Simulator::Trace recorder();
    std::vector<WireByte> bytes() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<WireByte> bytes_;
};

// The host's side of the exchange, checked over a wire log: a request frame
// only right after an enquiry the device answered with ACK (never after a
// NAK, another byte or silence), EOT when the device acknowledged the frame
// with ACK, ACK to the ENQ that announces an answer and to a whole answer,
// and no byte but ENQ, ACK, EOT and frames. An ACK to an enquiry that the
// host asked again after (it read a stray byte as the reply) may get its
// EOT later. The first broken rule, with
// where it broke; empty when all hold.
QString brokenHostRule(const std::vector<WireByte> &wire);

// The log as text for a failure message: "> 05 < 06 > 02 00 ...", ">" for the
// host, "<" for the device, "~" for a host byte the device dropped.
QString describeWire(const std::vector<WireByte> &wire);
