#pragma once
// The exchange trace on screen: follows the trace while it is open, byte
// by byte or frame by frame, and can clear it or save it as a text file
// for whoever looks after the device.

#include "trace/trace.h"
#include "trace_reading/trace_frames.h"
#include "trace_reading/trace_text.h"

#include <QDialog>
#include <QMap>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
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
    // The frame view's filters, with "Только неудачные шаги": a text (a
    // step's heading or a row's text, any case), a command (the command
    // byte of a step's request frames or in its title), a direction.
    QLineEdit *searchBox() const { return search_; }
    QComboBox *commandFilter() const { return commands_; }
    QComboBox *directionFilter() const { return directions_; }
    // Says which file this log is being written to ("Журнал в файл…");
    // hidden while it is written to none.
    QLabel *logFileLabel() const { return logFile_; }
    void setLogFile(const QString &path);

    // Writes what the trace keeps, one event a line, UTF-8. False with a
    // reason when the file could not be written.
    bool saveTo(const QString &path, QString *error = nullptr) const;
    // The selected rows of the frame view as plain text, each under the
    // heading of its step; a selected step brings all its rows that the
    // filters show.
    QString selectedFramesText() const;
    // What the filters leave in the frame view, in the same form.
    QString visibleFramesText() const;

public slots:
    void refresh();
    void copySelectedFrames();
    // "Копировать всё": what the current view shows.
    void copyVisible();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void clearTrace();
    void save();
    void addFrames(const QVector<trace_reading::FrameReader::Part> &parts);
    void markStep(QTreeWidgetItem *step);
    void applyFilter();
    // Hides the step and its rows as the filters say.
    void filterStep(QTreeWidgetItem *step);
    QString framesText(bool selectedOnly) const;
    // The command filter lists the commands that occur in the log, and the
    // one chosen even when it no longer does.
    void noteCommands(QTreeWidgetItem *step, const QList<int> &commands);
    void forgetCommands(const QTreeWidgetItem *step);
    void listCommands();

    trace::Trace &trace_;
    QPlainTextEdit *view_;
    QTreeWidget *frames_;
    QStackedWidget *views_;
    QRadioButton *byteSwitch_;
    QRadioButton *frameSwitch_;
    QCheckBox *failedOnly_;
    QLineEdit *search_;
    QComboBox *commands_;
    QComboBox *directions_;
    QWidget *filters_;
    QLabel *logFile_;
    trace_reading::FrameReader reader_;  // one reading for both views
    trace_reading::TraceText text_;
    int frameRows_ = 0;  // children in the frame view, kept within the trace's capacity
    QMap<int, int> commandSteps_;  // command byte: the steps that carry it
    QTimer timer_;
    quint64 shown_ = 0;  // sequence of the last event on screen
};

}  // namespace app
