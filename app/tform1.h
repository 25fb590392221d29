#pragma once
// The one window: three pages, the menu, the status bar. Each button starts
// one operation on the device thread; the window stays responsive and greys
// out the device controls until the operation ends.

#include "app/anchors.h"
#include "app/device_thread.h"
#include "app/registrar_session.h"
#include "app/elided_label.h"
#include "app/port_box.h"
#include "app/window_display.h"
#include "frontend/desk_state.h"
#include "status/queries.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace devlink {
struct ManualCommand;
}
namespace trace_reading {
class TraceFile;
}

namespace app {

class CommandWindow;
class PortWatch;
class TraceWindow;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(DeviceThread::PortFactory portFactory = defaultPortFactory(),
                    QWidget *parent = nullptr);
    ~TForm1() override;

    static DeviceThread::PortFactory defaultPortFactory();
    static QString startCaption();

    // The sample file the receipt memo stands for: the one last opened or
    // saved in this run, empty while it holds the built-in sample.
    QString sampleFile() const { return sampleFile_; }

    // Controls under their design names (also their object names).
    QMenu *N1;
    QAction *N2;
    QMenu *RecentMenu;  // the samples worked with last
    QAction *N3;
    QAction *SaveAsAction;
    QAction *QuitAction;
    QMenu *ServiceMenu;
    QAction *TraceAction;
    QAction *CommandAction;
    QAction *TraceFileAction;
    QMenu *HelpMenu;
    QAction *AboutAction;
    QTabWidget *PageControl1;

    QWidget *TabSheet3;
    QLabel *Label42;
    PortBox *ComboBox1;
    QLabel *Label43;
    QComboBox *ComboBox2;
    QLabel *Label34;
    QLineEdit *Edit33;
    QPushButton *Button4;
    QPushButton *Button12;
    QPushButton *DisconnectButton;
    QLabel *Label67;
    // The registrars the window knows, found or named, each with its
    // connection state; the chosen one is the registrar the pages act on.
    QTreeWidget *RegistrarList = nullptr;
    QPushButton *FindAllButton = nullptr;
    QPushButton *AddRegistrarButton = nullptr;
    QPushButton *RemoveRegistrarButton = nullptr;

    QWidget *TabSheet4;
    QPlainTextEdit *Memo1;
    QPushButton *Button15;
    QPushButton *Button2;

    QWidget *TabSheet11;
    QPlainTextEdit *Memo2;
    QPushButton *Button48;
    QPushButton *Button1;
    QPushButton *PreviewButton;
    // The preview's "Печатать", once the preview has been made.
    QPushButton *PreviewPrintButton = nullptr;

    // The sample file dialogs, made on first use (a dialog reads the folder
    // it shows as it is made), then kept with their last name and filter.
    QFileDialog *OpenDialog1();
    QFileDialog *SaveDialog1();

    QStatusBar *StatusBar1;
    ElidedLabel *StatusPanel0;
    QLabel *StatusPanel1;
    // Right of panels 0 and 1: why the last operation fell short.
    ElidedLabel *StatusPanel2;
    QLabel *ProgressLabel;
    QPushButton *StopButton;

    // The port and speed boxes start with these instead of the saved texts
    // (the command line's --port and --speed). Call before the window is
    // first shown.
    void startWith(const std::optional<QString> &port, const std::optional<QString> &speed);

    // On the chosen registrar.
    bool operationRunning() const { return current_->device().busy(); }
    // How the operations' reports reach the window (tests count its wake-ups).
    const WindowDisplay &windowDisplay() const { return display_; }
    // The chosen registrar's exchange log.
    trace::Trace &trace() { return current_->trace(); }

    // The registrars in the list's order; the chosen one.
    QList<RegistrarSession *> sessions() const;
    RegistrarSession *chosenSession() const { return current_; }
    // Makes it the registrar the pages act on: the boxes, the status bar,
    // the state memo and the exchange log show it.
    void chooseSession(RegistrarSession *session);
    // A registrar of its own for the port, or the one the list has for it.
    RegistrarSession *sessionFor(const QString &port);
    // A new registrar in the list, unnamed unless a name is given.
    RegistrarSession *addSession(const QString &name, const QString &port, const QString &speed,
                                 const QString &password);
    // Opens the exchange trace window (made on first use).
    TraceWindow *showTrace();
    // Opens the receipt preview beside the window (made on first use).
    QDialog *showPreview();
    // Opens the window for commands typed by hand (made on first use).
    CommandWindow *showCommandWindow();
    // "О программе": the version, and where the settings and logs are kept.
    void showAbout();
    // The samples "Последние образцы" lists, newest first.
    QStringList recentSamples() const { return recentSamples_; }
    // The folder the sample dialogs open in.
    QString sampleFolder() const;
    // The window's size at the first start, as designed; also its least.
    QSize designedSize() const { return designedSize_; }

    // Closes the window when nobody may be there to answer a question (a
    // termination signal, a logout): unsaved sample text is dropped, and
    // any box or dialog still open is closed unanswered.
    void closeUnattended();

