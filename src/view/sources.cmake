# The parts of the LOB views that need no display: byte model, hex search,
# stream helpers, XML document.
target_sources(tarnwick_core PRIVATE
    view/bytemodel.cpp view/bytemodel.h
    view/hexsearch.cpp view/hexsearch.h
    view/streamutil.cpp view/streamutil.h
)
target_sources(tarnwick_core PRIVATE view/xmldocument.cpp view/xmldocument.h)
find_package(pugixml REQUIRED)
target_link_libraries(tarnwick_core PUBLIC pugixml::pugixml)
