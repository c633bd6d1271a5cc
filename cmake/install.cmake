# The installed package: the libraries' targets (installed beside each library), the CMake
# package files that find them, and vek_profile.pc for pkg-config.
include(CMakePackageConfigHelpers)

set(VEK_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vek_profile)

install(EXPORT vek_profileTargets
    NAMESPACE vek_profile::
    DESTINATION ${VEK_CMAKE_PACKAGE_DIR})

configure_package_config_file(cmake/vek_profileConfig.cmake.in
    ${PROJECT_BINARY_DIR}/vek_profileConfig.cmake
    INSTALL_DESTINATION ${VEK_CMAKE_PACKAGE_DIR})
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vek_profileConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/vek_profileConfig.cmake
    ${PROJECT_BINARY_DIR}/vek_profileConfigVersion.cmake
    DESTINATION ${VEK_CMAKE_PACKAGE_DIR})

# vek_profile.pc locates the prefix from its own place, so the file stays right when the prefix
# is chosen at install time (cmake --install --prefix P).
function(vek_pc_dir out dir)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
    endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(VEK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(VEK_PC_PREFIX "\${pcfiledir}/${up}")
endif()
vek_pc_dir(VEK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
vek_pc_dir(VEK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
# Static archives carry no record of what they link: their users link simdjson too.
if(BUILD_SHARED_LIBS)
    set(VEK_PC_REQUIRES "Requires.private")
else()
    set(VEK_PC_REQUIRES "Requires")
endif()
configure_file(cmake/vek_profile.pc.in ${PROJECT_BINARY_DIR}/vek_profile.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vek_profile.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
