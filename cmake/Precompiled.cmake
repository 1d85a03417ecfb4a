# Precompiled Qt headers, built once per kind and reused by every target of that kind: parsing the
# Qt headers is most of the time of compiling a window or a test.
#   karvel_pch_core: Qt Core and Sql, for the logic targets (no widgets may leak into them).
#   karvel_pch_ui:   the same plus the common widgets, for windows, tests and tools that link Widgets.
# A target whose flags do not fit the header gets a -Winvalid-pch warning and compiles as before.
set(KARVEL_PCH_CORE_HEADERS
    <QString> <QStringList> <QList> <QHash> <QMap> <QSet> <QVariant> <QDate> <QDateTime>
    <QFile> <QDir> <QFileInfo> <QRegularExpression> <QSqlDatabase> <QSqlQuery> <QSqlRecord> <QSqlError>
    <algorithm> <functional> <memory> <optional> <vector>)
set(KARVEL_PCH_UI_HEADERS ${KARVEL_PCH_CORE_HEADERS}
    <QApplication> <QWidget> <QDialog> <QLabel> <QLineEdit> <QPushButton> <QComboBox> <QCheckBox>
    <QTableView> <QTableWidget> <QHeaderView> <QMessageBox> <QBoxLayout> <QFormLayout> <QGridLayout>
    <QPlainTextEdit> <QAction> <QMenu> <QTimer>)

add_library(karvel_pch_core STATIC ${CMAKE_CURRENT_LIST_DIR}/pch_anchor.cpp)
target_link_libraries(karvel_pch_core PRIVATE Qt6::Core Qt6::Sql)
target_precompile_headers(karvel_pch_core PRIVATE ${KARVEL_PCH_CORE_HEADERS})
add_library(karvel_pch_ui STATIC ${CMAKE_CURRENT_LIST_DIR}/pch_anchor.cpp)
target_link_libraries(karvel_pch_ui PRIVATE Qt6::Widgets Qt6::Sql)
target_precompile_headers(karvel_pch_ui PRIVATE ${KARVEL_PCH_UI_HEADERS})

# Whether <target> links the Qt library <qt> (e.g. Qt6::Widgets), directly or through the project's
# own libraries.
function(karvel_links target qt out)
    string(REPLACE "::" "_" key "${qt}")
    get_property(known GLOBAL PROPERTY KARVEL_LINKS_${key}_${target} SET)
    if(known)
        get_property(result GLOBAL PROPERTY KARVEL_LINKS_${key}_${target})
        set(${out} ${result} PARENT_SCOPE)
        return()
    endif()
    set(result OFF)
    get_target_property(libs ${target} LINK_LIBRARIES)
    get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs ilibs)
        if(lib STREQUAL qt)
            set(result ON)
        elseif(TARGET ${lib} AND NOT lib MATCHES "::")
            karvel_links(${lib} ${qt} sub)
            if(sub)
                set(result ON)
            endif()
        endif()
        if(result)
            break()
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY KARVEL_LINKS_${key}_${target} ${result})
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(karvel_collect_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        karvel_collect_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once at the end of the top CMakeLists, when every target exists.
function(karvel_reuse_precompiled_headers)
    karvel_collect_targets(${CMAKE_SOURCE_DIR} all)
    foreach(t IN LISTS all)
        if(t MATCHES "^karvel_pch_")
            continue()
        endif()
        get_target_property(type ${t} TYPE)
        if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "EXECUTABLE")
            continue()
        endif()
        # The headers' own defines must match: only targets with Qt Sql (and Widgets for the second).
        karvel_links(${t} Qt6::Sql sql)
        if(NOT sql)
            continue()
        endif()
        karvel_links(${t} Qt6::Widgets ui)
        if(ui)
            target_precompile_headers(${t} REUSE_FROM karvel_pch_ui)
        else()
            target_precompile_headers(${t} REUSE_FROM karvel_pch_core)
        endif()
    endforeach()
endfunction()
