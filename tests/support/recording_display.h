#pragma once
// Records what an operation shows, for tests that run it synchronously.

#include "link/display.h"

#include <QStringList>

struct RecordingDisplay final : devlink::Display {
    QString panel0;
    QString panel1;
    QStringList panel1History;  // every text panel 1 took, in order
    QString panel2;
    QString portProblem;
    QStringList ports;  // the port list the search showed, by name
    QStringList tried;  // "COM1/2400" for each pair the search showed
    int progressDone = -1;
    int progressTotal = -1;
    int memo1Clears = 0;
    QStringList memo1 = {"", "", "", ""};  // the state memo, four empty lines at start
    QString caption = QStringLiteral("Tarvelin  ПЕЧАТЬ v1");
    QString lastCode;  // as the window would show it

    void setPanel0(const QString &text) override { panel0 = text; }
    void setPanel1(const QString &text) override
    {
        panel1 = text;
        panel1History << text;
    }
    void setPanel2(const QString &text) override { panel2 = text; }
    void setPortProblem(const QString &text) override { portProblem = text; }
    void showPorts(const QList<port::PortChoice> &choices) override
    {
        ports = port::portNames(choices);
    }
    void showTrying(const QString &port, const QString &speed) override
    {
        tried << port + QLatin1Char('/') + speed;
    }
    void showProgress(int done, int total) override
    {
        progressDone = done;
        progressTotal = total;
    }
    // As the window does.
    void answerAwaited() override { clearMemo1(); }
    void clearMemo1() override
    {
        ++memo1Clears;
        memo1.clear();
    }
    void setMemo1(const QStringList &lines) override { memo1 = lines; }
    void setCaption(const QString &text) override { caption = text; }
    void setLastCode(const QString &code) override { lastCode = code; }
};
