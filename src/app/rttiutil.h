#pragma once

#include "app/tobject.h"

#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace tarnwick {

// Error raised with a message text; every subsystem reports failures this way.
class TError : public std::runtime_error
{
public:
    explicit TError(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    [[nodiscard]] const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

// An exception that is never shown (a silent abort).
class TAbort : public TError
{
public:
    TAbort() : TError(QStringLiteral("Operation aborted")) {}
};

// Message of any exception, for the boundaries that catch everything.
QString ExceptionMessage(const std::exception &e);

// Registry of classes that the generic framework creates by qualified name
// ("Unit.TClass"). The registry owns nothing it creates.
class TRttiUtil
{
public:
    using ObjectCreator = std::function<TObject *()>;
    using ComponentCreator = std::function<TComponent *(TObject *owner)>;

    static void RegisterClass(const QString &qualifiedName, ObjectCreator creator);
    static void RegisterComponent(const QString &qualifiedName, ComponentCreator creator);
    [[nodiscard]] static bool IsRegistered(const QString &qualifiedName);

    // New object of the named class; the caller owns it. Fails with
    // "Can not find class type: " + name when the name is unknown.
    [[nodiscard]] static TObject *CreateObject(const QString &qualifiedName);
    [[nodiscard]] static TComponent *CreateComponent(const QString &qualifiedName, TObject *owner);

    // Checked cast. On failure the object is released and an error is raised.
    template <typename T>
    static std::unique_ptr<T> Cast(TObject *object, const QString &declaredType, const QString &typeName)
    {
        std::unique_ptr<TObject> holder(object);
        if (auto *result = dynamic_cast<T *>(object)) {
            holder.release();
            return std::unique_ptr<T>(result);
        }
        throw TError(CastErrorText(declaredType, typeName, object));
    }

    [[nodiscard]] static QString CastErrorText(const QString &declaredType, const QString &typeName,
                                               const TObject *object);
};

} // namespace tarnwick
