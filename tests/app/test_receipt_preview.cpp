// The receipt preview offscreen: it follows its memo as it is edited and
// rewrapped, grows in a scroll area, paints the forms differently, and
// gives screen readers the paper as text.

#include "app/displayed_lines.h"
#include "app/receipt_preview.h"
#include "print/default_sample.h"

#include <QtTest>

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

using print::LineForm;

namespace {

// A memo like the print page's, on screen so that it wraps.
struct Memo {
    QPlainTextEdit edit;

    explicit Memo(int width = 417)
    {
        QFont face;
        face.setFamilies({QStringLiteral("DejaVu Sans Mono")});
        face.setPixelSize(13);
        edit.setFont(face);
        edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit.resize(width, 353);
        edit.show();
    }
};

QImage rendered(app::ReceiptPreview &preview)
{
    preview.resize(preview.sizeHint());
    QImage image(preview.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    preview.render(&image);
    return image;
}

// Dark pixels: the ink, and the paper's shadow, which is the same for
// papers of the same length.
int darkPixels(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    return dark;
}

// Pixels with a colour to them: ink, paper, desk and shadow are grey.
int colouredPixels(const QImage &image)
{
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            coloured += qAbs(qRed(p) - qBlue(p)) > 40;
        }
    return coloured;
}

QString plainOf(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

}  // namespace

class TestReceiptPreview : public QObject {
    Q_OBJECT

private slots:
    void followsMemoEdits();
    void paperIsTheLinesSentWhateverTheMemoWidth();
    void outlivesItsMemo();
    void growsInAScrollArea();
    void rendersTheDefaultSample();
    void formsPaintDifferently_data();
    void formsPaintDifferently();
    void fiscalLineStandsOut();
    void tellsScreenReaders_data();
    void tellsScreenReaders();
};

void TestReceiptPreview::followsMemoEdits()
{
    Memo memo;
    memo.edit.setPlainText(QStringLiteral("Терминал 1252"));
    app::ReceiptPreview preview(&memo.edit);
    QCOMPARE(preview.paperText(), QStringLiteral("Терминал 1252"));
    const int shortHeight = preview.sizeHint().height();
    const int width = preview.sizeHint().width();

    memo.edit.setPlainText(QStringLiteral("!ИТОГ\n^ККМ С abcd1\n?Ура"));
    QCOMPARE(preview.paperText(), QStringLiteral("ИТОГ\n^ККМ С [ФП]1\nУра"));
    const QVector<print::PaperLine> paper = preview.paperLayout();
    QCOMPARE(paper.size(), 3);
    QCOMPARE(paper[0].form, LineForm::Bold);
    QCOMPARE(paper[1].form, LineForm::FiscalSign);
    QCOMPARE(paper[2].form, LineForm::Double);
    QVERIFY(preview.sizeHint().height() > shortHeight);
    QCOMPARE(preview.sizeHint().width(), width);  // the paper's width is the paper's

    // Typed, not only set.
    memo.edit.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo.edit, QStringLiteral("!"));
    QCOMPARE(preview.paperText(), QStringLiteral("ИТОГ\n^ККМ С [ФП]1\nУра!"));

    memo.edit.clear();
    QVERIFY(preview.paperLayout().isEmpty());
    QCOMPARE(preview.paperText(), QString());
}

void TestReceiptPreview::paperIsTheLinesSentWhateverTheMemoWidth()
{
    Memo memo(800);
    // 48 characters with the mark: two lines sent, the second bold like
    // the first. The first, of 35 characters that are not blanks, 76 cells,
    // the device carries over onto a second paper line. A double line of
    // 28 such characters, 59 cells: one line sent, two on paper.
    const QString words = QStringLiteral("!") + QStringLiteral("слово ").repeated(8).trimmed();
    const QString thanks = QStringLiteral("?") + QStringLiteral("СПАСИБО ").repeated(4).trimmed();
    memo.edit.setPlainText(words + "\n" + thanks);
    app::ReceiptPreview preview(&memo.edit);
    const QVector<print::PaperLine> wide = preview.paperLayout();
    QCOMPARE(app::displayedLines(memo.edit).size(), 3);
    QCOMPARE(wide.size(), 5);
    const QList<int> sources{0, 0, 1, 2, 2};
    const QList<LineForm> forms{LineForm::Bold, LineForm::Bold, LineForm::Bold, LineForm::Double,
                                LineForm::Double};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(wide[i].sourceLine, sources[i]);
        QCOMPARE(wide[i].form, forms[i]);
    }
    QCOMPARE(preview.paperText(), QStringLiteral("слово слово слово слов\nо слово слово слово\nслово\n"
                                                 "СПАСИБО СПАСИБО СПАСИБ\nО СПАСИБО"));

    // The memo's widget width wraps nothing: the paper stays.
    memo.edit.resize(200, 353);
    QCoreApplication::processEvents();
    preview.refresh();
    QCOMPARE(preview.paperLayout(), wide);
}

