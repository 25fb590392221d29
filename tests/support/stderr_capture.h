#pragma once
// What a test's own process writes to standard error (descriptor 2) while
// the capture lives: a window tells a close from outside there.

#include <QString>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

// What the program writes to stderr (fd 2) while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        if (!file_.open())
            return;
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};
