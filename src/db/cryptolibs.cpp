#include "db/cryptolibs.h"

#include "app/rttiutil.h"

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <utility>

namespace tarnwick {

namespace {

using TSlot = std::pair<const char *, void **>;

// Both the open and its failure are settled once: a library that cannot be
// opened fails every later call with the same message.
template <size_t N>
void OpenLibrary(std::once_flag &once, std::string &failure, const char *soname, const TSlot (&slots)[N])
{
    std::call_once(once, [&] {
        void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            failure = dlerror();
            return;
        }
        // Every symbol is checked before any pointer changes, so a library
        // that lacks one leaves all pointers at their stubs.
        void *found[N];
        for (size_t i = 0; i < N; ++i) {
            found[i] = dlsym(library, slots[i].first);
            if (!found[i]) {
                failure = std::string(soname) + " has no function " + slots[i].first;
                return;
            }
        }
        for (size_t i = 0; i < N; ++i)
            *slots[i].second = found[i];
    });
    if (!failure.empty())
        throw TError(QStringLiteral("The library %1 can not be loaded: %2")
                         .arg(QLatin1String(soname), QString::fromLocal8Bit(failure.c_str())));
}

} // namespace

#define TARNWICK_SLOT(name) TSlot{#name, reinterpret_cast<void **>(&name)},

void OpenCryptoLibrary()
{
    static std::once_flag once;
    static std::string failure;
    static const TSlot slots[] = {TARNWICK_CRYPTO_FUNCTIONS(TARNWICK_SLOT)};
    OpenLibrary(once, failure, TARNWICK_LIBCRYPTO_SONAME, slots);
}

void OpenSshLibrary()
{
    static std::once_flag once;
    static std::string failure;
    static const TSlot slots[] = {TARNWICK_SSH_FUNCTIONS(TARNWICK_SLOT)};
    OpenLibrary(once, failure, TARNWICK_LIBSSH_SONAME, slots);
}

#undef TARNWICK_SLOT

} // namespace tarnwick