void TestReceiptPreview::outlivesItsMemo()
{
    auto memo = std::make_unique<Memo>();
    memo->edit.setPlainText(QStringLiteral("a\nb"));
    app::ReceiptPreview preview(&memo->edit);
    memo.reset();
    preview.refresh();
    QCOMPARE(preview.paperText(), QStringLiteral("a\nb"));  // the last it saw
    QVERIFY(!rendered(preview).isNull());
}

void TestReceiptPreview::growsInAScrollArea()
{
    Memo memo;
    memo.edit.setPlainText(QStringLiteral("a"));
    QScrollArea area;
    area.setWidgetResizable(true);
    auto *preview = new app::ReceiptPreview(&memo.edit);
    area.setWidget(preview);
    area.resize(300, 200);
    area.show();
    QCoreApplication::processEvents();
    // Never squeezed below its paper: the scroll area scrolls instead.
    QVERIFY(preview->width() >= preview->sizeHint().width());
    QCOMPARE(area.verticalScrollBar()->maximum(), 0);

    memo.edit.setPlainText(QStringLiteral("line\n").repeated(40));
    QCoreApplication::processEvents();
    QVERIFY(preview->height() >= preview->sizeHint().height());
    QVERIFY(area.verticalScrollBar()->maximum() > 0);
}

void TestReceiptPreview::rendersTheDefaultSample()
{
    Memo memo;
    memo.edit.setPlainText(print::defaultSample());
    app::ReceiptPreview preview(&memo.edit);
    QCOMPARE(preview.paperLayout().size(), 21);

    const QImage image = rendered(preview);
    QCOMPARE(image.size(), preview.sizeHint());
    // White paper with ink on it.
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += image.pixel(x, y) == qRgb(255, 255, 255);
    QVERIFY(white > image.width() * image.height() / 3);
    QVERIFY(darkPixels(image) > 0);
    image.save(QDir::temp().filePath("receipt_preview_default_sample.png"));
}

void TestReceiptPreview::formsPaintDifferently_data()
{
    QTest::addColumn<QString>("lighter");
    QTest::addColumn<QString>("heavier");
    QTest::newRow("double over plain: twice as wide") << "ИТОГ 12" << "?ИТОГ 12";
    QTest::newRow("bold over double: same width, heavier") << "?ИТОГ 12" << "!ИТОГ 12";
    QTest::newRow("bold over plain") << "ИТОГ 12" << "!ИТОГ 12";
}

void TestReceiptPreview::formsPaintDifferently()
{
    QFETCH(QString, lighter);
    QFETCH(QString, heavier);
    Memo memo;
    memo.edit.setPlainText(lighter);
    app::ReceiptPreview preview(&memo.edit);
    const QImage light = rendered(preview);
    memo.edit.setPlainText(heavier);
    const QImage heavy = rendered(preview);

    QCOMPARE(heavy.size(), light.size());
    QVERIFY(heavy != light);
    const int lightInk = darkPixels(light);
    const int heavyInk = darkPixels(heavy);
    QVERIFY2(heavyInk > lightInk * 11 / 10,
             qPrintable(QStringLiteral("%1 dark pixels against %2").arg(heavyInk).arg(lightInk)));
}

void TestReceiptPreview::fiscalLineStandsOut()
{
    Memo memo;
    memo.edit.setPlainText(QStringLiteral("ККМ С abcd 1234567"));
    app::ReceiptPreview preview(&memo.edit);
    QCOMPARE(colouredPixels(rendered(preview)), 0);

    memo.edit.setPlainText(QStringLiteral("^ККМ С abcd 1234567"));
    QVERIFY(colouredPixels(rendered(preview)) > 0);
}

void TestReceiptPreview::tellsScreenReaders_data()
{
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("paper");
    QTest::newRow("marks and sign") << "!ИТОГ\n^ККМ С abcd1" << "ИТОГ\n^ККМ С [ФП]1";
    // Text that looks like markup is still the receipt's text.
    QTest::newRow("markup-like text") << "<b>a</b> & &lt;\nb" << "<b>a</b> & &lt;\nb";
    QTest::newRow("columns kept") << "a    b" << "a    b";
}

void TestReceiptPreview::tellsScreenReaders()
{
    QFETCH(QString, memo);
    QFETCH(QString, paper);
    Memo edit;
    edit.edit.setPlainText(memo);
    app::ReceiptPreview preview(&edit.edit);

    QCOMPARE(preview.accessibleName(), QStringLiteral("Просмотр чека"));
    QCOMPARE(preview.paperText(), paper);
    QVERIFY(preview.accessibleDescription().contains(paper));
    QCOMPARE(plainOf(preview.toolTip()), paper);
    QCOMPARE(plainOf(preview.whatsThis()), paper);
    QVERIFY(preview.focusPolicy() & Qt::TabFocus);
}

QTEST_MAIN(TestReceiptPreview)
#include "test_receipt_preview.moc"
