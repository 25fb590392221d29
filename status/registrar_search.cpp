/*
 * Searches several ports side by side and gathers what each one gave. The pairs of port and speed
 * are counted first, then one search object is made per port, and each link walks the object with
 * its own index. The objects share an atomic counter that feeds the progress callback, but each
 * keeps its result to itself until the run has ended and the results are collected.
 */
#include "status/registrar_search.h"

#include "status/model_table.h"

#include "link/connection.h"
#include "link/device_link.h"
#include "link/failure_words.h"
#include "link/parallel_links.h"

#include <atomic>
#include <vector>

namespace status {

namespace {

// One port's search: each speed in order until the device answers; a port
// that does not open is not tried at the other speeds.
class PortSearch {
public:
    PortSearch(const RegistrarSearch &search, const QString &portName, std::atomic<int> &tried)
        : search_(search), portName_(portName), tried_(tried)
    {
    }

    void walk(devlink::DeviceLink &link)
    {
        link.setPassword(search_.password);
        const QStringList speeds = devlink::speedsToTry(portName_, search_.speeds, search_.typedSpeed);
        for (qsizetype i = 0; i < speeds.size(); ++i) {
            // Pairs still open on this port, the current one included; an early exit adds them so
            // that the port's share of the count comes out full.
            const int rest = int(speeds.size() - i);
            if (link.stopRequested()) {
                tried_ += rest;
                return;
            }
            if (!link.openPort(portName_, devlink::speedFromText(speeds[i]).value_or(0))) {
                tried_ += rest;
                noteNotOpened(link.port().openFailure());
                return;
            }
            const devlink::EnqReply reply = link.Zapros(devlink::DeviceLink::Retry::Never);
            ++tried_;
            // A NAK settles the speed as well as an ACK does: the device understood the enquiry.
            if (reply.ready() || reply.busy()) {
                // The current pair is already counted, hence the minus one. With three speeds and
                // an answer at the second: 1 + 1, then rest - 1 = 1, makes 3.
                tried_ += rest - 1;
                found(link, speeds[i], reply.ready());
                return;
            }
            link.closePort();
            link.pause(devlink::pauseAfterTryMs);
        }
    }

    const std::optional<FoundRegistrar> &result() const { return result_; }

private:
    void found(devlink::DeviceLink &link, const QString &speed, bool ready)
    {
        FoundRegistrar registrar;
        registrar.port = portName_;
        registrar.speed = speed;
        registrar.state = ready ? FoundRegistrar::State::Ready : FoundRegistrar::State::Busy;
        if (ready) {
            // Whatever came after the ACK is no reply to the next enquiry.
            link.port().discardInput();
            // An answer too short to decode leaves device empty, yet the registrar is still listed
            // with its port and speed.
            registrar.device = Zapros_sostoyanie(link).state;
            if (registrar.device)
                registrar.model = modelCaption(registrar.device->model);
        }
        result_ = registrar;
    }

    // Absent ports are most of those listed: only one that is there and
    // would not open is worth listing.
    void noteNotOpened(port::OpenFailure failure)
    {
        if (failure == port::OpenFailure::NoSuchPort || failure == port::OpenFailure::Stopped)
            return;
        FoundRegistrar registrar;
        registrar.port = portName_;
        const bool held = failure == port::OpenFailure::Busy || failure == port::OpenFailure::BusyAtFarEnd;
        registrar.state = held ? FoundRegistrar::State::Held : FoundRegistrar::State::NotOpened;
        registrar.why = devlink::describeOpenFailure(failure, {});
        result_ = registrar;
    }

    // Held by reference, as is the counter: both must outlive the threads' work.
    const RegistrarSearch &search_;
    const QString portName_;
    std::atomic<int> &tried_;
    std::optional<FoundRegistrar> result_;
};

}  // namespace

AllRegistrars findAllRegistrars(const RegistrarSearch &search)
{
    int total = 0;
    // Must call speedsToTry with the same arguments as walk(), or the count of tried pairs would
    // not end at total.
    for (const QString &port : search.ports)
        total += int(devlink::speedsToTry(port, search.speeds, search.typedSpeed).size());
    std::atomic<int> tried{0};
    std::vector<PortSearch> searches;
    searches.reserve(std::size_t(search.ports.size()));
    for (const QString &port : search.ports)
        searches.emplace_back(search, port, tried);

    devlink::ParallelLinks links;
    links.count = int(searches.size());
    links.makePort = search.makePort;
    // Threads work on elements in place, so the vector must not grow or shrink during the run.
    links.work = [&searches](int index, devlink::DeviceLink &link) { searches[std::size_t(index)].walk(link); };
    links.stopAsked = search.stopAsked;
    links.tick = [&] {
        if (search.progress)
            search.progress(tried.load(), total);
    };
    AllRegistrars all;
    all.stopped = devlink::runOnEachLink(links);
    if (search.progress)
        search.progress(total, total);
    // Searches stand in the order of the ports given, so the list does too, whichever thread ends
    // first. A port without a result adds nothing.
    for (const PortSearch &s : searches)
        if (s.result())
            all.found << *s.result();
    return all;
}

}  // namespace status
