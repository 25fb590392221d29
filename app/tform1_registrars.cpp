// The list of registrars on the connection page: each one found or named,
// with its connection state; the chosen one is what the pages act on.

#include "app/tform1.h"

#include "app/designed_widgets.h"
#include "app/port_watch.h"
#include "app/trace_window.h"
#include "frontend/saved_settings.h"
#include "link/connection.h"
#include "port/system_names.h"
#include "port/system_ports.h"
#include "status/registrar_search.h"

#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QLabel>
#include <QAction>
#include <QPushButton>
#include <QTreeWidget>

namespace app {

using designed::button;
using designed::place;
using designed::setBoxText;

namespace {

// Keeps a table of registrar sessions and switches the window from one to another. sessions_ owns
// the sessions, and each row carries a plain pointer to its session, which is how a click leads
// back to it and how showSessionRow finds the row to refresh. chooseSession moves current_,
// refills the connection boxes and replays the new session's display. A search for all registrars
// runs off the window's thread and posts its results back, where they become new or updated
// sessions. removeSession has to move current_ and the trace file off a session and delete its row
// before the session is destroyed.
enum Column { NameColumn, PortColumn, SpeedColumn, StateColumn, ModelColumn, SerialColumn };

// The pointer is kept as an integer in the name column's user data. A null item gives a null
// session, so the signal handlers can pass on whatever item they receive.
RegistrarSession *sessionOf(const QTreeWidgetItem *item)
{
    return item ? reinterpret_cast<RegistrarSession *>(item->data(NameColumn, Qt::UserRole).value<quintptr>())
                : nullptr;
}

}  // namespace

void TForm1::buildRegistrarList()
{
    QWidget *page = TabSheet3;
    RegistrarList = place(new QTreeWidget(page), "RegistrarList", 8, 240, 456, 140);
    RegistrarList->setRootIsDecorated(false);
    RegistrarList->setUniformRowHeights(true);
    RegistrarList->setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Порт"), QStringLiteral("Скорость"),
                                    QStringLiteral("Состояние"), QStringLiteral("Модель"),
                                    QStringLiteral("Зав. номер")});
    // The serial number takes what the list has left, so nothing runs past
    // its right edge at the designed size, and a grown list is filled.
    RegistrarList->header()->setStretchLastSection(true);
    for (const int column : {NameColumn, PortColumn, SpeedColumn, StateColumn})
        RegistrarList->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    FindAllButton = button(page, "FindAllButton", QStringLiteral("Найти &все ФР"), 472, 240, 110, 25);
    AddRegistrarButton = button(page, "AddRegistrarButton", QStringLiteral("Доба&вить…"), 472, 272, 110, 25);
    RemoveRegistrarButton = button(page, "RemoveRegistrarButton", QStringLiteral("&Убрать"), 472, 304, 110, 25);

    // Grown, the list takes the room (more registrars, whole columns).
    anchors_.add(RegistrarList, Anchors::Grows);
    for (QPushButton *b : {FindAllButton, AddRegistrarButton, RemoveRegistrarButton})
        anchors_.add(b, Anchors::MovesRight);

    connect(FindAllButton, &QPushButton::clicked, this, &TForm1::findAllClick);
    connect(AddRegistrarButton, &QPushButton::clicked, this, &TForm1::addRegistrarClick);
    connect(RemoveRegistrarButton, &QPushButton::clicked, this, &TForm1::removeRegistrarClick);
    connect(RegistrarList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (RegistrarSession *session = sessionOf(item); session && session != current_)
            chooseSession(session);
    });
    // A double click names (or renames) the registrar.
    connect(RegistrarList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        RegistrarSession *session = sessionOf(item);
        if (!session)
            return;
        bool ok = false;
        const QString name = QInputDialog::getText(this, QStringLiteral("Имя ФР"), QStringLiteral("Имя ФР:"),
                                                   QLineEdit::Normal, session->name, &ok)
                                 .trimmed();
        if (!ok)
            return;
        for (const auto &other : sessions_)
            if (other.get() != session && !name.isEmpty() && other->name.compare(name, Qt::CaseInsensitive) == 0) {
                showError(QStringLiteral("ФР с именем «%1» уже есть в списке.").arg(name));
                return;
            }
        session->name = name;
        showSessionRow(session);
    });

    portWatch_ = new PortWatch(this);
    connect(portWatch_, &PortWatch::changed, this, &TForm1::portsChanged);
    for (const auto &session : sessions_)
        showSessionRow(session.get());
}

// The pointers are borrowed: each is good until removeSession erases its session.
QList<RegistrarSession *> TForm1::sessions() const
{
    QList<RegistrarSession *> all;
    for (const auto &session : sessions_)
        all << session.get();
    return all;
}

