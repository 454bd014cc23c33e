target_sources(tarnwick_core PRIVATE
    db/dataset.cpp db/dataset.h
    db/dbconnection.cpp db/dbconnection.h
    db/dbmetadata.cpp db/dbmetadata.h
    db/dbquery.cpp db/dbquery.h
    db/dbscript.cpp db/dbscript.h
    db/fieldtypes.cpp db/fieldtypes.h
)
