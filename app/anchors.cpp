#include "app/anchors.h"

#include <algorithm>

namespace app {

void Anchors::add(QWidget *control, unsigned follow)
{
    anchored_.push_back({control, control->geometry(), follow});
}

void Anchors::grow(QSize by)
{
    const int dx = std::max(0, by.width());
    const int dy = std::max(0, by.height());
    for (const Anchored &a : anchored_) {
        if (!a.control)
            continue;
        QRect place = a.designed;
        if (a.follow & MovesRight)
            place.translate(dx, 0);
        if (a.follow & MovesDown)
            place.translate(0, dy);
        if (a.follow & Widens)
            place.setWidth(place.width() + dx);
        if (a.follow & Lengthens)
            place.setHeight(place.height() + dy);
        a.control->setGeometry(place);
    }
}

}  // namespace app
