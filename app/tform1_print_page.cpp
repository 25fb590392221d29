// The print page: the receipt sample, printing it, cutting the paper, the preview.

#include "app/tform1.h"

#include "app/designed_widgets.h"
#include "app/displayed_lines.h"
#include "app/paper_memo.h"
#include "app/receipt_preview.h"
#include "app/unprintable_warning.h"
#include "print/default_sample.h"
#include "print/paper_cut.h"
#include "print/print_run.h"
#include "print/unprintable.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace app {

using designed::button;
using designed::face;
using designed::place;

void TForm1::buildPrintPage()
{
    TabSheet11 = new QWidget;
    TabSheet11->setObjectName(QStringLiteral("TabSheet11"));
    PageControl1->addTab(TabSheet11, QStringLiteral("Печать"));
    QWidget *page = TabSheet11;

    Memo2 = place(new PaperMemo(page), "Memo2", 24, 24, 417, 353);
    Memo2->setFont(face({QStringLiteral("DejaVu Sans Mono")}, 13));
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A TAB typed into a receipt line is a TAB in it (columns are lined up
    // with it, and it prints as blanks to the same stop), never a step to
    // "Отрезка", where the next space would cut the paper. Ctrl+Tab still turns the page and Shift+Tab leaves the memo
    // for the page tabs.
    Memo2->setTabChangesFocus(false);
    Memo2->installEventFilter(this);
    Memo2->setPlainText(print::defaultSample());
    Button48 = button(page, "Button48", QStringLiteral("&Печать"), 480, 176, 73, 25);
    Button1 = button(page, "Button1", QStringLiteral("О&трезка"), 480, 224, 75, 25);
    PreviewButton = button(page, "PreviewButton", QStringLiteral("Прос&мотр"), 480, 272, 75, 25);
    PreviewButton->setToolTip(QStringLiteral("Образец чека так, как его напечатает ФР"));
    connect(PreviewButton, &QPushButton::clicked, this, &TForm1::showPreview);

    // The memo's rows are the paper's width whatever its own: grown, it
    // shows more lines, and the buttons stay beside the paper.
    anchors_.add(Memo2, Anchors::Lengthens);

    connect(Button48, &QPushButton::clicked, this, &TForm1::Button48Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    // The designed cycle Button48, Memo2, Button1, begun at the memo, as on
    // the state page.
    setTabOrder(Memo2, Button1);
    setTabOrder(Button1, PreviewButton);
    setTabOrder(PreviewButton, Button48);
}

void TForm1::Button48Click()
{
    printSample(true);
}

void TForm1::printSample(bool warnOfUnprintable)
{
    const QVector<print::MarkedLine> lines = memoPaperLines(*Memo2);
    if (lines.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Нет текста для печати!"));
        return;
    }
    // Said before anything is sent: the operator may mend the text first.
    if (const auto unprintable = print::unprintableLines(lines); warnOfUnprintable && !unprintable.isEmpty()) {
        // Not printed now, the last print's count would pass for this one's.
        switch (askAboutUnprintable(this, unprintable)) {
        case UnprintableAnswer::Print:
            break;
        case UnprintableAnswer::Preview:
            showPanel2({});
            showPreview();
            return;
        case UnprintableAnswer::Cancel:
            showPanel2({});
            return;
        }
    }
    start([lines](devlink::DeviceLink &link) { print::printRun(link, lines); }, true);
    if (operationRunning()) {
        // The lines were counted at the start: the text must not change under the run.
        printing_.insert(current_);
        Memo2->setReadOnly(true);
        setSampleOpeningEnabled(false);
    }
}

void TForm1::Button1Click()
{
    start(print::paperCut, true);
}

QDialog *TForm1::showPreview()
{
    if (!previewWindow_) {
        previewWindow_ = new QDialog(this);
        previewWindow_->setObjectName(QStringLiteral("PreviewWindow"));
        previewWindow_->setWindowTitle(QStringLiteral("Просмотр чека"));
        auto *scroll = new QScrollArea(previewWindow_);
        scroll->setWidget(new ReceiptPreview(Memo2));
        scroll->setWidgetResizable(true);
        // What one does after looking at the paper: print it, or go back
        // to the text.
        auto *buttons = new QDialogButtonBox(previewWindow_);
        PreviewPrintButton = buttons->addButton(QStringLiteral("&Печатать"), QDialogButtonBox::AcceptRole);
        PreviewPrintButton->setObjectName(QStringLiteral("PreviewPrint"));
        // The paper shown is what goes out: no second warning of it.
        PreviewPrintButton->setToolTip(QStringLiteral("Напечатать образец так, как он показан"));
        PreviewPrintButton->setEnabled(Button48->isEnabled());
        QPushButton *close = buttons->addButton(QStringLiteral("&Закрыть"), QDialogButtonBox::RejectRole);
        close->setObjectName(QStringLiteral("PreviewClose"));
        // Enter closes: a receipt prints only when "Печатать" is chosen.
        PreviewPrintButton->setAutoDefault(false);
        close->setDefault(true);
        connect(PreviewPrintButton, &QPushButton::clicked, this, [this] {
            previewWindow_->close();
            printSample(false);
        });
        connect(close, &QPushButton::clicked, previewWindow_, &QDialog::close);
        auto *layout = new QVBoxLayout(previewWindow_);
        layout->setContentsMargins(0, 0, 0, 6);
        layout->addWidget(scroll);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(6, 0, 6, 0);
        row->addWidget(buttons);
        layout->addLayout(row);
        previewWindow_->resize(scroll->widget()->sizeHint().width() + 40, 560);
    }
    previewWindow_->show();
    previewWindow_->raise();
    return previewWindow_;
}

}  // namespace app
