target_sources(tarnwick_ui PRIVATE
    ui/application.cpp ui/application.h
    ui/datagrid.cpp ui/datagrid.h
    ui/dbfacade.cpp ui/dbfacade.h
    ui/dbobjectview.cpp ui/dbobjectview.h
    ui/desktoputil.cpp ui/desktoputil.h
    ui/dialogfactory.cpp ui/dialogfactory.h
    ui/errorreportbox.cpp ui/errorreportbox.h
    ui/formmanager.cpp ui/formmanager.h
    ui/icons.cpp ui/icons.h
    ui/lobtooltip.cpp ui/lobtooltip.h
    ui/guiprogressmonitor.cpp ui/guiprogressmonitor.h
    ui/lobexportform.cpp ui/lobexportform.h
    ui/lobimportform.cpp ui/lobimportform.h
    ui/lobmergeform.cpp ui/lobmergeform.h
    ui/lobtransferform.cpp ui/lobtransferform.h
    ui/logviewerform.cpp ui/logviewerform.h
    ui/mainform.cpp ui/mainform.h
    ui/mdipager.cpp ui/mdipager.h
    ui/pathedit.cpp ui/pathedit.h
    ui/sqleditor.h
    ui/sqlform.cpp ui/sqlform.h
    ui/sqlitelogonform.cpp ui/sqlitelogonform.h
    ui/slotguard.cpp ui/slotguard.h
    ui/sqlmessageform.cpp ui/sqlmessageform.h
    ui/tabrenamedlg.cpp ui/tabrenamedlg.h
    ui/tarnwickoptiondlg.cpp ui/tarnwickoptiondlg.h
)
