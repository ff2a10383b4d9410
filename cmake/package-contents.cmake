# Read by CPack before it makes each Linux package: besides the program and
# its documents (the default component, Unspecified), the .deb holds the
# component debian and every archive (the .tar.gz) the component archive.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(quorvanta_extra debian)
else()
  set(quorvanta_extra archive)
endif()
# One build directory, project, component and folder per entry.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 quorvanta_build)
list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 quorvanta_project)
set(CPACK_INSTALL_CMAKE_PROJECTS
  ${quorvanta_build} ${quorvanta_project} Unspecified /
  ${quorvanta_build} ${quorvanta_project} ${quorvanta_extra} /)
