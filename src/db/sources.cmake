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
    db/readaheadvfs.cpp db/readaheadvfs.h
    db/vfsshim.cpp db/vfsshim.h
    db/logonoption.cpp db/logonoption.h
    db/sqlexecutor.cpp db/sqlexecutor.h
    db/sqliteconnect.cpp db/sqliteconnect.h
    db/sqlitedblogonoption.cpp db/sqlitedblogonoption.h
    db/sshconnection.cpp db/sshconnection.h
    db/bytesource.cpp db/bytesource.h
    db/cryptolibs.cpp db/cryptolibs.h
    db/lobwrite.cpp db/lobwrite.h
    db/tablecreator.cpp db/tablecreator.h
    db/tableinfo.cpp db/tableinfo.h
)

# OpenSSL (encrypted databases, stored passwords) and libssh (the SSH tunnel;
# Debian's ships a pkg-config file) are opened by their sonames when a run first
# needs them (db/cryptolibs.h): the core takes their headers, not the libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSSH REQUIRED libssh)
target_include_directories(tarnwick_core PRIVATE ${OPENSSL_INCLUDE_DIR} ${LIBSSH_INCLUDE_DIRS})
function(tarnwick_soname library variable)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump ERROR_QUIET)
    if(NOT dump MATCHES "SONAME +([^\n ]+)")
        message(FATAL_ERROR "${library} names no soname")
    endif()
    set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
find_library(TARNWICK_LIBSSH_LIBRARY NAMES ssh HINTS ${LIBSSH_LIBRARY_DIRS} REQUIRED)
tarnwick_soname(${OPENSSL_CRYPTO_LIBRARY} libcrypto)
tarnwick_soname(${TARNWICK_LIBSSH_LIBRARY} libssh)
# The packaging names the packages that hold them.
set(TARNWICK_LIBCRYPTO_SONAME ${libcrypto} CACHE INTERNAL "")
set(TARNWICK_LIBSSH_SONAME ${libssh} CACHE INTERNAL "")
set_source_files_properties(db/cryptolibs.cpp PROPERTIES COMPILE_DEFINITIONS
    "TARNWICK_LIBCRYPTO_SONAME=\"${TARNWICK_LIBCRYPTO_SONAME}\";TARNWICK_LIBSSH_SONAME=\"${TARNWICK_LIBSSH_SONAME}\"")
