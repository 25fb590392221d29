#pragma once
// Ends a wait that must not happen. Code that opens a FIFO with a plain
// open() waits for the other end to come; a test of code that must not
// wait would then hang instead of failing. After its deadline the watchdog
// opens the other end itself, which ends such a wait, and says it fired;
// and again every 100 ms until it is gone.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString &path, std::chrono::milliseconds deadline = std::chrono::seconds(10))
        : path_(QFile::encodeName(path))
    {
        thread_ = std::thread([this, deadline] {
            std::unique_lock lock(mutex_);
            auto wait = std::chrono::milliseconds(deadline);
            // Again and again: code that waited once may wait again.
            while (!wake_.wait_for(lock, wait, [this] { return stopped_; })) {
                fired_ = true;
                // A reader waits for a writer, a writer for a reader.
                int end = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                if (end < 0)
                    end = ::open(path_.constData(), O_RDONLY | O_NONBLOCK);
                if (end >= 0)
                    ::close(end);
                wait = std::chrono::milliseconds(100);
            }
        });
    }
    ~FifoWatchdog()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog &) = delete;
    FifoWatchdog &operator=(const FifoWatchdog &) = delete;

    bool fired() const { return fired_; }

private:
    QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
