# What is installed, and the Debian package made of it (make package): the
# program, its manual page compressed, and the copyright and changelog where
# Debian puts them, from the build in this directory. The version is
# project()'s: the manual page's header is made to name it, and the
# changelog's newest entry must be for it.
include(GNUInstallDirs)

# The manual page as installed: the source's header names the program, and
# this one the program and its version; compressed as Debian's policy asks,
# with no name or time stamp in it, so that a build is reproducible.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/dynamic-arrays.1
             ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(READ ${PROJECT_SOURCE_DIR}/dynamic-arrays.1 manual)
string(REGEX REPLACE "^(\\.TH [^\n]* )dynamic-arrays( \"User Commands\"\n)"
       "\\1\"dynamic-arrays ${PROJECT_VERSION}\"\\2" versioned "${manual}")
if(versioned STREQUAL manual)
  message(FATAL_ERROR "dynamic-arrays.1 must begin with .TH DYNAMIC-ARRAYS 1 "
                      "<date> dynamic-arrays \"User Commands\"")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/man/dynamic-arrays.1 "${versioned}")
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^dynamic-arrays \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog's newest entry (${newest}) is not "
                      "for version ${PROJECT_VERSION}, which project() says")
endif()
find_program(DYNAMIC_ARRAYS_GZIP gzip REQUIRED)
# `to`, the file `from` compressed, made from a copy beside it.
function(add_compressed from to)
  add_custom_command(
    OUTPUT ${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${from} ${to}.copy
    COMMAND ${DYNAMIC_ARRAYS_GZIP} -9nf ${to}.copy
    COMMAND ${CMAKE_COMMAND} -E rename ${to}.copy.gz ${to}
    DEPENDS ${from}
    VERBATIM)
endfunction()
add_compressed(${PROJECT_BINARY_DIR}/man/dynamic-arrays.1
               ${PROJECT_BINARY_DIR}/man/dynamic-arrays.1.gz)
add_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog
               ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_target(compressed-pages ALL
  DEPENDS ${PROJECT_BINARY_DIR}/man/dynamic-arrays.1.gz
          ${PROJECT_BINARY_DIR}/doc/changelog.gz)

install(TARGETS dynamic-arrays RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/dynamic-arrays.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian's names for the machines the build may be for.
set(debianArchitectures x86_64=amd64 aarch64=arm64 s390x=s390x i686=i386)
foreach(pair ${debianArchitectures})
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 processor)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL processor)
    list(GET pair 1 CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "add numbers held in an array in dynamic memory")
set(CPACK_PACKAGE_DESCRIPTION
    "An exercise on arrays held in dynamic memory, as a console program. It
asks how many numbers to add, reads them into an array obtained from
dynamic memory, prints their exact sum, then releases the array and shows
its handle, once just after the release and once after it has been set to
null. Its input may come from a terminal, a pipe or a file, and is read as
std::cin >> int reads it; a large file is read on several processors.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "dynamic-arrays maintainers <maintainers@users.noreply.c-seed-44c6af8b.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies as dpkg-shlibdeps finds them in the program: the C
# library alone.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The members' time: cmake/package-time.cmake.in says which.
find_package(Git QUIET)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package-time.cmake.in
               ${PROJECT_BINARY_DIR}/package-time.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package-time.cmake)
include(CPack)
