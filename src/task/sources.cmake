target_sources(tarnwick_core PRIVATE
    task/cmdlineprocessor.cpp task/cmdlineprocessor.h
)
