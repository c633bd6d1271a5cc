# vek_require(<package> <debian-package> [find_package arguments...]): finds a package the build
# needs and, when it is missing, stops configuring with the Debian package that provides it.
# scripts/install-deps installs every one of them.
macro(vek_require package debian_package)
    find_package(${package} ${ARGN} QUIET)
    if(NOT ${package}_FOUND)
        message(FATAL_ERROR
            "${package} was not found: install the Debian package ${debian_package} "
            "(scripts/install-deps installs every package the build needs)")
    endif()
endmacro()
