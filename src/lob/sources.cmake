target_sources(tarnwick_core PRIVATE
    lob/convertstatus.cpp lob/convertstatus.h
    lob/fieldtypesinfo.cpp lob/fieldtypesinfo.h
    lob/folderscanner.cpp lob/folderscanner.h
    lob/iterativeconverter.cpp lob/iterativeconverter.h
    lob/lobcelltext.cpp lob/lobcelltext.h
    lob/lobconverter.cpp lob/lobconverter.h
    lob/lobexporter.cpp lob/lobexporter.h
    lob/lobimporter.cpp lob/lobimporter.h
    lob/lobmerger.cpp lob/lobmerger.h
    lob/lobobjectfactory.cpp lob/lobobjectfactory.h
    lob/lobsql.cpp lob/lobsql.h
    lob/outputer.cpp lob/outputer.h
    lob/progressconvertoutputer.cpp lob/progressconvertoutputer.h
    lob/progressmonitor.cpp lob/progressmonitor.h
    lob/targetfiles.cpp lob/targetfiles.h
)