// Creates a session, wires its signals and returns a pointer that sessions_ owns. It does not make
// the session the chosen one. An empty password is replaced by the default, and the same value
// goes to both the session and its device.
RegistrarSession *TForm1::addSession(const QString &name, const QString &port, const QString &speed,
                                     const QString &password)
{
    auto session = std::make_unique<RegistrarSession>(portFactory_, display_, this);
    session->name = name;
    session->port = port;
    session->speed = speed;
    session->password = password.isEmpty() ? frontend::defaultPassword() : password;
    session->device().setPassword(session->password);
    // Taken before the move below, which leaves the unique_ptr empty; the connections and the
    // return value use this pointer.
    RegistrarSession *added = session.get();
    connect(added, &RegistrarSession::changed, this, [this, added] { showSessionRow(added); });
    connect(&added->device(), &DeviceThread::operationFinished, this,
            [this, added] { sessionOperationFinished(added); });
    sessions_.push_back(std::move(session));
    if (RegistrarList)
        showSessionRow(added);
    return added;
}

// Finds the session by the exact port name, the first match winning. An unknown port gets a new
// unnamed session with the default speed and password; findAllClick relies on this to add what it
// found.
RegistrarSession *TForm1::sessionFor(const QString &port)
{
    for (const auto &session : sessions_)
        if (session->port == port)
            return session.get();
    return addSession({}, port, QString::number(port::defaultSpeed), {});
}

QTreeWidgetItem *TForm1::rowOf(RegistrarSession *session) const
{
    for (int i = 0; i < RegistrarList->topLevelItemCount(); ++i)
        if (sessionOf(RegistrarList->topLevelItem(i)) == session)
            return RegistrarList->topLevelItem(i);
    return nullptr;
}

// Creates the row on first call and afterwards rewrites its texts, so it can be called after any
// change to the session.
void TForm1::showSessionRow(RegistrarSession *session)
{
    if (!RegistrarList)
        return;
    QTreeWidgetItem *row = rowOf(session);
    if (!row) {
        row = new QTreeWidgetItem(RegistrarList);
        row->setData(NameColumn, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(session)));
    }
    row->setText(NameColumn, session->name);
    row->setText(PortColumn, port::shownName(session->port));
    row->setToolTip(PortColumn, session->port);
    row->setText(SpeedColumn, session->speed);
    row->setText(StateColumn, session->stateText());
    row->setText(ModelColumn, session->model);
    row->setText(SerialColumn, session->serial);
    // Selects the row when the session was chosen by code, such as after adding or removing one,
    // and not by a click.
    if (session == current_ && RegistrarList->currentItem() != row)
        RegistrarList->setCurrentItem(row);
    // One session has to remain, since current_ is used without a null check.
    RemoveRegistrarButton->setEnabled(sessions_.size() > 1);
}

// Looks for a session other than the chosen one that occupies the port. A busy one counts even if
// it does not report holding the port.
RegistrarSession *TForm1::otherHolder(const QString &port) const
{
    for (const auto &session : sessions_)
        if (session.get() != current_ && session->port == port && (session->holdsPort() || session->device().busy()))
            return session.get();
    return nullptr;
}

// The order matters: the old session's output is delivered while current_ still points to it, and
// the boxes are filled before the new session's output is replayed.
void TForm1::chooseSession(RegistrarSession *session)
{
    if (session == current_)
        return;
    // What the old one still had on its way is shown before it goes.
    current_->display().setChosen(false);
    display_.deliver();
    current_ = session;
    setBoxText(ComboBox1, session->port);
    setBoxText(ComboBox2, session->speed);
    {
        const QSignalBlocker quiet(Edit33);
        Edit33->setText(session->password);
    }
    session->display().setChosen(true);
    session->display().replay();
    display_.deliver();
    // Its operation, if one runs, is the one the stop button ends.
    const bool busy = session->device().busy();
    // The controls follow the new session, not the one left behind. Going from a busy registrar to
    // an idle one enables them and hides the stop button and the progress, though the first
    // operation goes on.
    setDeviceControlsEnabled(!busy);
    StopButton->setVisible(busy);
    if (!busy)
        ProgressLabel->hide();
    // The exchange log window shows the chosen registrar's log.
    if (traceWindow_) {
        // The window is bound to one trace when it is made, so it has to be made anew. A visible
        // one is reopened at once, with current_ already moved; a hidden one waits for the next
        // showTrace.
        const bool shown = traceWindow_->isVisible();
        delete traceWindow_;
        traceWindow_ = nullptr;
        if (shown)
            showTrace();
    }
    showSessionRow(session);
}

void TForm1::sessionOperationFinished(RegistrarSession *session)
{
    // The sample is the same for every registrar: it is the user's again
    // once no print runs on any.
    printing_.remove(session);
    if (printing_.isEmpty()) {
        Memo2->setReadOnly(false);
        setSampleOpeningEnabled(true);
    }
    if (session == current_) {
        operationFinished();
        // A search leaves in the boxes where it found the device.
        session->port = ComboBox1->currentText();
        session->speed = ComboBox2->currentText();
    }
    showSessionRow(session);
}

