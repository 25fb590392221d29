/*
 * A dialog shows a trace in two views: the recording as text and a tree of steps with their
 * frames. While the window is visible a timer polls the trace, and refresh() passes new events
 * through reader_, which feeds both views: its events go through text_ into view_, and its parts
 * go through addFrames() into frames_. The tree items carry copy text, a failure flag and command
 * bytes in data roles, which filtering and copying read back. shown_, frameRows_ and commandSteps_
 * must stay in step with what has been read and what the tree holds. Saving bypasses the views and
 * reads the trace itself.
 */
#include "app/trace_window.h"

#include "app/file_dialog_columns.h"
#include "link/hex_text.h"
#include "link/request_frame.h"
#include "port/system_names.h"
#include "print/file_replacement.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace app {

namespace {

// The window polls instead of being called by the trace, so a burst of events costs at most about
// ten updates a second.
constexpr int refreshMs = 100;

// The frame view's columns.
enum Column { TimeColumn, SinceColumn, DirectionColumn, BytesColumn, MeaningColumn, ColumnCount };
// What a tree item keeps for copying: the step, or the row, as plain text,
// and whether the step failed; for the filters, the command bytes a step
// carries and a row's direction.
constexpr int CopyTextRole = Qt::UserRole;
// All four roles are stored on TimeColumn, whichever column the value is about, so they have to be
// read back from that column too.
constexpr int FailedRole = Qt::UserRole + 1;
constexpr int CommandsRole = Qt::UserRole + 2;
constexpr int DirectionRole = Qt::UserRole + 3;
// A filter box's item for "any".
constexpr int anyItem = -1;

const QColor badColour(0xB0, 0x00, 0x00);

QFont monospace()
{
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(12);
    return mono;
}

// The command a step is named for: its title ends with the byte in
// brackets ("Состояние ФР (3F)"), whether or not the frame went out.
std::optional<int> titleCommand(const QString &title)
{
    // Exactly two upper-case hex digits in brackets at the end count: "(3F)" matches, "(3f)" and
    // "(3F) повтор" do not.
    static const QRegularExpression named(QStringLiteral("\\(([0-9A-F]{2})\\)$"));
    const QRegularExpressionMatch match = named.match(title);
    if (!match.hasMatch())
        return std::nullopt;
    // For "(3F)" the captured "3F" is read in base 16 and gives 63, the same number rowCommand()
    // gives for a frame with that byte.
    return match.captured(1).toInt(nullptr, 16);
}

// The command byte of a request frame the host sent or meant to send.
std::optional<int> rowCommand(const trace_reading::FrameRow &row)
{
    // The shape is tested before the byte is indexed, so a truncated or foreign frame gives no
    // command instead of a read past its end.
    if (row.direction != trace_reading::FrameRow::Direction::Out || !devlink::hasRequestShape(row.bytes))
        return std::nullopt;
    // The cast keeps the value in 0 to 255. Where char is signed, a byte FF would otherwise become
    // -1, which is anyItem, and never equal the 255 read from a title.
    return quint8(row.bytes[devlink::RequestFrame::commandAt]);
}

// Rows recorded outside a named step still get a heading, so that they have a parent in the tree.
QString stepHeading(const trace_reading::FrameStep &step)
{
    return trace_reading::stepTime(step.wallMs) + QLatin1String("  ") +
           (step.title.isEmpty() ? QStringLiteral("(вне шага)") : step.title);
}

}  // namespace

