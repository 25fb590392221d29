// The status bar: the port, the state, why an operation fell short, its progress and stop.

#include "app/tform1.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>

#include <algorithm>

namespace app {

namespace {
constexpr int statusBarHeight = 19;
}

void TForm1::buildStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // The window can be made larger: the grip is where users look for it,
    // and it keeps the stop button off the window's edge.
    StatusBar1->setSizeGripEnabled(true);
    StatusBar1->setFixedHeight(statusBarHeight);

    // A network port's name is wider than the panel: it is shortened with
    // "…", and its tooltip holds it whole.
    StatusPanel0 = new ElidedLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(100);
    StatusPanel0->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // As wide as its text, up to a share of the bar (resizeEvent), so that
    // the reason beside it keeps the rest; an answer's long words lose
    // their middle rather than widen the window.
    auto *panel1 = new ElidedLabel(StatusBar1);
    panel1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    panel1->setMinimumWidth(50);
    StatusPanel1 = panel1;
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    // It takes the room panel 1 leaves: the whole of it as the window
    // grows; a reason too long for it loses its middle, and its tooltip
    // holds it whole.
    StatusPanel2 = new ElidedLabel(StatusBar1);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    for (QLabel *panel : std::initializer_list<QLabel *>{StatusPanel0, StatusPanel1, StatusPanel2})
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1);
    StatusBar1->addWidget(StatusPanel2, 1);
    fitStatusPanels();

    ProgressLabel = new QLabel(StatusBar1);
    ProgressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    StopButton = new QPushButton(QStringLiteral("Стоп"), StatusBar1);
    StopButton->setAutoDefault(true);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setToolTip(QStringLiteral("Остановить операцию (Esc)"));
    StatusBar1->addPermanentWidget(ProgressLabel);
    StatusBar1->addPermanentWidget(StopButton);
    ProgressLabel->hide();
    StopButton->hide();

    connect(StopButton, &QPushButton::clicked, this, [this] { current_->device().requestStop(); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (StopButton->isVisible())
            current_->device().requestStop();
    });
}

void TForm1::fitStatusPanels()
{
    StatusPanel1->setMaximumWidth(std::max(StatusPanel1->minimumWidth(), (width() - StatusPanel0->width()) * 2 / 5));
}

void TForm1::showPortProblem(const QString &text)
{
    portProblem_ = text;
    StatusPanel1->setToolTip(text);
    showPanel0(StatusPanel0->text());
}

void TForm1::showPanel0(const QString &port)
{
    StatusPanel0->setText(port);
    // The name whole, then why the port did not open, when it did not.
    QStringList tip;
    if (!port.isEmpty() && StatusPanel0->shownText() != port)
        tip << port;
    if (!portProblem_.isEmpty())
        tip << portProblem_;
    StatusPanel0->setToolTip(tip.join(QLatin1Char('\n')));
}

void TForm1::showPanel2(const QString &text)
{
    StatusPanel2->setText(text);
    StatusPanel2->setToolTip(text);
}

void TForm1::showProgress(int done, int total)
{
    ProgressLabel->setText(QStringLiteral("%1 из %2").arg(done).arg(total));
    ProgressLabel->show();
}

}  // namespace app
