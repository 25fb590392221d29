#pragma once
// The device link of one window: the port, what the user sees, and the
// few things one exchange leaves for the next (the last code shown, the
// frame areas). Each exchange step returns what it found. It lives on the
// thread that owns the port; only the stop and abandon requests come from
// elsewhere.

#include "link/answer.h"
#include "link/device_model.h"
#include "link/display.h"
#include "link/enq_reply.h"
#include "link/exchange.h"
#include "link/frame_areas.h"
#include "port/port.h"
#include "trace/trace.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace devlink {

class DeviceLink {
public:
    DeviceLink(port::Port &port, Display &display);
    ~DeviceLink();
    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    port::Port &port() { return port_; }
    const port::Port &port() const { return port_; }
    Display &display() { return display_; }

    // Why the port did not open or went away, in full ("COM5: порт не
    // найден (…)"), as last told to the display; empty when nothing is wrong.
    void reportPortProblem(const QString &text);
    const QString &portProblem() const { return portProblem_; }

    // The model of device at the other end: what commands and answers look
    // like. Set before an operation, not during one.
    const DeviceModel &model() const { return *model_; }
    void setModel(const DeviceModel &model) { model_ = &model; }

    // Thread-safe. A stop ends any operation at its next read: from then
    // on every read brings nothing at once, so an exchange under way ends
    // there, and a long operation stops between its tries, lines, passes.
    // An answer already on its way is the exception: its reception goes on
    // while the device keeps sending, within its own bounds, and ends at the
    // first read that brings nothing, so the device is never left in the
    // middle of it. A stop that comes while a read waits ends the operation
    // as stopped too, when that read brings nothing.
    void requestStop();
    // The stop alone, for a signal handler: no lock is taken, so a pause
    // under way is not woken and ends at its own time.
    void flagStop() noexcept { stop_.store(true); }
    bool stopRequested() const { return stop_; }
    // A read of the current command was refused for a stop request.
    bool interrupted() const { return interrupted_; }
    // Thread-safe. The program is closing: every wait from now on returns at
    // once, so the running operation ends within one read time-out.
    void abandon();

    // Called before each operation: forget an old stop request and drop the
    // bytes that came in while no operation was reading.
    void beginOperation();

    bool sendByte(quint8 byte);
    // A whole frame in one write, each byte in the trace as sendByte puts
    // it; the bytes that did not leave are marked so. False when not all
    // left: the current command has then failed (sendFailed).
    bool sendFrame(const QByteArray &frame);
    // Called between the enquiry's ACK and a command's frame: a stop asked
    // for by then keeps the frame home (the command is stopped, not sent).
    // True when it did.
    bool stopBeforeFrame();
    std::optional<quint8> readByte();
    // A send of the current command did not get all its bytes out: the
    // line took none for the send time-out, or the port closed.
    bool sendFailed() const { return sendFailed_; }
    // Names the port, sets its speed and opens it; true when open.
    bool openPort(const QString &name, qint32 speed);
    // The name the last openPort gave, opened or not; empty before the first.
    const QString &portName() const { return portName_; }
    // The speed the last openPort gave; 0 before the first.
    qint32 portSpeed() const { return portSpeed_; }
    // The speed the answers' time bounds are reckoned at: the port's own,
    // or the slowest listed one where the port has none (a raw network
    // socket, whose far end fixes the speed: --speed means nothing there)
    // or it is not known (a port opened elsewhere).
    qint32 paceSpeed() const;
    void closePort();

    // The exchange trace, when one is kept: every byte, every opening, and
    // what each step was and how it ended.
    void setTrace(trace::Trace *trace) { trace_ = trace; }
    void traceGroup(const QString &title)
    {
        if (trace_)
            trace_->group(title);
    }
    void traceOutcome(const QString &text)
    {
        if (trace_)
            trace_->outcome(text);
    }
    // Sleeps, but wakes at once for a stop request.
    void pause(int milliseconds);
    // Tests watch the pauses instead of sleeping through them.
    using Sleeper = std::function<void(int milliseconds)>;
    void setSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

    // The enquiry: ENQ out, one reply byte in. A reply that is neither ACK
    // nor NAK is most often what is left of an earlier answer still coming
    // in (or a device at another speed): the line is let fall quiet and the
    // enquiry made again, a few times at most, so that such leftovers are
    // never taken for the reply. After a reception that ended in the middle
    // of an answer (cut off, too slow), the device may still be sending it
    // or waiting for its acknowledgement, and does not hear an enquiry
    // meanwhile: its silence is then asked again too, for as long as such
    // an answer and the device's wait for it may take. With Retry::Never
    // the first reply stands, as a search's try of a speed wants.
    enum class Retry { AfterStrayBytes, Never };
    EnqReply Zapros(Retry retry = Retry::AfterStrayBytes);
    // What the last enquiry that went out brought (none before the first):
    // whether the device is there and ready, as far as the line last told.
    const EnqReply &lastReply() const { return lastReply_; }
    // Reads until the line has been quiet for one read, at most `bytes`
    // bytes and within the time they take at the line's speed (see Otwet).
    // Returns how many came.
    int settleLine(int bytes = 512);
    // How long an answer may take from its STX on at that speed (see Otwet).
    static qint64 answerBoundMs(qint32 bitsPerSecond);

