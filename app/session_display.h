#pragma once
// The display of one registrar's session. The window shows one session at
// a time: the one chosen in its list. This display keeps what its session
// last told each panel, memo and the caption, so that choosing the session
// again shows them as they stand; while its session is the chosen one it
// passes everything on to the window at once. Called from the session's
// device thread; chosen and replayed on the window's.

#include "link/display.h"

#include <QMutex>

#include <optional>

namespace app {

class SessionDisplay final : public devlink::Display {
public:
    explicit SessionDisplay(devlink::Display &window) : window_(window) {}

    // On the window's thread. From the call on, nothing more reaches the
    // window from this session unless it is chosen again.
    void setChosen(bool chosen);
    // Tells the window every panel, the memo and the caption as they stand
    // (what was never told, as at the window's start).
    void replay();

    void setPanel0(const QString &text) override;
    void setPanel1(const QString &text) override;
    void setPanel2(const QString &text) override;
    void setPortProblem(const QString &text) override;
    void showPorts(const QList<port::PortChoice> &ports) override;
    void showTrying(const QString &port, const QString &speed) override;
    void showProgress(int done, int total) override;
    void answerAwaited() override;
    void clearMemo1() override;
    void setMemo1(const QStringList &lines) override;
    void setCaption(const QString &text) override;
    void setLastCode(const QString &code) override;

private:
    struct Standing {
        QString panel0, panel1, panel2, portProblem, caption, lastCode;
        std::optional<QStringList> memo1;  // none: never told
    };

    template <typename Keep, typename Forward>
    void keep(Keep &&change, Forward &&forward);

    devlink::Display &window_;
    mutable QMutex lock_;
    Standing standing_;
    bool chosen_ = false;
};

}  // namespace app
