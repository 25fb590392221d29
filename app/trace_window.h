#pragma once
// The exchange trace on screen: follows the trace while it is open, byte
// by byte or frame by frame, and can clear it or save it as a text file
// for whoever looks after the device.

#include "trace/trace.h"
#include "trace_reading/trace_frames.h"
#include "trace_reading/trace_text.h"

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace app {

class TraceWindow : public QDialog {
    Q_OBJECT
public:
    TraceWindow(trace::Trace &trace, QWidget *parent = nullptr);

    QPlainTextEdit *view() const { return view_; }
    // One top-level item per step, a child per frame or control byte.
    QTreeWidget *frameView() const { return frames_; }
    QRadioButton *byteSwitch() const { return byteSwitch_; }
    QRadioButton *frameSwitch() const { return frameSwitch_; }
    QCheckBox *failedOnly() const { return failedOnly_; }
    // Says which file this log is being written to ("Журнал в файл…");
    // hidden while it is written to none.
    QLabel *logFileLabel() const { return logFile_; }
    void setLogFile(const QString &path);

    // Writes what the trace keeps, one event a line, UTF-8. False with a
    // reason when the file could not be written.
    bool saveTo(const QString &path, QString *error = nullptr) const;
    // The selected rows of the frame view as plain text, each under the
    // heading of its step; a selected step brings all its rows.
    QString selectedFramesText() const;

public slots:
    void refresh();
    void copySelectedFrames();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void clearTrace();
    void save();
    void addFrames(const QVector<trace_reading::FrameReader::Part> &parts);
    void markStep(QTreeWidgetItem *step);
    void applyFilter();

    trace::Trace &trace_;
    QPlainTextEdit *view_;
    QTreeWidget *frames_;
    QStackedWidget *views_;
    QRadioButton *byteSwitch_;
    QRadioButton *frameSwitch_;
    QCheckBox *failedOnly_;
    QLabel *logFile_;
    trace_reading::FrameReader reader_;  // one reading for both views
    trace_reading::TraceText text_;
    int frameRows_ = 0;  // children in the frame view, kept within the trace's capacity
    QTimer timer_;
    quint64 shown_ = 0;  // sequence of the last event on screen
};

}  // namespace app