    // The password the frames carry, as the operator typed it (hex text):
    // the low 8 bits of its value go in each frame. Thread-safe: set while
    // an operation runs, it takes effect with the next frame built. The
    // standard model's factory password until set.
    void setPassword(const QString &text);
    QString password() const;
    // The low 8 bits of the password's value.
    quint8 PasswordByte() const;
    // A request frame: STX, 0x00, password, command, data, ETX, checksum,
    // the checksum taken through CmdArea. Nothing in it is escaped. At most
    // maxRequestData data bytes (link/request_frame.h).
    QByteArray requestFrame(quint8 command, const QByteArray &data = {});
    // The checksum of a whole frame from its STX on, taken through LineArea
    // (Shet_ks_buff), which keeps the frame and the checksum after it. It
    // covers the frame while its ETX stands at byte 60 or before.
    quint8 lineAreaChecksum(const QByteArray &frame);
    // CmdArea and LineArea as the last frames left them.
    const FrameAreas &areas() const { return areas_; }

    // Receives one answer after a request frame went out: tells the display
    // an answer is awaited, acknowledges it and returns it as it came. Its
    // time is bounded by the protocol's own counts: the announcement by 1 +
    // 50 reads and the STX by 50 more, each read at most a read time-out; from
    // STX on, the answer with its checksum and the closing EOT (102 bytes)
    // by twice their wire time at the line's speed and one second, and so
    // is the draining of an answer without end (512 bytes). A device that
    // drips its bytes slower does not hold the line longer.
    Answer Otwet();
    // What byte 2 of a sound answer means where it is no answer code (the
    // state code query's holds the mode there): shown in its place; nothing
    // to show the code and its message.
    using ByteTwoMeaning = std::function<std::optional<QString>(const Answer &)>;
    // Takes the code of a sound answer as the last code and shows it with
    // its message in panel 1; without one says so and keeps the last code.
    void Oshibka(const Answer &answer, const ByteTwoMeaning &meaning = {});
    // The same for the last code alone, showing nothing.
    void Oshibka2(const Answer &answer);
    // What Oshibka shows for an answer: its code and message, or why there
    // is none ("Нет ответа от ФР", "Остановлено" ...).
    QString answerReport(const Answer &answer) const;
    // The code of the last sound answer, "ошибка" before the first.
    const QString &lastCode() const { return lastCode_; }

    enum class Report { Shown, Quiet };
    // One whole command: the enquiry, and only on ACK the frame, the answer
    // and its code (shown with Oshibka, or quietly with Oshibka2). Not sent
    // when the enquiry got no ACK, or the frame did not get out (then that
    // is shown, and no answer is awaited).
    Exchange command(const QByteArray &frame, Report report = Report::Shown, const ByteTwoMeaning &meaning = {});
    // The same with the frame built only after the enquiry's ACK: the
    // password is read then, and the host answers the device's ACK sooner
    // than it follows the last EOT with the next enquiry.
    using FrameMaker = std::function<QByteArray()>;
    Exchange command(const FrameMaker &makeFrame, Report report = Report::Shown, const ByteTwoMeaning &meaning = {});
    // Says, as Oshibka would for an answer, that the frame just sent did not
    // leave (shown in panel 1 or only traced).
    void reportUnsent(Report report = Report::Shown);

private:
    // command's steps; command adds what became of it.
    Exchange exchange(const FrameMaker &makeFrame, Report report, const ByteTwoMeaning &meaning);
    // The port closed by itself during a send or a read (the far end hung
    // up, the device went away): tell the user why, where the port problem
    // is shown, and note it in the trace.
    void noticeLoss();
    // Once per command: its reads are given up for a stop request.
    void markInterrupted();
    // Otwet's steps. Up to the answer's STX: what ended the reception
    // there (a NAK to the frame, no ENQ, no STX), nothing when STX came.
    std::optional<Answer::End> awaitAnswerStart();
    // From STX on: the answer's bytes, checksum and closing EOT.
    void receiveAnswerBody(Answer &reception, quint64 readBefore);
    // How a reception that fell short ended: a stop's, when one was asked.
    void endReception(Answer &reception, Answer::End end, quint64 readBefore);
    // The enquiry's one exchange: ENQ out, the reply in.
    EnqReply enquire();
    // A byte that has come already, never waiting; counted and traced as
    // readByte does.
    std::optional<quint8> takeWaitingByte();
    // Whether more bytes follow on the heels of the one just read, within
    // a few byte times at the line's pace.
    bool moreFollows();

    port::Port &port_;
    Display &display_;
    const DeviceModel *model_ = &standardModel;
    QString portProblem_;
    mutable std::mutex passwordLock_;
    QString password_;
    QString lastCode_ = QStringLiteral("ошибка");
    FrameAreas areas_;
    QString portName_;  // as last opened
    bool sendFailed_ = false;
    bool interrupted_ = false;
    // An answer is being received: a stop does not cut its reads short.
    bool inAnswer_ = false;
    // The last reception ended in the middle of an answer: the device may
    // not be done with it yet.
    bool lineUnsettled_ = false;
    EnqReply lastReply_;
    quint64 bytesRead_ = 0;  // every byte that came, for telling a silent device
    qint32 portSpeed_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> abandoned_{false};
    // A pause waits on this for its time or a stop, whichever comes first.
    std::mutex pauseLock_;
    std::condition_variable pauseWake_;
    Sleeper sleeper_;
    trace::Trace *trace_ = nullptr;
};

}  // namespace devlink
