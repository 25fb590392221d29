#pragma once
// The port for fuzz targets: the device's side is a timeline of reads, each
// a byte or a silence (a read time-out), and the host's bytes are noted with
// the read they followed. No text, no log, no allocation per byte: the
// fuzzer's time goes to the code under test.

#include "port/port.h"

#include <array>
#include <cstddef>
#include <cstdint>

class TimelinePort final : public port::Port {
public:
    static constexpr int silence = -1;
    // Longer than any exchange reads: the drain after an answer without
    // end stops at 512 reads.
    static constexpr std::size_t capacity = 4096;

    struct Sent {
        std::uint8_t byte;
        int afterRead;  // index of the read just before it; -1 for none
    };

    // Starts a new timeline. After its last entry every read is a silence.
    void clear()
    {
        length_ = 0;
        reads_ = 0;
        sentCount_ = 0;
    }
    // False when the timeline is full.
    bool push(int entry)
    {
        if (length_ == capacity)
            return false;
        timeline_[length_++] = entry;
        return true;
    }
    bool pushByte(std::uint8_t byte) { return push(byte); }

    // The timeline's input format, for targets that take the device's bytes
    // from the fuzzer: every byte is itself, except 0xFF, after which a
    // count follows: 0 means the byte 0xFF, n (1..255) means n silences.
    void load(const std::uint8_t *data, std::size_t size)
    {
        clear();
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] != 0xFF) {
                if (!push(data[i]))
                    return;
                continue;
            }
            const int count = i + 1 < size ? data[++i] : 0;
            if (count == 0) {
                if (!push(0xFF))
                    return;
            }
            for (int n = 0; n < count; ++n)
                if (!push(silence))
                    return;
        }
    }

    int entry(int index) const { return index < int(length_) ? timeline_[std::size_t(index)] : silence; }
    int reads() const { return reads_; }
    int sentCount() const { return sentCount_; }
    const Sent &sent(int i) const { return sent_[std::size_t(i)]; }
    bool sentOverflowed() const { return sentCount_ > int(capacity); }

    void setName(const QString &) override {}
    void setSpeed(qint32) override {}
    bool open() override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    port::OpenFailure openFailure() const override { return port::OpenFailure::None; }
    QString openFailureDetail() const override { return {}; }
    bool sendByte(quint8 byte) override
    {
        if (sentCount_ < int(capacity))
            sent_[std::size_t(sentCount_)] = {byte, reads_ - 1};
        ++sentCount_;
        return true;
    }
    std::optional<quint8> readByte() override
    {
        const int got = entry(reads_++);
        if (got == silence)
            return std::nullopt;
        return quint8(got);
    }
    void discardInput() override {}

private:
    std::array<int, capacity> timeline_{};
    std::array<Sent, capacity> sent_{};
    std::size_t length_ = 0;
    int reads_ = 0;
    int sentCount_ = 0;
};
