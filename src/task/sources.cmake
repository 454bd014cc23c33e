target_sources(tarnwick_core PRIVATE
    task/cmdlineprocessor.cpp task/cmdlineprocessor.h
    task/lobexportsession.cpp task/lobexportsession.h
    task/lobimportsession.cpp task/lobimportsession.h
    task/tasksession.cpp task/tasksession.h
)
