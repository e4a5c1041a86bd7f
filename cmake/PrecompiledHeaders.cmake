# Nearly every file of the window, the program, their tests and benchmarks reads the same Qt
# headers, which take more of each file's compile time than the file itself: morvanel_ui compiles
# them once, and the program, the tests and the benchmarks that link it reuse them. (Qt Test's
# headers stay out: Qt defines QT_TESTCASE_BUILDDIR per folder, and the compiler takes a
# precompiled header only where every macro it saw is the same.) The lint reads every file without
# them, so each file still has to name what it uses.
option(MORVANEL_PRECOMPILE_HEADERS "Compile the Qt headers the window's files share once" ON)

set(MORVANEL_WINDOW_HEADERS
  <QAction> <QApplication> <QClipboard> <QDir> <QFile> <QLabel> <QLineEdit> <QMenu>
  <QMessageBox> <QObject> <QPointer> <QPushButton> <QString> <QStringList> <QTimer> <QUrl>
  <QWebEnginePage> <QWebEngineProfile> <QWebEngineView> <QWidget>
  <functional> <memory> <optional> <string> <string_view> <vector>)

# Makes TARGET compile HEADERS (a list variable's name) once, for itself and the targets that
# reuse them (morvanel_reuse_headers).
function(morvanel_precompile_headers target headers)
  if(MORVANEL_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${${headers}})
  endif()
endfunction()

# Has TARGET use the headers OWNER compiled; TARGET must link what OWNER links, and build with the
# same flags.
function(morvanel_reuse_headers target owner)
  if(MORVANEL_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()
