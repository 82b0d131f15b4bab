# Imported targets for the toolkit's libraries, from wx-config: wx::base (strings, files, paths)
# wx::core (windows), wx::html (the HTML view) and wx::net (sockets, the URL reader). Code that
# needs no toolkit links none of them.
find_program(WX_CONFIG NAMES wx-config REQUIRED)
execute_process(COMMAND ${WX_CONFIG} --cxxflags OUTPUT_VARIABLE _wx_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(_wx_cxxflags UNIX_COMMAND "${_wx_cxxflags}")
set(_wx_includes)
set(_wx_defines)
set(_wx_other)
foreach(flag IN LISTS _wx_cxxflags)
    if(flag MATCHES "^-I(.*)")
        list(APPEND _wx_includes ${CMAKE_MATCH_1})
    elseif(flag MATCHES "^-D(.*)")
        list(APPEND _wx_defines ${CMAKE_MATCH_1})
    else()
        list(APPEND _wx_other ${flag})
    endif()
endforeach()

function(_magnora_wx_target name components)
    execute_process(COMMAND ${WX_CONFIG} --libs ${components} OUTPUT_VARIABLE libs OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(libs UNIX_COMMAND "${libs}")
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_wx_includes}"
        INTERFACE_COMPILE_DEFINITIONS "${_wx_defines}"
        INTERFACE_COMPILE_OPTIONS "${_wx_other}"
        INTERFACE_LINK_LIBRARIES "${libs}")
endfunction()

_magnora_wx_target(wx::base base)
_magnora_wx_target(wx::core "core,base")
_magnora_wx_target(wx::html "html,core,base")
_magnora_wx_target(wx::net "net,base")
