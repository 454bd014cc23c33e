target_sources(tarnwick_ui PRIVATE
    task/starttaskdlg.cpp task/starttaskdlg.h
)