    // The exchange log appended to a file from now on, until stopped or
    // the program ends; never remembered across runs. False, with the
    // reason shown, when the file does not open. What the log already holds
    // goes first where `held` says so; Ask asks the user when it holds
    // anything.
    enum class HeldLog { Skipped, Written, Ask };
    bool startTraceFile(const QString &path, HeldLog held = HeldLog::Skipped);
    void stopTraceFile();
    QString traceFilePath() const;

public slots:
    void Button4Click();
    void Button12Click();
    void disconnectClick();
    void Button2Click();
    void Button15Click();
    void Button48Click();
    void Button1Click();
    void N2Click();
    void N3Click();
    void saveAsClick();
    void TraceFileActionClick(bool checked);
    void findAllClick();
    void addRegistrarClick();
    void removeRegistrarClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class WindowDisplay;

    // Each in the tform1_*.cpp named for it, with the handlers of what it builds.
    void buildSampleMenu();
    void buildServiceMenu();
    void buildHelpMenu();
    void buildConnectionPage();
    void buildStatePage();
    void buildPrintPage();
    void buildStatusBar();
    void buildRegistrarList();
    void showSessionRow(RegistrarSession *session);
    QTreeWidgetItem *rowOf(RegistrarSession *session) const;
    void sessionOperationFinished(RegistrarSession *session);
    void removeSession(RegistrarSession *session);
    // The adapters as the system has them now: a pulled one's registrar
    // says so, one back is no longer said to be.
    void portsChanged();
    // Another registrar of the list holds this port open; its name.
    RegistrarSession *otherHolder(const QString &port) const;
    void FormShow();
    void FormClose();
    void restoreDesk();
    QFileDialog *sampleDialog(const char *name, bool save);
    // "Сохранить": over the sample's own file, or through the dialog when
    // it has none; true when the sample was written.
    bool saveSample();
    // "Сохранить как…": always through the dialog.
    bool saveSampleAs();
    bool writeSample(const QString &path);
    bool loadSample(const QString &path);
    void openRecentSample(const QString &path);
    void showRecentSamples();
    // "Открыть" and the recent samples, off while a print reads the memo.
    void setSampleOpeningEnabled(bool enabled);
    // Before the memo's text is set aside: true when it is saved, unchanged,
    // or the user lets it go.
    bool maySetSampleAside();
    void setSampleFile(const QString &path);
    // Whether the file at `path` is the sample's own file.
    bool isSampleFile(const QString &path) const;
    // The caption (the program's, or the model a state query found) with
    // the sample's file name and its changed mark: the one place the
    // window's title is made.
    void setCaption(const QString &caption);
    void showTitle();
    void showError(const QString &text);

    // "Печать": the warning of characters that print otherwise first, where
    // asked; from the preview, whose paper the user has seen, not.
    void printSample(bool warnOfUnprintable);
    // Starts an operation; `stoppable` shows the stop button while it runs.
    void start(DeviceThread::Operation operation, bool stoppable);
    void operationFinished();
    void setDeviceControlsEnabled(bool enabled);
    // The controls that start a device operation or name its port.
    QList<QWidget *> deviceControls() const;

    // The state query, whose model and serial number the list shows.
    static status::StateReading learnState(devlink::DeviceLink &link, RegistrarSession *session);
    void showPortProblem(const QString &text);
    void showPanel0(const QString &port);
    void showPanel2(const QString &text);
    // Panel 1 as wide as its text, up to two fifths of the bar.
    void fitStatusPanels();
    void refreshPortList();
    void showTrying(const QString &port, const QString &speed);
    void showProgress(int done, int total);
    void sendManualCommand(const devlink::ManualCommand &command);
    void traceFileFailed(const QString &message);
    // The menu item and the log window say which file the log goes to.
    void showTraceFile();

    WindowDisplay display_;
    DeviceThread::PortFactory portFactory_;
    std::vector<std::unique_ptr<RegistrarSession>> sessions_;
    RegistrarSession *current_ = nullptr;
    trace::Trace *traceFileTrace_ = nullptr;  // the log the file is written from
    PortWatch *portWatch_ = nullptr;
    QSet<RegistrarSession *> printing_;  // the registrars a print runs on
    QFileDialog *openDialog_ = nullptr;
    QFileDialog *saveDialog_ = nullptr;
    TraceWindow *traceWindow_ = nullptr;
    QDialog *previewWindow_ = nullptr;
    CommandWindow *commandWindow_ = nullptr;
    std::unique_ptr<trace_reading::TraceFile> traceFile_;
    int traceFileGeneration_ = 0;
    QPointer<QWidget> focusBeforeOperation_;
    QString portProblem_;  // why the port did not open, for panel 0's tooltip
    std::optional<QString> startPort_, startSpeed_;
    QString caption_;
    QString sampleFile_;
    QString sampleFolder_;       // where a sample was last opened or saved
    QStringList recentSamples_;  // newest first
    frontend::DeskState startDesk_;  // as the last close left it
    // The controls that follow the window as it grows past its designed size.
    Anchors anchors_;
    QSize designedSize_;
    bool unattended_ = false;  // closing with nobody to answer
    bool shown_ = false;
    bool settingsUnreachable_ = false;  // the user heard so at start: not again at close
    bool closed_ = false;
};

}  // namespace app
