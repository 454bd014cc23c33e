#include "ui/icons.h"

#include <QHash>

// Outside any namespace, as the resource initialiser must be called.
static void InitIconResources()
{
    Q_INIT_RESOURCE(tarnwick_icons);
}

namespace tarnwick {

QIcon TarnwickIcon(const QString &name)
{
    static const bool initialised = (InitIconResources(), true);
    Q_UNUSED(initialised);
    // One icon per name, so its rendered sizes are cached once.
    static QHash<QString, QIcon> icons;
    auto it = icons.find(name);
    if (it == icons.end())
        it = icons.insert(name, QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg")));
    return *it;
}

} // namespace tarnwick
