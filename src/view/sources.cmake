# The parts of the LOB views that need no display: byte model, hex search,
# stream helpers.
target_sources(tarnwick_core PRIVATE
    view/bytemodel.cpp view/bytemodel.h
    view/hexsearch.cpp view/hexsearch.h
    view/streamutil.cpp view/streamutil.h
)
