target_sources(tarnwick_ui PRIVATE
    ui/application.cpp ui/application.h
    ui/mainform.cpp ui/mainform.h
)
