target_sources(tarnwick_core PRIVATE
    app/app.cpp app/app.h
    app/appsettings.cpp app/appsettings.h
    app/debughelper.cpp app/debughelper.h
    app/inifile.cpp app/inifile.h
    app/installpaths.cpp app/installpaths.h
    app/log.cpp app/log.h
    app/registry.cpp app/registry.h
    app/rttiutil.cpp app/rttiutil.h
    app/sysutil.cpp app/sysutil.h
    app/tarnwick.cpp app/tarnwick.h
    app/tobject.h
)