// The boxes and the session list are read here, before the start, and the operation gets copies,
// so it touches no widget while it runs.
void TForm1::findAllClick()
{
    QStringList speeds;
    for (int i = 0; i < ComboBox2->count(); ++i)
        speeds << ComboBox2->itemText(i);
    // Ports this window holds are no one else's: they are not searched.
    QStringList ours;
    for (const auto &session : sessions_)
        if (session->holdsPort())
            ours << session->port;
    const QString typedPort = ComboBox1->currentText();
    const QString typedSpeed = ComboBox2->currentText();
    const QString password = Edit33->text();
    const DeviceThread::PortFactory makePort = portFactory_;
    start([=, this](devlink::DeviceLink &link) {
        status::RegistrarSearch search;
        for (const QString &port : devlink::portsToSearch(port::portNames(port::portChoices()), typedPort))
            if (!ours.contains(port))
                search.ports << port;
        search.speeds = speeds;
        search.typedSpeed = typedSpeed;
        search.password = password;
        search.makePort = makePort;
        search.stopAsked = [&link] { return link.stopRequested(); };
        search.progress = [&link](int done, int total) { link.display().showProgress(done, total); };
        const status::AllRegistrars all = status::findAllRegistrars(search);
        int found = 0;
        // Each comparison adds 0 or 1: one Ready, one Busy, one Held and one NotOpened give 2.
        for (const status::FoundRegistrar &r : all.found)
            found += r.state == status::FoundRegistrar::State::Ready || r.state == status::FoundRegistrar::State::Busy;
        link.display().setPanel2(all.stopped ? QStringLiteral("Поиск остановлен, найдено ФР: %1").arg(found)
                                             : QStringLiteral("Найдено ФР: %1").arg(found));
        // Sessions and rows belong to the window's thread, so the results are copied into a queued
        // call.
        QMetaObject::invokeMethod(this, [this, all] {
            for (const status::FoundRegistrar &r : all.found) {
                using State = status::FoundRegistrar::State;
                // A port that did not open gets no session, so it adds no row.
                if (r.state == State::NotOpened)
                    continue;
                RegistrarSession *session = sessionFor(r.port);
                if (r.state == State::Held) {
                    // A held port is listed, but its speed, model and serial number stay as they
                    // were.
                    session->setFoundHeld(true);
                    continue;
                }
                session->setFoundHeld(false);
                session->speed = r.speed;
                session->model = r.model;
                if (r.device)
                    session->serial = r.device->serial;
                showSessionRow(session);
            }
        }, Qt::QueuedConnection);
    }, true);
}

void TForm1::addRegistrarClick()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Новый ФР"),
                                               QStringLiteral("Имя ФР (порт и скорость — из полей выше):"),
                                               QLineEdit::Normal, {}, &ok)
                             .trimmed();
    if (!ok || name.isEmpty())
        return;
    for (const auto &other : sessions_)
        if (other->name.compare(name, Qt::CaseInsensitive) == 0) {
            showError(QStringLiteral("ФР с именем «%1» уже есть в списке.").arg(name));
            return;
        }
    // An empty password box is settled by addSession, which puts in the default.
    chooseSession(addSession(name, ComboBox1->currentText(), ComboBox2->currentText(), Edit33->text()));
}

void TForm1::removeRegistrarClick()
{
    if (sessions_.size() > 1)
        removeSession(current_);
}

// Refuses while an operation runs, and ignores a session that is not in the list.
void TForm1::removeSession(RegistrarSession *session)
{
    if (session->device().busy()) {
        showError(QStringLiteral("Операция с этим ФР ещё идёт: остановите её, затем уберите ФР."));
        return;
    }
    const auto at = std::find_if(sessions_.begin(), sessions_.end(),
                                 [session](const auto &s) { return s.get() == session; });
    if (at == sessions_.end())
        return;
    // The previous session takes over, or the next one when the first is removed: from A, B, C,
    // removing C or A leaves B chosen. This needs a second session, which removeRegistrarClick
    // checks for.
    if (session == current_)
        chooseSession(at == sessions_.begin() ? std::next(at)->get() : std::prev(at)->get());
    // The trace belongs to the session, so the file has to be detached while it still exists.
    if (traceFileTrace_ == &session->trace())
        stopTraceFile();
    // The row holds a bare pointer, so it goes before the session does. Another row is current by
    // now, and deleting this one does not move the choice.
    delete rowOf(session);
    sessions_.erase(at);  // closes its port and ends its thread
    RemoveRegistrarButton->setEnabled(sessions_.size() > 1);
}

void TForm1::portsChanged()
{
    for (const auto &session : sessions_) {
        const bool gone = !PortWatch::present(session->port);
        // Only a change of state is acted on, so repeated signals do not close a port twice.
        if (gone == session->unplugged())
            continue;
        session->setUnplugged(gone);
        // A pulled adapter's port is let go at once where nothing runs on
        // it, so that the one plugged back in opens afresh.
        if (gone && session->device().condition().open && !session->device().busy())
            session->device().run([](devlink::DeviceLink &link) { link.closePort(); });
    }
    refreshPortList();
}

}  // namespace app
