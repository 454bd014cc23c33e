/*
 * Maps qualified class names to creator functions and builds objects or components from them on
 * request. Each name holds one entry with an object creator, a component creator or both. Find
 * logs to the global logger and raises when the name is unknown. CreateObject and CreateComponent
 * each prefer their own kind of creator and fall back to the other.
 */
#include "app/rttiutil.h"

#include "app/log.h"

#include <QHash>

namespace tarnwick {

namespace {

struct Entry
{
    TRttiUtil::ObjectCreator object;
    TRttiUtil::ComponentCreator component;
};

QHash<QString, Entry> &Registry()
{
    static QHash<QString, Entry> registry;
    return registry;
}

const Entry &Find(const QString &qualifiedName)
{
    auto it = Registry().constFind(qualifiedName);
    if (it == Registry().constEnd()) {
        const QString text = QStringLiteral("Can not find class type: ") + qualifiedName;
        TLog::Global()->Error(text);
        throw TError(text);
    }
    return it.value();
}

} // namespace

QString ExceptionMessage(const std::exception &e)
{
    // A TError's own QString message is used as is; any other exception's what() is decoded as
    // local 8-bit text.
    if (auto *error = dynamic_cast<const TError *>(&e))
        return error->Message();
    return QString::fromLocal8Bit(e.what());
}

void TRttiUtil::RegisterClass(const QString &qualifiedName, ObjectCreator creator)
{
    // Registering the same name again replaces only this kind of creator and keeps the other.
    Registry()[qualifiedName].object = std::move(creator);
}

void TRttiUtil::RegisterComponent(const QString &qualifiedName, ComponentCreator creator)
{
    Registry()[qualifiedName].component = std::move(creator);
}

bool TRttiUtil::IsRegistered(const QString &qualifiedName)
{
    return Registry().contains(qualifiedName);
}

TObject *TRttiUtil::CreateObject(const QString &qualifiedName)
{
    const Entry &entry = Find(qualifiedName);
    if (entry.object)
        return entry.object();
    // Without an object creator the component creator is called with no owner.
    return entry.component(nullptr);
}

TComponent *TRttiUtil::CreateComponent(const QString &qualifiedName, TObject *owner)
{
    const Entry &entry = Find(qualifiedName);
    if (entry.component)
        return entry.component(owner);
    TObject *object = entry.object();
    // An object creator may still build a component; when it does not, the object is deleted
    // before raising, with a text such as "Cast Error: TObject to TComponent, Real type: " plus
    // its class name.
    if (auto *component = dynamic_cast<TComponent *>(object))
        return component;
    const QString text = CastErrorText(QStringLiteral("TObject"), QStringLiteral("TComponent"), object);
    delete object;
    throw TError(text);
}

QString TRttiUtil::CastErrorText(const QString &declaredType, const QString &typeName, const TObject *object)
{
    return QStringLiteral("Cast Error: ") + declaredType + QStringLiteral(" to ") + typeName +
           QStringLiteral(", Real type: ") + (object ? object->ClassName() : QStringLiteral("nil"));
}

} // namespace tarnwick
