#pragma once
// A status bar panel whose text, when wider than the panel, loses its
// middle rather than its end: "ttyUSB0: нет прав…в группу dialout" keeps
// both the port and what to do. text() and the tooltip stay whole.

#include <QLabel>

namespace app {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The text as the panel shows it at its present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A shortened text with no tooltip of its own shows itself whole there.
    bool event(QEvent *event) override;

private:
    QRect textRect() const;
};

}  // namespace app
