# windows_zip.cmake -- the zip for Windows users, quillmar-<version>-win64.zip,
# built by the target windows_zip of the cross build (cmake/mingw-w64.cmake):
# the program, the tools, the catalogue, the annotated quillmar.ini, a short
# README-windows.txt and the full README.md, all in one folder QUILLMAR, so
# that unpacking into C:\FIDO gives the C:\FIDO\QUILLMAR of the batch
# examples.

set(QM_ZIP_NAME quillmar-${PROJECT_VERSION}-win64)
set(QM_ZIP_FOLDER QUILLMAR)
set(QM_ZIP_DIR ${CMAKE_BINARY_DIR}/zip/${QM_ZIP_FOLDER})

# quillmar.ini as Windows users read it: CR LF lines, and the predefined OS
# symbol of this build in the comments that name it.
file(READ ${CMAKE_SOURCE_DIR}/share/quillmar.ini QM_WINDOWS_INI)
string(REPLACE "\${OS} (LINUX)" "\${OS} (WIN32)" QM_WINDOWS_INI "${QM_WINDOWS_INI}")
string(REPLACE "==LINUX" "==WIN32" QM_WINDOWS_INI "${QM_WINDOWS_INI}")
string(REPLACE "== LINUX" "== WIN32" QM_WINDOWS_INI "${QM_WINDOWS_INI}")
string(REPLACE "(Windows registry only; never found on this system)" "(read from the Windows registry)"
       QM_WINDOWS_INI "${QM_WINDOWS_INI}")
string(REPLACE "\n" "\r\n" QM_WINDOWS_INI "${QM_WINDOWS_INI}")
file(WRITE ${CMAKE_BINARY_DIR}/zip/quillmar.ini "${QM_WINDOWS_INI}")
file(READ ${CMAKE_SOURCE_DIR}/share/README-windows.txt QM_WINDOWS_README)
string(REPLACE "\n" "\r\n" QM_WINDOWS_README "${QM_WINDOWS_README}")
file(WRITE ${CMAKE_BINARY_DIR}/zip/README-windows.txt "${QM_WINDOWS_README}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/share/quillmar.ini ${CMAKE_SOURCE_DIR}/share/README-windows.txt)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${QM_ZIP_NAME}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QM_ZIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_ZIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quillmar> $<TARGET_FILE:lngtool>
          $<TARGET_FILE:qmthreads> ${CMAKE_BINARY_DIR}/quillmar.lng
          ${CMAKE_BINARY_DIR}/zip/quillmar.ini ${CMAKE_BINARY_DIR}/zip/README-windows.txt
          ${CMAKE_SOURCE_DIR}/README.md ${QM_ZIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/${QM_ZIP_NAME}.zip
  COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${QM_ZIP_NAME}.zip --format=zip
          ${QM_ZIP_FOLDER}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/zip
  DEPENDS quillmar lngtool qmthreads catalogue ${CMAKE_BINARY_DIR}/zip/quillmar.ini
          ${CMAKE_BINARY_DIR}/zip/README-windows.txt ${CMAKE_SOURCE_DIR}/README.md
  COMMENT "Packing ${QM_ZIP_NAME}.zip")
add_custom_target(windows_zip DEPENDS ${CMAKE_BINARY_DIR}/${QM_ZIP_NAME}.zip)
