#pragma once
// The registrars the user has named ("Касса 2" on COM3 at 9600), kept in
// the settings in a section of their own, beside the port and speed of
// the one worked with at the last close.

#include <QList>
#include <QString>

#include <optional>

class QSettings;

namespace frontend {

struct NamedRegistrar {
    QString name;
    QString port;
    QString speed;
    // Empty: the default password (the password box's at start).
    QString password;

    bool operator==(const NamedRegistrar &) const = default;
};

// The section they are kept in.
inline const QString registrarsSection = QStringLiteral("Registrars");

// As the settings hold them, in their order; entries without a name or a
// port are skipped, and of two with one name the first stands.
QList<NamedRegistrar> namedRegistrars(QSettings &settings);
// Replaces the whole section with these.
void putNamedRegistrars(QSettings &settings, const QList<NamedRegistrar> &registrars);

// The one of that name (compared without regard to case), if any.
std::optional<NamedRegistrar> registrarNamed(const QList<NamedRegistrar> &registrars, const QString &name);

}  // namespace frontend
