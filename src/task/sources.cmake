target_sources(tarnwick_core PRIVATE
    task/batchfilecreator.cpp task/batchfilecreator.h
    task/batchoptions.cpp task/batchoptions.h
    task/cmdlineprocessor.cpp task/cmdlineprocessor.h
    task/crontab.cpp task/crontab.h
    task/cronschedule.cpp task/cronschedule.h
    task/lobcmdlineprocessor.cpp task/lobcmdlineprocessor.h
    task/lobsessionexecutor.cpp task/lobsessionexecutor.h
    task/sessionexecutor.h
    task/sessionmanager.cpp task/sessionmanager.h
    task/lobexportsession.cpp task/lobexportsession.h
    task/lobimportsession.cpp task/lobimportsession.h
    task/tasksession.cpp task/tasksession.h
    task/terminalprogress.cpp task/terminalprogress.h
)
