target_sources(tarnwick_ui PRIVATE
    view/dbviewform.cpp view/dbviewform.h
    view/dbviewformselector.cpp view/dbviewformselector.h
    view/fielddatalink.cpp view/fielddatalink.h
    view/fieldeditform.cpp view/fieldeditform.h
    view/fieldeditor.cpp view/fieldeditor.h
    view/htmldbviewform.cpp view/htmldbviewform.h
    view/imagedbviewform.cpp view/imagedbviewform.h
    view/imageformat.cpp view/imageformat.h
    view/picturedecoder.cpp view/picturedecoder.h
    view/largetextview.cpp view/largetextview.h
    view/memodbviewform.cpp view/memodbviewform.h
    view/pdfdbviewform.cpp view/pdfdbviewform.h
    view/richdbviewform.cpp view/richdbviewform.h
    view/rtfdocument.h view/rtfreader.cpp view/rtfwriter.cpp
    view/textsearchdialog.cpp view/textsearchdialog.h
)
# Qt PDF for the PDF view; the image library for the picture formats Qt lacks.
find_package(Qt6 REQUIRED COMPONENTS Pdf PdfWidgets)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MAGICKXX REQUIRED IMPORTED_TARGET Magick++)
target_link_libraries(tarnwick_ui PUBLIC Qt6::Pdf Qt6::PdfWidgets PRIVATE PkgConfig::MAGICKXX)
# The window module is linked from the UI library's objects: it needs them too.
list(APPEND TARNWICK_WINDOW_LIBS Qt6::Pdf Qt6::PdfWidgets PkgConfig::MAGICKXX)
target_sources(tarnwick_ui PRIVATE
    view/hexdbviewform.cpp view/hexdbviewform.h
    view/hexeditaction.cpp view/hexeditaction.h
    view/hexeditor.cpp view/hexeditor.h
    view/hexfinddlg.cpp view/hexfinddlg.h
)
# The XML document needs no display, yet only the XML view uses it: it lives
# here so that command-line runs do not load the XML library.
find_package(pugixml REQUIRED)
target_link_libraries(tarnwick_ui PUBLIC pugixml::pugixml)
list(APPEND TARNWICK_WINDOW_LIBS pugixml::pugixml)
target_sources(tarnwick_ui PRIVATE
    view/xmldocument.cpp view/xmldocument.h
    view/viewerror.cpp view/viewerror.h
    view/xmldbviewform.cpp view/xmldbviewform.h
    view/xmlform.cpp view/xmlform.h
)
target_sources(tarnwick_ui PRIVATE view/extdbviewform.cpp view/extdbviewform.h view/openwith.cpp view/openwith.h)
