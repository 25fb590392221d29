/*
 * Draws the memo's text as a strip of paper divided into fixed character cells. Each textChanged
 * of the memo runs refresh, which lays the text out anew, keeps the result in paper_ and derives
 * the accessible description, tooltip and What's This text from it. Painting only reads paper_ and
 * never lays text out itself. sizeHint, paperRect and paintEvent share metrics() and the same
 * count of two blank lines, so a change to the geometry in one has to be made in the others.
 */
#include "app/receipt_preview.h"

#include "app/displayed_lines.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QtMath>

namespace app {

namespace {

// Paper and ink are the paper's own colours, whatever the desktop's theme.
const QColor paperColour(0xFF, 0xFF, 0xFF);
const QColor inkColour(0x20, 0x20, 0x20);
const QColor fiscalBand(0xFF, 0xF0, 0xC0);
const QColor fiscalTag(0x8A, 0x4B, 0x00);

// The sign is two glyphs, each stretched over two cells: 2 * 2 = 4.
constexpr int signCells = 4;

QString description(int paperLines)
{
    return QStringLiteral("Образец чека так, как его напечатает ФР; строк на бумаге: %1.")
        .arg(paperLines);
}

}  // namespace

ReceiptPreview::ReceiptPreview(QPlainTextEdit *memo, QWidget *parent)
    : QWidget(parent), memo_(memo)
{
    setObjectName(QStringLiteral("ReceiptPreview"));
    setAccessibleName(QStringLiteral("Просмотр чека"));
    setAccessibleDescription(description(0));
    // Reachable from the keyboard, so a screen reader comes to it and reads it.
    setFocusPolicy(Qt::StrongFocus);
    // The size hint is the least size, but the widget may grow; paperRect then centres the paper
    // in the spare width.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    QFont face = font();
    face.setFamilies({QStringLiteral("DejaVu Sans Mono")});
    face.setStyleHint(QFont::Monospace);
    // Sized in pixels, not points: the sign and the margin tag take their sizes from pixelSize(),
    // which is -1 for a font set in points.
    face.setPixelSize(15);
    setFont(face);

    // The lines follow the text alone: the memo's width does not wrap them.
    if (memo_)
        connect(memo_, &QPlainTextEdit::textChanged, this, &ReceiptPreview::refresh);
    // The first fill: textChanged tells only of later edits.
    refresh();
}

QString ReceiptPreview::paperText() const
{
    QStringList lines;
    lines.reserve(paper_.size());
    for (const print::PaperLine &line : paper_)
        lines << print::paperLineText(line);
    return lines.join(QLatin1Char('\n'));
}

void ReceiptPreview::refresh()
{
    // The QPointer turns null when the memo is destroyed; the paper then keeps its last lines.
    if (!memo_)
        return;
    QVector<print::PaperLine> paper = print::receiptLayout(memoPaperLines(*memo_));
    // Equal paper needs no work, except when it is empty: the first refresh of an empty memo must
    // still go on to set the texts below.
    if (paper == paper_ && !paper_.isEmpty())
        return;

    // Compared before the move overwrites paper_. Only the number of lines can alter the size hint
    // here, as the paper's width is a fixed count of cells.
    const bool lengthChanged = paper.size() != paper_.size();
    paper_ = std::move(paper);
    const QString text = paperText();
    setAccessibleDescription(description(int(paper_.size())) + QLatin1Char('\n') + text);
    // <pre> keeps the columns, and escaping keeps a line such as "<b>" from
    // being taken for markup.
    const QString shown =
        text.isEmpty() ? QString() : QStringLiteral("<pre>%1</pre>").arg(text.toHtmlEscaped());
    setToolTip(shown);
    setWhatsThis(shown);
    if (lengthChanged)
        updateGeometry();
    update();
}

// Works out whole-pixel sizes from the current font, so cells and lines fall on whole pixels. With
// a digit 9.03 pixels wide, the cell is 10, the tag column 38, the padding 20 and the tear 5.
ReceiptPreview::Metrics ReceiptPreview::metrics() const
{
    const QFontMetricsF fm(font());
    Metrics m{};
    m.cell = qCeil(fm.horizontalAdvance(QLatin1Char('0')));
    m.line = qCeil(fm.height()) + 3;
    m.ascent = qRound(fm.ascent()) + 1;
    m.margin = 12;
    m.tag = 3 * m.cell + 8;
    m.padding = 2 * m.cell;
    m.tear = qMax(4, m.cell / 2);
    return m;
}

QSize ReceiptPreview::sizeHint() const
{
    const Metrics m = metrics();
    // Blank paper above and below the text, as the device feeds it.
    const int lines = int(paper_.size()) + 2;
    // The width does not depend on the text. The height does: three paper lines take five line
    // heights, and an empty receipt still takes two.
    return {2 * m.margin + m.tag + 2 * m.padding + print::paperCellsPerLine * m.cell,
            2 * m.margin + lines * m.line + m.tear};
}

QSize ReceiptPreview::minimumSizeHint() const
{
    // Narrower paper would not be this paper: scroll instead.
    return sizeHint();
}

QRect ReceiptPreview::paperRect() const
{
    const Metrics m = metrics();
    const QSize hint = sizeHint();
    // Width beyond the hint is split evenly, so a widget 40 pixels wider moves the paper 20 to the
    // right. A narrower one counts as no spare, which keeps the left margin and tag in view.
    const int spare = qMax(0, width() - hint.width());
    return {m.margin + m.tag + spare / 2, m.margin, 2 * m.padding + print::paperCellsPerLine * m.cell,
            (int(paper_.size()) + 2) * m.line + m.tear};
}

void ReceiptPreview::changeEvent(QEvent *event)
{
    // Only the pixel sizes depend on the font; paper_ holds cells, so it needs no new layout.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

// Draws one cell with its top left corner at (x, y). The painter's font, pen and brush are left
// changed, so a caller sets its own before drawing anything else, as paintEvent does for the tag.
void ReceiptPreview::drawCell(QPainter &painter, const print::PaperCell &cell, qreal x, qreal y,
                              const Metrics &m) const
{
    QFont face = font();
    face.setBold(cell.bold);
    painter.setFont(face);
    painter.setPen(inkColour);

    if (cell.sign) {
        // The device's sign: "ФП" in two double-width glyphs, framed.
        const QRectF frame(x + 1.5, y + 1.5, signCells * m.cell - 3, m.line - 3);
        painter.setPen(QPen(inkColour, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
        face.setBold(true);
        face.setPixelSize(qMax(6, font().pixelSize() * 4 / 5));
        painter.setFont(face);
        painter.save();
        painter.translate(x, y);
        // Doubles widths only, from the origin just moved to (x, y). A rectangle one cell wide
        // thus covers two on paper: the first letter fills cells 0 and 1, the second 2 and 3.
        painter.scale(2, 1);
        painter.drawText(QRectF(0, 0, m.cell, m.line), Qt::AlignCenter, QStringLiteral("Ф"));
        painter.drawText(QRectF(m.cell, 0, m.cell, m.line), Qt::AlignCenter, QStringLiteral("П"));
        painter.restore();
        return;
    }
    // Nothing to draw, but the place is still taken: paintEvent advances the column after every
    // cell.
    if (!cell.ch.isPrint() || cell.ch.isSpace())
        return;
    const QString glyph(cell.ch);
    if (cell.wide) {
        painter.save();
        painter.translate(x, y);
        painter.scale(2, 1);
        // drawText at a point takes the baseline, not the top, hence the ascent.
        painter.drawText(QPointF(0, m.ascent), glyph);
        painter.restore();
    } else {
        painter.drawText(QPointF(x, y + m.ascent), glyph);
    }
}

void ReceiptPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().color(QPalette::Mid));

    const Metrics m = metrics();
    const QRect paper = paperRect();

    // A strip torn off below its last line.
    QPainterPath strip;
    strip.moveTo(paper.topLeft());
    strip.lineTo(paper.right() + 1, paper.top());
    // QRect's right() and bottom() name the last pixel inside, so 1 is added to reach the edge
    // itself.
    const qreal bottom = paper.bottom() + 1;
    const qreal tooth = m.tear;
    bool up = true;
    qreal x = paper.right() + 1;
    strip.lineTo(x, bottom - tooth);
    // Goes from right to left one tooth at a time, alternating between the full depth and one
    // tooth less. The last step is cut at the left edge: 23 pixels with a tooth of 5 stop at 18,
    // 13, 8, 3 and 0.
    while (x > paper.left()) {
        x = qMax<qreal>(paper.left(), x - tooth);
        strip.lineTo(x, up ? bottom : bottom - tooth);
        up = !up;
    }
    strip.closeSubpath();
    // The shadow goes first, two pixels down and right, so the paper covers all but its rim.
    painter.fillPath(strip.translated(2, 2), palette().color(QPalette::Shadow));
    painter.fillPath(strip, paperColour);

    const qreal left = paper.left() + m.padding;
    int previousSource = -1;
    for (qsizetype i = 0; i < paper_.size(); ++i) {
        const print::PaperLine &line = paper_[i];
        // The 1 added leaves the blank line at the top; the other one counted in paperRect falls
        // below the last line.
        const int y = paper.top() + int(i + 1) * m.line;
        if (line.form == print::LineForm::FiscalSign) {
            painter.fillRect(QRect(paper.left(), y, paper.width(), m.line), fiscalBand);
            if (line.sourceLine != previousSource) {
                // Tagged in the margin once, where the memo line starts.
                const QRectF tag(paper.left() - m.tag + 2, y + 2, m.tag - 6, m.line - 4);
                painter.setPen(Qt::NoPen);
                painter.setBrush(fiscalTag);
                painter.drawRoundedRect(tag, 3, 3);
                QFont small = font();
                small.setBold(true);
                small.setPixelSize(qMax(6, font().pixelSize() * 3 / 4));
                painter.setFont(small);
                painter.setPen(Qt::white);
                painter.drawText(tag, Qt::AlignCenter, QStringLiteral("ФП"));
            }
        }
        previousSource = line.sourceLine;
        // Counts cells across the paper, not entries of line.cells: a wide character or the sign
        // is one entry but spans several cells.
        int column = 0;
        for (const print::PaperCell &cell : line.cells) {
            drawCell(painter, cell, left + column * m.cell, y, m);
            column += print::cellsOf(cell);
        }
    }
}

}  // namespace app
