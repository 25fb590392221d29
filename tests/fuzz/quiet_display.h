#pragma once
// The display for fuzz targets: keeps the little a target checks and
// allocates nothing of its own, so an input costs what the code under test
// costs.

#include "link/display.h"

#include <QStringList>

struct QuietDisplay final : devlink::Display {
    QString panel1;
    QString lastCode;
    QString caption;
    QStringList memo1;
    int memo1Clears = 0;
    int memo1Sets = 0;
    int panel1Sets = 0;

    void setPanel0(const QString &) override {}
    void setPanel1(const QString &text) override
    {
        panel1 = text;
        ++panel1Sets;
    }
    void setPanel2(const QString &) override {}
    void setPortProblem(const QString &) override {}
    void showPorts(const QList<port::PortChoice> &) override {}
    void showTrying(const QString &, const QString &) override {}
    void showProgress(int, int) override {}
    void answerAwaited() override { clearMemo1(); }
    void clearMemo1() override
    {
        memo1.clear();
        ++memo1Clears;
    }
    void setMemo1(const QStringList &lines) override
    {
        memo1 = lines;
        ++memo1Sets;
    }
    void setCaption(const QString &text) override { caption = text; }
    void setLastCode(const QString &code) override { lastCode = code; }
};
