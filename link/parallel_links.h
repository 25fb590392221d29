#pragma once
// Several registrars served at once: one thread for each, which makes its
// own port, keeps its own link on it and closes it at the end. Links on
// different ports share nothing, so none waits for another.

#include "link/device_link.h"
#include "port/port.h"

#include <functional>
#include <memory>

namespace devlink {

struct ParallelLinks {
    int count = 0;
    // Makes the port of each thread, on that thread.
    std::function<std::unique_ptr<port::Port>()> makePort;
    // The work of item `index` on its own link (which shows nothing: the
    // work returns what it found through its own means). Its port is
    // closed afterwards.
    std::function<void(int index, DeviceLink &link)> work;
    // Polled on the caller's thread while the work runs: true asks every
    // link to stop, as a stop button does.
    std::function<bool()> stopAsked;
    // Called on the caller's thread between polls.
    std::function<void()> tick;
};

// Returns once every item's work has ended. True when a stop was asked.
bool runOnEachLink(const ParallelLinks &links);

}  // namespace devlink
