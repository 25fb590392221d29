#include "frontend/desk_state.h"

#include <QSettings>

#include <algorithm>
#include <optional>

namespace frontend {

namespace {

// Plain numbers, which a person reading the file can make sense of.
const QString xKey = QStringLiteral("x");
const QString yKey = QStringLiteral("y");
const QString widthKey = QStringLiteral("width");
const QString heightKey = QStringLiteral("height");
const QString maximizedKey = QStringLiteral("maximized");
const QString pageKey = QStringLiteral("page");

// The number a key holds, or nothing where it holds none.
std::optional<int> number(const QSettings &settings, const QString &key)
{
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}
const QString folderKey = QStringLiteral("folder");
const QString recentArray = QStringLiteral("recent");
const QString pathKey = QStringLiteral("path");

}  // namespace

DeskState deskState(QSettings &settings)
{
    DeskState desk;
    settings.beginGroup(windowSection);
    const auto x = number(settings, xKey), y = number(settings, yKey);
    const auto width = number(settings, widthKey), height = number(settings, heightKey);
    if (x && y && width && height && *width > 0 && *height > 0)
        desk.geometry = QRect(*x, *y, *width, *height);
    desk.maximized = settings.value(maximizedKey).toBool();
    desk.page = std::max(0, number(settings, pageKey).value_or(0));
    settings.endGroup();

    settings.beginGroup(samplesSection);
    desk.sampleFolder = settings.value(folderKey).toString();
    const int size = settings.beginReadArray(recentArray);
    for (int i = 0; i < size && desk.recentSamples.size() < recentSampleCount; ++i) {
        settings.setArrayIndex(i);
        const QString path = settings.value(pathKey).toString();
        if (!path.isEmpty() && !desk.recentSamples.contains(path))
            desk.recentSamples << path;
    }
    settings.endArray();
    settings.endGroup();
    return desk;
}

void putDeskState(QSettings &settings, const DeskState &desk)
{
    settings.remove(windowSection);
    settings.beginGroup(windowSection);
    if (!desk.geometry.isEmpty()) {
        settings.setValue(xKey, desk.geometry.x());
        settings.setValue(yKey, desk.geometry.y());
        settings.setValue(widthKey, desk.geometry.width());
        settings.setValue(heightKey, desk.geometry.height());
        settings.setValue(maximizedKey, desk.maximized);
    }
    settings.setValue(pageKey, desk.page);
    settings.endGroup();

    settings.remove(samplesSection);
    settings.beginGroup(samplesSection);
    if (!desk.sampleFolder.isEmpty())
        settings.setValue(folderKey, desk.sampleFolder);
    if (!desk.recentSamples.isEmpty()) {
        settings.beginWriteArray(recentArray, int(desk.recentSamples.size()));
        for (int i = 0; i < desk.recentSamples.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(pathKey, desk.recentSamples[i]);
        }
        settings.endArray();
    }
    settings.endGroup();
}

QStringList withRecent(const QStringList &recent, const QString &path)
{
    QStringList list{path};
    for (const QString &other : recent)
        if (other != path && list.size() < recentSampleCount)
            list << other;
    return list;
}

}  // namespace frontend
