#pragma once

#include "print/paper_lines.h"

#include <QPlainTextEdit>

namespace app {

// Characters without a space between them, beyond which the memo wraps
// anywhere (see below).
constexpr int longWord = 1000;

// The receipt memo: its rows are as wide as the paper, print::paperColumns
// characters of its fixed-pitch font, whatever the widget's width, and
// break where the paper's rule breaks a line (print/paper_lines.h), so each
// row is one line printed. What the widget has beyond the row is left
// blank: the paper's right edge. Its tab stops stand every
// print::tabColumns characters, where the paper's rule puts them.
//
// Qt lays a word longer than a row out in time that grows with the square
// of its length (a word of 1,000,000 characters takes minutes). While the
// text holds a word longer than longWord characters, the memo therefore
// wraps anywhere, which breaks such a word at the same places in linear
// time; it goes back to word boundaries when no such word is left. Only
// then may its rows differ from the lines printed.
class PaperMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit PaperMemo(QWidget *parent = nullptr);

    // The width of a row's text, in pixels: the paper's columns.
    qreal rowWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitRowToPaper();
    void fitTabStops();
    void chooseWrap();
};

}  // namespace app
