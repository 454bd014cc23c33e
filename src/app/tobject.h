#pragma once

#include <QString>

namespace tarnwick {

// Root of the classes that the class registry creates by name. ClassName()
// gives the name used in error texts ("Real type: ...").
class TObject
{
public:
    virtual ~TObject() = default;
    [[nodiscard]] virtual QString ClassName() const { return QStringLiteral("TObject"); }
};

// Objects created with an owner (windows, in the original library's sense).
class TComponent : public TObject
{
public:
    explicit TComponent(TObject *owner = nullptr) : FOwner(owner) {}
    [[nodiscard]] QString ClassName() const override { return QStringLiteral("TComponent"); }
    [[nodiscard]] TObject *Owner() const { return FOwner; }

private:
    TObject *FOwner;
};

} // namespace tarnwick

// Declares ClassName() for a class of the registry.
#define TARNWICK_CLASS(name) \
    [[nodiscard]] QString ClassName() const override { return QStringLiteral(#name); }
