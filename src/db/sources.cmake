target_sources(tarnwick_core PRIVATE
    db/ciphercodec.cpp db/ciphercodec.h
    db/cipherconnection.cpp db/cipherconnection.h
    db/cipherkey.cpp db/cipherkey.h
    db/ciphervfs.cpp db/ciphervfs.h
    db/dataset.cpp db/dataset.h
    db/rowkeylist.cpp db/rowkeylist.h
    db/datasetmodel.cpp db/datasetmodel.h
    db/datasource.h
    db/dbconnection.cpp db/dbconnection.h
    db/dbdictionary.cpp db/dbdictionary.h
    db/dbhelper.cpp db/dbhelper.h
    db/dblogon.cpp db/dblogon.h
    db/dblogonform.cpp db/dblogonform.h
    db/dblogonoption.cpp db/dblogonoption.h
    db/dbmetadata.cpp db/dbmetadata.h
    db/dbobjectfactory.cpp db/dbobjectfactory.h
    db/dbquery.cpp db/dbquery.h
    db/dbscript.cpp db/dbscript.h
    db/fieldtypes.cpp db/fieldtypes.h
    db/logonoption.cpp db/logonoption.h
    db/sqlexecutor.cpp db/sqlexecutor.h
    db/sqliteconnect.cpp db/sqliteconnect.h
    db/sqlitedblogonoption.cpp db/sqlitedblogonoption.h
    db/sshconnection.cpp db/sshconnection.h
    db/bytesource.cpp db/bytesource.h
    db/lobwrite.cpp db/lobwrite.h
    db/tablecreator.cpp db/tablecreator.h
    db/tableinfo.cpp db/tableinfo.h
)

# The SSH tunnel; Debian's libssh ships a pkg-config file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
target_link_libraries(tarnwick_core PUBLIC PkgConfig::LIBSSH)
