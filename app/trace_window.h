#pragma once
// The exchange trace on screen: follows the trace while it is open, and can
// clear it or save it as a text file for whoever looks after the device.

#include "link/trace.h"

#include <QDialog>
#include <QTimer>

class QPlainTextEdit;
class QPushButton;

class TraceWindow : public QDialog {
    Q_OBJECT
public:
    TraceWindow(devlink::Trace &trace, QWidget *parent = nullptr);

    QPlainTextEdit *view() const { return view_; }
    // Writes what the trace keeps, one event a line, UTF-8. False with a
    // reason when the file could not be written.
    bool saveTo(const QString &path, QString *error = nullptr) const;

public slots:
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void clearTrace();
    void save();

    devlink::Trace &trace_;
    QPlainTextEdit *view_;
    QTimer timer_;
    quint64 shown_ = 0;  // sequence of the last event on screen
};
