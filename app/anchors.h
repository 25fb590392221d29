#pragma once
// The window's controls stand where they were designed, in pixels; when the
// window grows past its designed size, some take the room: a memo grows, a
// button beside it moves along. Each control follows the growth in its own
// way, from its designed place, so that at the designed size every control
// is back exactly there.

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

namespace app {

class Anchors {
public:
    // What a control does with the room the window gains.
    enum Follow : unsigned {
        MovesRight = 1,  // keeps its size, moves with the right edge
        MovesDown = 2,   // keeps its size, moves with the bottom edge
        Widens = 4,      // its right edge follows the window's
        Lengthens = 8,   // its bottom edge follows the window's
        Grows = Widens | Lengthens,
    };

    // Takes the control's geometry now as its designed place.
    void add(QWidget *control, unsigned follow);
    // Puts every control at its designed place, moved and grown by the
    // window's growth past its designed size (none where it is smaller).
    void grow(QSize by);

private:
    struct Anchored {
        QPointer<QWidget> control;
        QRect designed;
        unsigned follow;
    };
    std::vector<Anchored> anchored_;
};

}  // namespace app
