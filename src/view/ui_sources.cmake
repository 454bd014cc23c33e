target_sources(tarnwick_ui PRIVATE
    view/fieldeditor.cpp view/fieldeditor.h
)
