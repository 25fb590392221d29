/*
 * Runs each item on its own thread while the caller's thread polls for a stop and ticks until all
 * have finished. A stop may meet an item before its link exists, so LinkThread remembers it under
 * a mutex and publish delivers it later.
 */
#include "link/parallel_links.h"

#include "link/silent_display.h"

#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace devlink {

namespace {

// One item's thread: its link is made there, and a stop may come before
// it is, while it works, or after.
class LinkThread {
public:
    LinkThread(const ParallelLinks &links, int index) : links_(links), index_(index) {}

    void run()
    {
        const std::unique_ptr<port::Port> port = links_.makePort();
        SilentDisplay display;
        DeviceLink link(*port, display);
        // Comes before publish, so a stop already remembered reaches the link after its operation
        // has begun.
        link.beginOperation();
        publish(&link);
        links_.work(index_, link);
        link.closePort();
        // From here stop() finds no link, so it cannot touch the one about to be destroyed.
        publish(nullptr);
    }

    void stop()
    {
        // Held through requestStop, so run() cannot pass its last publish and destroy the link
        // meanwhile.
        const std::lock_guard lock(lock_);
        stopped_ = true;
        if (link_)
            link_->requestStop();
    }

private:
    void publish(DeviceLink *link)
    {
        const std::lock_guard lock(lock_);
        link_ = link;
        if (link_ && stopped_)
            link_->requestStop();
    }

    const ParallelLinks &links_;
    const int index_;
    std::mutex lock_;
    DeviceLink *link_ = nullptr;
    bool stopped_ = false;
};

}  // namespace

bool runOnEachLink(const ParallelLinks &links)
{
    std::vector<std::unique_ptr<LinkThread>> items;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < links.count; ++i) {
        items.push_back(std::make_unique<LinkThread>(links, i));
        // The raw pointer stays good when the vector grows, because only the unique_ptr moves.
        threads.emplace_back(QThread::create([item = items.back().get()] { item->run(); }));
        threads.back()->start();
    }
    bool stopped = false;
    for (;;) {
        const auto unfinished = std::find_if(threads.cbegin(), threads.cend(),
                                             [](const auto &t) { return !t->isFinished(); });
        if (unfinished == threads.cend())
            break;
        // After the first yes, stopAsked is not called again; the loop still waits for every
        // thread to end.
        if (!stopped && links.stopAsked && links.stopAsked()) {
            stopped = true;
            for (const auto &item : items)
                item->stop();
        }
        if (links.tick)
            links.tick();
        (*unfinished)->wait(50);
    }
    return stopped;
}

}  // namespace devlink
