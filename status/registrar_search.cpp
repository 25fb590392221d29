#include "status/registrar_search.h"

#include "status/model_table.h"

#include "link/connection.h"
#include "link/device_link.h"
#include "link/failure_words.h"
#include "link/silent_display.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace status {

namespace {

// One port's search, on a thread of its own that makes, opens and closes
// its port.
class PortSearch {
public:
    PortSearch(const RegistrarSearch &search, const QString &portName, std::atomic<int> &tried)
        : search_(search), portName_(portName), tried_(tried)
    {
    }

    void run()
    {
        const std::unique_ptr<port::Port> port = search_.makePort();
        devlink::SilentDisplay display;
        devlink::DeviceLink link(*port, display);
        link.setPassword(search_.password);
        link.beginOperation();
        publish(&link);
        walk(link);
        link.closePort();
        publish(nullptr);
    }

    // Thread-safe: ends the search at its link's next read.
    void stop()
    {
        const std::lock_guard lock(lock_);
        stopped_ = true;
        if (link_)
            link_->requestStop();
    }

    const std::optional<FoundRegistrar> &result() const { return result_; }

private:
    void publish(devlink::DeviceLink *link)
    {
        const std::lock_guard lock(lock_);
        link_ = link;
        if (link_ && stopped_)
            link_->requestStop();
    }

    // Each speed in order until the device answers; a port that does not
    // open is not tried at the other speeds.
    void walk(devlink::DeviceLink &link)
    {
        const QStringList speeds = devlink::speedsToTry(portName_, search_.speeds, search_.typedSpeed);
        for (qsizetype i = 0; i < speeds.size(); ++i) {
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
            if (reply.ready() || reply.busy()) {
                tried_ += rest - 1;
                found(link, speeds[i], reply.ready());
                return;
            }
            link.closePort();
            link.pause(devlink::pauseAfterTryMs);
        }
    }

    void found(devlink::DeviceLink &link, const QString &speed, bool ready)
    {
        FoundRegistrar registrar;
        registrar.port = portName_;
        registrar.speed = speed;
        registrar.state = ready ? FoundRegistrar::State::Ready : FoundRegistrar::State::Busy;
        if (ready) {
            // Whatever came after the ACK is no reply to the next enquiry.
            link.port().discardInput();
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

    const RegistrarSearch &search_;
    const QString portName_;
    std::atomic<int> &tried_;
    std::mutex lock_;
    devlink::DeviceLink *link_ = nullptr;
    bool stopped_ = false;
    std::optional<FoundRegistrar> result_;
};

}  // namespace

AllRegistrars findAllRegistrars(const RegistrarSearch &search)
{
    int total = 0;
    for (const QString &port : search.ports)
        total += int(devlink::speedsToTry(port, search.speeds, search.typedSpeed).size());
    std::atomic<int> tried{0};
    std::vector<std::unique_ptr<PortSearch>> searches;
    std::vector<std::unique_ptr<QThread>> threads;
    for (const QString &port : search.ports) {
        searches.push_back(std::make_unique<PortSearch>(search, port, tried));
        threads.emplace_back(QThread::create([s = searches.back().get()] { s->run(); }));
        threads.back()->start();
    }

    AllRegistrars all;
    const auto running = [&threads] {
        return std::any_of(threads.cbegin(), threads.cend(), [](const auto &t) { return !t->isFinished(); });
    };
    while (running()) {
        if (!all.stopped && search.stopAsked && search.stopAsked()) {
            all.stopped = true;
            for (const auto &s : searches)
                s->stop();
        }
        if (search.progress)
            search.progress(tried.load(), total);
        const auto unfinished = std::find_if(threads.cbegin(), threads.cend(),
                                             [](const auto &t) { return !t->isFinished(); });
        if (unfinished != threads.cend())
            (*unfinished)->wait(50);
    }
    if (search.progress)
        search.progress(total, total);
    for (const auto &s : searches)
        if (s->result())
            all.found << *s->result();
    return all;
}

}  // namespace status
