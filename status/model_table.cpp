/*
 * Looks up the caption for a model code, for the state query and the registrar search.
 */
#include "status/model_table.h"

#include <QHash>

namespace status {

// Port threads may call this at once: C++ guards the static's first initialisation, and later
// calls only read.
QString modelCaption(const QString &code)
{
    // All letters Cyrillic, the digits ASCII.
    static const QHash<QString, QString> models = {
        {QStringLiteral("0E"), QStringLiteral("ФЕЛИКС-РФ")},
        {QStringLiteral("0F"), QStringLiteral("ФЕЛИКС-02К")},
        {QStringLiteral("18"), QStringLiteral("ФЕЛИКС-РК Печать чеков")},
        {QStringLiteral("1B"), QStringLiteral("ФЕЛИКС-3СК")},
    };
    return models.value(code);
}

}  // namespace status
