/*
 * Keeps the list as a QSettings array, one index per registrar, with its fields as text under the
 * four keys below. Reading trims and filters the entries, using the name lookup to spot
 * duplicates. Writing stores the list as given, unfiltered, and leaves sync() and the status check
 * to the caller.
 */
#include "frontend/named_registrars.h"

#include <QSettings>

namespace frontend {

namespace {

const QString nameKey = QStringLiteral("name");
const QString portKey = QStringLiteral("port");
const QString speedKey = QStringLiteral("speed");
const QString passwordKey = QStringLiteral("password");

}  // namespace

QList<NamedRegistrar> namedRegistrars(QSettings &settings)
{
    QList<NamedRegistrar> registrars;
    const int size = settings.beginReadArray(registrarsSection);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        NamedRegistrar r{settings.value(nameKey).toString().trimmed(), settings.value(portKey).toString().trimmed(),
                         settings.value(speedKey).toString().trimmed(), settings.value(passwordKey).toString().trimmed()};
        // The lookup sees only the entries kept so far: after "Касса 2", a later "касса 2" is
        // skipped.
        if (r.name.isEmpty() || r.port.isEmpty() || registrarNamed(registrars, r.name))
            continue;
        registrars.append(r);
    }
    settings.endArray();
    return registrars;
}

void putNamedRegistrars(QSettings &settings, const QList<NamedRegistrar> &registrars)
{
    // Without this, a password stored earlier at the same index would survive, since an empty one
    // is not written below.
    settings.remove(registrarsSection);
    if (registrars.isEmpty())
        return;
    settings.beginWriteArray(registrarsSection, int(registrars.size()));
    for (int i = 0; i < registrars.size(); ++i) {
        settings.setArrayIndex(i);
        const NamedRegistrar &r = registrars[i];
        settings.setValue(nameKey, r.name);
        settings.setValue(portKey, r.port);
        settings.setValue(speedKey, r.speed);
        if (!r.password.isEmpty())
            settings.setValue(passwordKey, r.password);
    }
    settings.endArray();
}

std::optional<NamedRegistrar> registrarNamed(const QList<NamedRegistrar> &registrars, const QString &name)
{
    for (const NamedRegistrar &r : registrars)
        if (r.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return r;
    return std::nullopt;
}

}  // namespace frontend
