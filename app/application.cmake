# The application: its delegate, windows and panes in the library quorvel_app, and the program quorvel, which
# lands at <build>/app/quorvel with the pages it shows beside it in <build>/app/Resources.
find_package(Qt6 REQUIRED COMPONENTS Network)

set(quorvel_app_sources
    NetworkActivityViewController.h NetworkActivityViewController.cpp
    ReleaseNotesViewController.h ReleaseNotesViewController.cpp)
list(TRANSFORM quorvel_app_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

set(quorvel_app_deps quorvel_app_core quorvel_yahoo quorvel_storage Qt6::Widgets Qt6::Network)
foreach(lib quorvel_app_controls quorvel_quotes quorvel_charts)
    if(TARGET ${lib})
        list(APPEND quorvel_app_deps ${lib})
    endif()
endforeach()

add_library(quorvel_app STATIC ${quorvel_app_sources})
target_include_directories(quorvel_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quorvel_app PUBLIC ${quorvel_app_deps})
