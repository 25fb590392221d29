#pragma once
// A display nobody looks at: for an operation whose front reads only the
// values it returns (one registrar of many searched at once). A display
// that shows a little derives from it.

#include "link/display.h"

namespace devlink {

class SilentDisplay : public Display {
public:
    void setPanel0(const QString &) override {}
    void setPanel1(const QString &) override {}
    void setPanel2(const QString &) override {}
    void setPortProblem(const QString &) override {}
    void showPorts(const QList<port::PortChoice> &) override {}
    void showTrying(const QString &, const QString &) override {}
    void showProgress(int, int) override {}
    void answerAwaited() override {}
    void clearMemo1() override {}
    void setMemo1(const QStringList &) override {}
    void setCaption(const QString &) override {}
    void setLastCode(const QString &) override {}
};

}  // namespace devlink