// Builds the widgets and leaves the window on the byte view with the filters disabled. The trace
// is held by reference and must outlive the window. Nothing is read from it here: the timer gets
// its interval but starts in showEvent().
TraceWindow::TraceWindow(trace::Trace &trace, QWidget *parent)
    : QDialog(parent),
      trace_(trace),
      view_(new QPlainTextEdit(this)),
      frames_(new QTreeWidget(this)),
      views_(new QStackedWidget(this)),
      byteSwitch_(new QRadioButton(QStringLiteral("&Байты"), this)),
      frameSwitch_(new QRadioButton(QStringLiteral("&Кадры"), this)),
      failedOnly_(new QCheckBox(QStringLiteral("Только &неудачные шаги"), this)),
      search_(new QLineEdit(this)),
      commands_(new QComboBox(this)),
      directions_(new QComboBox(this)),
      filters_(new QWidget(this)),
      logFile_(new QLabel(this))
{
    setObjectName(QStringLiteral("TraceWindow"));
    setWindowTitle(QStringLiteral("Журнал обмена"));
    resize(760, 480);

    view_->setObjectName(QStringLiteral("TraceView"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFont(monospace());
    // The view keeps no more than the trace does.
    view_->setMaximumBlockCount(trace.capacity());

    frames_->setObjectName(QStringLiteral("FrameView"));
    frames_->setFont(monospace());
    frames_->setColumnCount(ColumnCount);
    frames_->setHeaderLabels({QStringLiteral("Время"), QStringLiteral("От начала шага"),
                              QStringLiteral("Куда"), QStringLiteral("Байты"), QStringLiteral("Что это")});
    frames_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    frames_->setUniformRowHeights(true);
    frames_->setAllColumnsShowFocus(true);
    frames_->header()->setStretchLastSection(true);
    frames_->setColumnWidth(TimeColumn, 150);
    frames_->setColumnWidth(SinceColumn, 110);
    frames_->setColumnWidth(DirectionColumn, 50);
    frames_->setColumnWidth(BytesColumn, 200);
    auto *copy = new QAction(QStringLiteral("Копировать"), frames_);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the tree itself has the focus, so Ctrl+C in the byte view or
    // the search field keeps its usual meaning there.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TraceWindow::copySelectedFrames);
    frames_->addAction(copy);
    auto *copyAll = new QAction(QStringLiteral("Копировать всё"), frames_);
    connect(copyAll, &QAction::triggered, this, &TraceWindow::copyVisible);
    frames_->addAction(copyAll);
    frames_->setContextMenuPolicy(Qt::ActionsContextMenu);

    // The first page added is the one shown, so view_ goes first to agree with byteSwitch_, which
    // is checked below before any handler is connected.
    views_->addWidget(view_);
    views_->addWidget(frames_);

    byteSwitch_->setObjectName(QStringLiteral("ByteViewSwitch"));
    frameSwitch_->setObjectName(QStringLiteral("FrameViewSwitch"));
    failedOnly_->setObjectName(QStringLiteral("FailedStepsOnly"));
    auto *switches = new QButtonGroup(this);
    switches->addButton(byteSwitch_);
    switches->addButton(frameSwitch_);
    byteSwitch_->setChecked(true);

    search_->setObjectName(QStringLiteral("TraceSearch"));
    search_->setClearButtonEnabled(true);
    search_->setPlaceholderText(QStringLiteral("текст шага или строки"));
    search_->setToolTip(QStringLiteral("Шаги, в заголовке или строках которых есть этот текст, "
                                       "без различия строчных и прописных букв"));
    commands_->setObjectName(QStringLiteral("CommandFilter"));
    commands_->addItem(QStringLiteral("Все команды"), anyItem);
    commands_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    commands_->setToolTip(QStringLiteral("Шаги с кадром этой команды"));
    directions_->setObjectName(QStringLiteral("DirectionFilter"));
    directions_->addItem(QStringLiteral("Оба направления"), anyItem);
    using Direction = trace_reading::FrameRow::Direction;
    directions_->addItem(trace_reading::directionText(Direction::Out), int(Direction::Out));
    directions_->setItemData(1, QStringLiteral("Что программа отправила в ФР"), Qt::ToolTipRole);
    directions_->addItem(trace_reading::directionText(Direction::In), int(Direction::In));
    directions_->setItemData(2, QStringLiteral("Что пришло от ФР"), Qt::ToolTipRole);
    auto *searchLabel = new QLabel(QStringLiteral("&Поиск:"), filters_);
    searchLabel->setBuddy(search_);
    auto *commandLabel = new QLabel(QStringLiteral("Ко&манда:"), filters_);
    commandLabel->setBuddy(commands_);
    auto *directionLabel = new QLabel(QStringLiteral("Нап&равление:"), filters_);
    directionLabel->setBuddy(directions_);
    auto *filterRow = new QHBoxLayout(filters_);
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->addWidget(searchLabel);
    filterRow->addWidget(search_, 1);
    filterRow->addSpacing(12);
    filterRow->addWidget(commandLabel);
    filterRow->addWidget(commands_);
    filterRow->addSpacing(12);
    filterRow->addWidget(directionLabel);
    filterRow->addWidget(directions_);
    // The byte view is the recording itself, line for line as "Сохранить…"
    // writes it: a request's bytes, the date lines and a step's outcome
    // only make sense among their neighbours, and the frames they belong to
    // are what the frame view shows. So the filters sift the frame view,
    // and stand disabled in the byte view.
    failedOnly_->setEnabled(false);
    filters_->setEnabled(false);
    // One connection serves both switches: the group is exclusive, so choosing the byte view
    // unchecks frameSwitch_ and arrives here with frames false.
    connect(frameSwitch_, &QRadioButton::toggled, this, [this](bool frames) {
        views_->setCurrentWidget(frames ? static_cast<QWidget *>(frames_) : view_);
        failedOnly_->setEnabled(frames);
        filters_->setEnabled(frames);
    });
    connect(failedOnly_, &QCheckBox::toggled, this, &TraceWindow::applyFilter);
    connect(search_, &QLineEdit::textChanged, this, &TraceWindow::applyFilter);
    // listCommands() runs first because a command no step carries any more stays listed only while
    // it is chosen. Once another is picked, the stale entry can go.
    connect(commands_, &QComboBox::currentIndexChanged, this, [this] {
        listCommands();
        applyFilter();
    });
    connect(directions_, &QComboBox::currentIndexChanged, this, &TraceWindow::applyFilter);
    // The action belongs to the window, so the shortcut works wherever the focus is inside it. In
    // the byte view filters_ is disabled and the shortcut does nothing.
    auto *find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        if (filters_->isEnabled()) {
            search_->setFocus();
            search_->selectAll();
        }
    });
    addAction(find);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Вид:"), this));
    top->addWidget(byteSwitch_);
    top->addWidget(frameSwitch_);
    top->addSpacing(24);
    top->addWidget(failedOnly_);
    top->addStretch();

    // None of these is a default button: Enter in this window must never
    // clear the log or do anything else behind the reader's back.
    auto *clear = new QPushButton(QStringLiteral("Очистить"), this);
    clear->setObjectName(QStringLiteral("TraceClear"));
    auto *save = new QPushButton(QStringLiteral("Сохранить…"), this);
    save->setObjectName(QStringLiteral("TraceSave"));
    auto *copyAllButton = new QPushButton(QStringLiteral("Копировать &всё"), this);
    copyAllButton->setObjectName(QStringLiteral("TraceCopyAll"));
    copyAllButton->setToolTip(QStringLiteral("Всё, что показано: в виде «Кадры» — шаги и строки, "
                                             "оставленные отбором"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    for (QPushButton *b : {clear, save, copyAllButton, close}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(clear, &QPushButton::clicked, this, &TraceWindow::clearTrace);
    connect(save, &QPushButton::clicked, this, &TraceWindow::save);
    connect(copyAllButton, &QPushButton::clicked, this, &TraceWindow::copyVisible);
    // Closing only hides the dialog, as no delete-on-close is set here: its contents and filters
    // are still there when it is shown again.
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    logFile_->setObjectName(QStringLiteral("TraceFileLabel"));
    // As plain text, a path that contains markup characters is shown literally.
    logFile_->setTextFormat(Qt::PlainText);
    logFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    logFile_->setWordWrap(true);
    logFile_->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(clear);
    buttons->addWidget(save);
    buttons->addWidget(copyAllButton);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(filters_);
    layout->addWidget(views_);
    layout->addWidget(logFile_);
    layout->addLayout(buttons);

    timer_.setInterval(refreshMs);
    connect(&timer_, &QTimer::timeout, this, &TraceWindow::refresh);
}

// An empty path means the log shown here is not being written to a file, and the label gives up
// its room in the layout.
void TraceWindow::setLogFile(const QString &path)
{
    logFile_->setText(path.isEmpty() ? QString()
                                     : QStringLiteral("Журнал пишется в файл: %1")
                                           .arg(port::shownName(QDir::toNativeSeparators(path))));
    logFile_->setVisible(!path.isEmpty());
}

// Catches up at once with what was recorded while the window was hidden, as far as the trace still
// holds it, instead of leaving stale contents until the first tick.
void TraceWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    refresh();
    timer_.start();
}

// A hidden window does no polling. shown_ keeps its value, so the next showing continues from
// where this one stopped.
void TraceWindow::hideEvent(QHideEvent *event)
{
    timer_.stop();
    QDialog::hideEvent(event);
}

// Moves events newer than shown_ from the trace into both views. Each event is given to reader_
// once, and the text and the frames are then taken from it separately. Each view follows the end
// only if it was scrolled there beforehand, so someone reading older entries is not pulled away.
void TraceWindow::refresh()
{
    const QVector<trace::TraceEvent> events = trace_.since(shown_);
    if (events.isEmpty())
        return;
    for (const trace::TraceEvent &e : events)
        reader_.add(e);
    const QStringList lines = text_.lines(reader_.takeEvents());
    // Moves past everything handed to the reader, even when no line came out yet: the reader holds
    // the unfinished part itself, and asking for those events again would add them twice.
    shown_ = events.last().sequence;

    // A request's bytes wait for its end to be read: nothing new may be
    // ready yet.
    if (!lines.isEmpty()) {
        QScrollBar *bar = view_->verticalScrollBar();
        // Must be read before the text is appended, since appending moves the maximum and a view
        // at its end would no longer look so.
        const bool following = bar->value() == bar->maximum();
        view_->appendPlainText(lines.join(QLatin1Char('\n')));
        if (following)
            bar->setValue(bar->maximum());
    }

    QScrollBar *frameBar = frames_->verticalScrollBar();
    const bool followingFrames = frameBar->value() == frameBar->maximum();
    addFrames(reader_.take());
    if (followingFrames)
        frames_->scrollToBottom();
}

// Turns the reader's parts into tree items. For each part the commands and the failure flag are
// stored before filterStep() runs, because the filter decides from them. Old steps are dropped
// after all parts are in.
void TraceWindow::addFrames(const QVector<trace_reading::FrameReader::Part> &parts)
{
    for (const trace_reading::FrameReader::Part &part : parts) {
        QTreeWidgetItem *step = nullptr;
        QList<int> commands;
        // A continuing part adds its rows to the last step. After clearTrace() there may be no
        // step left to continue, and then the part gets a heading of its own.
        if (part.continues && frames_->topLevelItemCount() > 0) {
            step = frames_->topLevelItem(frames_->topLevelItemCount() - 1);
        } else {
            step = new QTreeWidgetItem(frames_);
            step->setText(TimeColumn, stepHeading(part.step));
            step->setFirstColumnSpanned(true);
            QFont bold = frames_->font();
            bold.setBold(true);
            step->setFont(TimeColumn, bold);
            step->setData(TimeColumn, CopyTextRole, trace_reading::frameStepText(part.step));
            step->setData(TimeColumn, FailedRole, false);
            step->setExpanded(true);
            if (const std::optional<int> named = titleCommand(part.step.title))
                commands << *named;
        }
        QList<QTreeWidgetItem *> children;
        children.reserve(part.step.rows.size());
        // Starting from the stored flag makes failure stick: later good rows of the same step do
        // not take the mark away.
        bool failed = step->data(TimeColumn, FailedRole).toBool();
        for (const trace_reading::FrameRow &row : part.step.rows) {
            auto *item = new QTreeWidgetItem;
            item->setText(TimeColumn, trace_reading::rowTime(row.wallMs));
            item->setText(SinceColumn, trace_reading::rowSinceStep(row.sinceGroupUs));
            item->setText(DirectionColumn, trace_reading::directionText(row.direction));
            item->setText(BytesColumn, QString::fromLatin1(row.bytes.toHex(' ').toUpper()));
            item->setText(MeaningColumn, row.meaning);
            item->setToolTip(BytesColumn, item->text(BytesColumn));
            item->setToolTip(MeaningColumn, row.meaning);
            item->setData(TimeColumn, CopyTextRole, trace_reading::frameRowText(row));
            item->setData(TimeColumn, DirectionRole, int(row.direction));
            if (row.bad) {
                for (int c = 0; c < ColumnCount; ++c)
                    item->setForeground(c, badColour);
                failed = true;
            }
            if (const std::optional<int> sent = rowCommand(row))
                commands << *sent;
            children << item;
        }
        step->addChildren(children);
        frameRows_ += int(children.size());
        noteCommands(step, commands);
        if (failed != step->data(TimeColumn, FailedRole).toBool() || !part.continues) {
            step->setData(TimeColumn, FailedRole, failed);
            markStep(step);
        }
        // Steps and rows that come while the window is open are sifted too.
        filterStep(step);
    }
    // Keep no more rows than the trace keeps events: the oldest steps go.
    bool forgot = false;
    // Whole steps go, oldest first. With a capacity of 1000 and steps of 400, 500 and 300 rows,
    // the sum 1200 is too many; dropping the first leaves 800. The last step stays even if it
    // alone exceeds the limit, since later parts may continue it.
    while (frameRows_ > trace_.capacity() && frames_->topLevelItemCount() > 1) {
        QTreeWidgetItem *oldest = frames_->takeTopLevelItem(0);
        frameRows_ -= oldest->childCount();
        // Must come before the delete, as the commands to uncount are stored in the item.
        // takeTopLevelItem() has handed the item over, so it is deleted here.
        forgetCommands(oldest);
        forgot = true;
        delete oldest;
    }
    if (forgot)
        listCommands();
}

// Shows the stored failure flag in the heading and in the copy text. The endings are tested first,
// so a repeated call does not add the mark twice. The mark in the copy text can also be found by
// the search, which reads that text.
void TraceWindow::markStep(QTreeWidgetItem *step)
{
    const bool failed = step->data(TimeColumn, FailedRole).toBool();
    QString heading = step->text(TimeColumn);
    const QString mark = QStringLiteral("  — неудача");
    if (failed && !heading.endsWith(mark))
        heading += mark;
    step->setText(TimeColumn, heading);
    step->setForeground(TimeColumn, failed ? QBrush(badColour) : QBrush());
    QString copy = step->data(TimeColumn, CopyTextRole).toString();
    const QString copyMark = QStringLiteral("  [неудача]");
    if (failed && !copy.endsWith(copyMark))
        step->setData(TimeColumn, CopyTextRole, copy + copyMark);
}

// commandSteps_ counts steps per command, not frames. A step titled "(3F)" that also sends a 3F
// frame passes the byte twice, but the second is found in carried and skipped, so the count rises
// by one. forgetCommands() relies on this, taking one off per command when the step goes.
void TraceWindow::noteCommands(QTreeWidgetItem *step, const QList<int> &commands)
{
    QVariantList carried = step->data(TimeColumn, CommandsRole).toList();
    bool added = false;
    for (const int command : commands) {
        if (carried.contains(command))
            continue;
        carried << command;
        // Only a count that rises from zero brings a command the list does not have yet.
        if (commandSteps_[command]++ == 0)
            added = true;
    }
    if (!commands.isEmpty())
        step->setData(TimeColumn, CommandsRole, carried);
    if (added)
        listCommands();
}

// The reverse of noteCommands() for a step that is leaving the tree. It does not rebuild the combo
// box: the caller does that once after all the old steps are gone.
void TraceWindow::forgetCommands(const QTreeWidgetItem *step)
{
    for (const QVariant &command : step->data(TimeColumn, CommandsRole).toList()) {
        const auto at = commandSteps_.find(command.toInt());
        if (at != commandSteps_.end() && --*at == 0)
            commandSteps_.erase(at);
    }
}

void TraceWindow::listCommands()
{
    const int chosen = commands_->currentData().toInt();
    QList<int> listed = commandSteps_.keys();
    // The chosen command stays in the list even when its last step is gone; otherwise the filter
    // would switch by itself while the reader is using it. Sorting puts it back in its place by
    // value.
    if (chosen != anyItem && !commandSteps_.contains(chosen)) {
        listed << chosen;
        std::sort(listed.begin(), listed.end());
    }
    QList<int> shown;
    for (int i = 1; i < commands_->count(); ++i)
        shown << commands_->itemData(i).toInt();
    // An unchanged list is left alone, so that an ordinary refresh does not rebuild the box,
    // perhaps while it is open.
    if (shown == listed)
        return;
    // The items change under the chosen one, which stays chosen.
    const QSignalBlocker quiet(commands_);
    // Item 0, "any", is never removed. If it was the chosen one it simply stays current; another
    // choice is selected again by its value below. The blocked signals keep these passing index
    // changes from running the filter.
    while (commands_->count() > 1)
        commands_->removeItem(1);
    for (const int command : std::as_const(listed)) {
        commands_->addItem(devlink::hexByte(quint8(command)), command);
        if (command == chosen)
            commands_->setCurrentIndex(commands_->count() - 1);
    }
}

// The failure and command filters judge the step as a whole, while direction and text sift its
// rows. With command 3F and direction In chosen, a step carrying 3F shows its incoming rows,
// though the command byte was found in an outgoing frame or the title.
void TraceWindow::filterStep(QTreeWidgetItem *step)
{
    const QString text = search_->text();
    const int command = commands_->currentData().toInt();
    const int direction = directions_->currentData().toInt();
    const bool failed = step->data(TimeColumn, FailedRole).toBool();
    const bool stepShown = (!failedOnly_->isChecked() || failed) &&
                           (command == anyItem || step->data(TimeColumn, CommandsRole).toList().contains(command));
    // A heading that holds the text brings its rows (of the direction
    // asked); otherwise only the rows that hold it show, under it.
    const auto holds = [&text](const QTreeWidgetItem *item) {
        return text.isEmpty() || item->data(TimeColumn, CopyTextRole).toString().contains(text, Qt::CaseInsensitive);
    };
    const bool headingHolds = holds(step);
    bool anyRow = false;
    for (int r = 0; r < step->childCount(); ++r) {
        QTreeWidgetItem *row = step->child(r);
        const bool shown = stepShown &&
                           (direction == anyItem || row->data(TimeColumn, DirectionRole).toInt() == direction) &&
                           (headingHolds || holds(row));
        // Equal values mean the row's state is the opposite of what is wanted; a row already right
        // is not touched, which spares the tree needless layout work.
        if (row->isHidden() == shown)
            row->setHidden(!shown);
        anyRow = anyRow || shown;
    }
    // A step without a row to show is shown only for its heading, and only
    // while no direction is asked for: it has none.
    const bool shown = stepShown && (anyRow || (headingHolds && direction == anyItem));
    if (step->isHidden() == shown)
        step->setHidden(!shown);
}

void TraceWindow::applyFilter()
{
    for (int i = 0; i < frames_->topLevelItemCount(); ++i)
        filterStep(frames_->topLevelItem(i));
}

// Joins the stored copy texts in tree order, leaving out whatever the filters hide, even if it is
// still selected. A selected heading brings all its visible rows; a selected row alone brings its
// heading, so that it is not copied without its step. The result ends with a line break, or is
// empty when nothing qualifies.
QString TraceWindow::framesText(bool selectedOnly) const
{
    QStringList lines;
    for (int i = 0; i < frames_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *step = frames_->topLevelItem(i);
        if (step->isHidden())
            continue;
        const bool whole = !selectedOnly || step->isSelected();
        QStringList rows;
        for (int r = 0; r < step->childCount(); ++r) {
            const QTreeWidgetItem *row = step->child(r);
            if (!row->isHidden() && (whole || row->isSelected()))
                rows << row->data(TimeColumn, CopyTextRole).toString();
        }
        if (!whole && rows.isEmpty())
            continue;
        lines << step->data(TimeColumn, CopyTextRole).toString();
        lines += rows;
    }
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString TraceWindow::selectedFramesText() const
{
    return framesText(true);
}

QString TraceWindow::visibleFramesText() const
{
    return framesText(false);
}

// Copies what the current view shows; for the byte view that is the whole text, whatever is
// selected. With nothing to copy, the clipboard keeps its former contents.
void TraceWindow::copyVisible()
{
    const QString text = views_->currentWidget() == frames_
                             ? visibleFramesText()
                             : (view_->document()->isEmpty() ? QString() : view_->toPlainText() + QLatin1Char('\n'));
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TraceWindow::copySelectedFrames()
{
    const QString text = selectedFramesText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// Empties the recording itself, not just the views. shown_ is left as it is, and the filters stay
// set, a chosen command included.
void TraceWindow::clearTrace()
{
    trace_.clear();
    view_->clear();
    frames_->clear();
    // The reader and the text builder carry state between refreshes; left uncleared, it could
    // bring pieces from before the clearing into the emptied views.
    reader_.clear();
    text_.clear();
    // The tree's own clear() deletes its items without passing through forgetCommands(), so both
    // counts are reset by hand. Otherwise new steps would be dropped too early and absent commands
    // would stay listed.
    frameRows_ = 0;
    commandSteps_.clear();
    listCommands();
}

// Writes everything the trace holds at this moment, regardless of view and filters, including
// events not yet shown. It formats them anew, so text_ is not disturbed. On failure it returns
// false and fills error if one was given.
bool TraceWindow::saveTo(const QString &path, QString *error) const
{
    const QStringList lines = trace_reading::TraceText::of(trace_.since(0));
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    // A failed save leaves the file that was there as it was: a log kept
    // for the support desk must not be lost to a full disk.
    const print::Replacement replaced = print::replaceFileWithOutcome(path, bytes);
    if (replaced.ok)
        return true;
    // Both values go into one arg() call, so a "%2" inside the path is not taken for a place to
    // fill.
    if (error)
        *error = QStringLiteral("Не удалось записать журнал в %1: %2.").arg(path, print::failureWords(replaced));
    return false;
}

void TraceWindow::save()
{
    // Qt's own dialog, as the window's other file dialogs: it asks before
    // it replaces a file.
    QFileDialog dialog(this, QStringLiteral("Сохранить журнал обмена"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Текстовый (*.txt)"));
    showFileColumnsInRussian(dialog);
    dialog.selectFile(QStringLiteral("журнал-обмена.txt"));
    // Cancelling leaves without a message; an error box appears only when the writing itself
    // failed.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    QString error;
    if (!saveTo(path, &error))
        QMessageBox::critical(this, windowTitle(), error);
}

}  // namespace app
