#include "app/trace_window.h"

#include "port/system_names.h"
#include "print/file_replacement.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace app {

namespace {

constexpr int refreshMs = 100;

// The frame view's columns.
enum Column { TimeColumn, SinceColumn, DirectionColumn, BytesColumn, MeaningColumn, ColumnCount };
// What a tree item keeps for copying: the step, or the row, as plain text,
// and whether the step failed.
constexpr int CopyTextRole = Qt::UserRole;
constexpr int FailedRole = Qt::UserRole + 1;

const QColor badColour(0xB0, 0x00, 0x00);

QFont monospace()
{
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(12);
    return mono;
}

// Why a save failed, in the user's words.
QString failureWords(const print::Replacement &replaced)
{
    if (!replaced.refusal.isEmpty())
        return replaced.refusal;
    switch (replaced.error) {
    case QFileDevice::ResourceError: return QStringLiteral("на диске нет места");
    case QFileDevice::OpenError: return QStringLiteral("файл не создаётся");
    case QFileDevice::PermissionsError: return QStringLiteral("нет прав");
    default: return QStringLiteral("ошибка записи");
    }
}

QString stepHeading(const trace_reading::FrameStep &step)
{
    return trace_reading::stepTime(step.wallMs) + QLatin1String("  ") +
           (step.title.isEmpty() ? QStringLiteral("(вне шага)") : step.title);
}

}  // namespace

TraceWindow::TraceWindow(trace::Trace &trace, QWidget *parent)
    : QDialog(parent),
      trace_(trace),
      view_(new QPlainTextEdit(this)),
      frames_(new QTreeWidget(this)),
      views_(new QStackedWidget(this)),
      byteSwitch_(new QRadioButton(QStringLiteral("&Байты"), this)),
      frameSwitch_(new QRadioButton(QStringLiteral("&Кадры"), this)),
      failedOnly_(new QCheckBox(QStringLiteral("Только &неудачные шаги"), this)),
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
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TraceWindow::copySelectedFrames);
    frames_->addAction(copy);
    frames_->setContextMenuPolicy(Qt::ActionsContextMenu);

    views_->addWidget(view_);
    views_->addWidget(frames_);

    byteSwitch_->setObjectName(QStringLiteral("ByteViewSwitch"));
    frameSwitch_->setObjectName(QStringLiteral("FrameViewSwitch"));
    failedOnly_->setObjectName(QStringLiteral("FailedStepsOnly"));
    auto *switches = new QButtonGroup(this);
    switches->addButton(byteSwitch_);
    switches->addButton(frameSwitch_);
    byteSwitch_->setChecked(true);
    failedOnly_->setEnabled(false);
    connect(frameSwitch_, &QRadioButton::toggled, this, [this](bool frames) {
        views_->setCurrentWidget(frames ? static_cast<QWidget *>(frames_) : view_);
        failedOnly_->setEnabled(frames);
    });
    connect(failedOnly_, &QCheckBox::toggled, this, &TraceWindow::applyFilter);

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
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    for (QPushButton *b : {clear, save, close}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(clear, &QPushButton::clicked, this, &TraceWindow::clearTrace);
    connect(save, &QPushButton::clicked, this, &TraceWindow::save);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    logFile_->setObjectName(QStringLiteral("TraceFileLabel"));
    logFile_->setTextFormat(Qt::PlainText);
    logFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    logFile_->setWordWrap(true);
    logFile_->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(clear);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(views_);
    layout->addWidget(logFile_);
    layout->addLayout(buttons);

    timer_.setInterval(refreshMs);
    connect(&timer_, &QTimer::timeout, this, &TraceWindow::refresh);
}

void TraceWindow::setLogFile(const QString &path)
{
    logFile_->setText(path.isEmpty() ? QString()
                                     : QStringLiteral("Журнал пишется в файл: %1")
                                           .arg(port::shownName(QDir::toNativeSeparators(path))));
    logFile_->setVisible(!path.isEmpty());
}

void TraceWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    refresh();
    timer_.start();
}

void TraceWindow::hideEvent(QHideEvent *event)
{
    timer_.stop();
    QDialog::hideEvent(event);
}

void TraceWindow::refresh()
{
    const QVector<trace::TraceEvent> events = trace_.since(shown_);
    if (events.isEmpty())
        return;
    for (const trace::TraceEvent &e : events)
        reader_.add(e);
    const QStringList lines = text_.lines(reader_.takeEvents());
    shown_ = events.last().sequence;

    // A request's bytes wait for its end to be read: nothing new may be
    // ready yet.
    if (!lines.isEmpty()) {
        QScrollBar *bar = view_->verticalScrollBar();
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

void TraceWindow::addFrames(const QVector<trace_reading::FrameReader::Part> &parts)
{
    for (const trace_reading::FrameReader::Part &part : parts) {
        QTreeWidgetItem *step = nullptr;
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
        }
        QList<QTreeWidgetItem *> children;
        children.reserve(part.step.rows.size());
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
            if (row.bad) {
                for (int c = 0; c < ColumnCount; ++c)
                    item->setForeground(c, badColour);
                failed = true;
            }
            children << item;
        }
        step->addChildren(children);
        frameRows_ += int(children.size());
        if (failed != step->data(TimeColumn, FailedRole).toBool() || !part.continues) {
            step->setData(TimeColumn, FailedRole, failed);
            markStep(step);
        }
    }
    // Keep no more rows than the trace keeps events: the oldest steps go.
    while (frameRows_ > trace_.capacity() && frames_->topLevelItemCount() > 1) {
        QTreeWidgetItem *oldest = frames_->takeTopLevelItem(0);
        frameRows_ -= oldest->childCount();
        delete oldest;
    }
}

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
    step->setHidden(failedOnly_->isChecked() && !failed);
}

void TraceWindow::applyFilter()
{
    const bool only = failedOnly_->isChecked();
    for (int i = 0; i < frames_->topLevelItemCount(); ++i) {
        QTreeWidgetItem *step = frames_->topLevelItem(i);
        step->setHidden(only && !step->data(TimeColumn, FailedRole).toBool());
    }
}

QString TraceWindow::selectedFramesText() const
{
    QStringList lines;
    for (int i = 0; i < frames_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *step = frames_->topLevelItem(i);
        if (step->isHidden())
            continue;
        const bool whole = step->isSelected();
        QStringList rows;
        for (int r = 0; r < step->childCount(); ++r)
            if (whole || step->child(r)->isSelected())
                rows << step->child(r)->data(TimeColumn, CopyTextRole).toString();
        if (!whole && rows.isEmpty())
            continue;
        lines << step->data(TimeColumn, CopyTextRole).toString();
        lines += rows;
    }
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TraceWindow::copySelectedFrames()
{
    const QString text = selectedFramesText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TraceWindow::clearTrace()
{
    trace_.clear();
    view_->clear();
    frames_->clear();
    reader_.clear();
    text_.clear();
    frameRows_ = 0;
}

bool TraceWindow::saveTo(const QString &path, QString *error) const
{
    const QStringList lines = trace_reading::TraceText::of(trace_.since(0));
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    // A failed save leaves the file that was there as it was: a log kept
    // for the support desk must not be lost to a full disk.
    const print::Replacement replaced = print::replaceFileWithOutcome(path, bytes);
    if (replaced.ok)
        return true;
    if (error)
        *error = QStringLiteral("Не удалось записать журнал в %1: %2.").arg(path, failureWords(replaced));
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
    dialog.selectFile(QStringLiteral("журнал-обмена.txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    QString error;
    if (!saveTo(path, &error))
        QMessageBox::critical(this, windowTitle(), error);
}

}  // namespace app
