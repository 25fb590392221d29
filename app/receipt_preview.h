#pragma once
// The receipt sample drawn as the device will put it on paper, from the
// receipt memo alone: nothing is read from or sent to the device.

#include "print/receipt_layout.h"

#include <QPointer>
#include <QWidget>

class QPlainTextEdit;

namespace app {

class ReceiptPreview : public QWidget {
    Q_OBJECT

public:
    // Follows the memo as it is edited: the paper shows the lines the print
    // run sends for its text (print/paper_lines.h).
    explicit ReceiptPreview(QPlainTextEdit *memo, QWidget *parent = nullptr);

    // What the paper shows now. Not named layout(): QWidget has that.
    QVector<print::PaperLine> paperLayout() const { return paper_; }
    // The paper as text, a line of text a paper line, the sign as "[ФП]".
    QString paperText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // Takes the memo's lines again.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Metrics {
        int cell;     // width of one character cell
        int line;     // height of one paper line
        int ascent;   // baseline within a line
        int margin;   // desk around the paper
        int tag;      // column left of the paper for the fiscal-sign tag
        int padding;  // paper's own blank edge, left and right
        int tear;     // depth of the torn bottom edge
    };
    Metrics metrics() const;
    QRect paperRect() const;
    void drawCell(QPainter &painter, const print::PaperCell &cell, qreal x, qreal y,
                  const Metrics &m) const;

    QPointer<QPlainTextEdit> memo_;
    QVector<print::PaperLine> paper_;
};

}  // namespace app
