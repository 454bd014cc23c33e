target_sources(tarnwick_core PRIVATE
    lob/convertstatus.cpp lob/convertstatus.h
    lob/folderscanner.cpp lob/folderscanner.h
    lob/iterativeconverter.cpp lob/iterativeconverter.h
    lob/lobcelltext.cpp lob/lobcelltext.h
    lob/outputer.cpp lob/outputer.h
    lob/progressconvertoutputer.cpp lob/progressconvertoutputer.h
    lob/progressmonitor.cpp lob/progressmonitor.h
)
