target_sources(tarnwick_ui PRIVATE
    task/batchfilecreatedlg.cpp task/batchfilecreatedlg.h
    task/newtaskwizard.cpp task/newtaskwizard.h
    task/sessionsavedlg.cpp task/sessionsavedlg.h
    task/starttaskdlg.cpp task/starttaskdlg.h
    task/tasklistform.cpp task/tasklistform.h
)
