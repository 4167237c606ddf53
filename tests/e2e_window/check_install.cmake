# Installs the build into a scratch prefix and checks what lands where: the
# program with its markup, images and icon (under the name it asks the icon
# host for) beside it, the link in bin, the icon in the hicolor theme and the
# autostart entry naming the installed program;
# then runs the installed program once ("--killall": it starts from its
# install folder, finds its markup, and ends at once with 0).
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DTRAY_DIR=lib/qpylon -DBINDIR=bin
#         -DDATADIR=share -DSYSCONFDIR=etc -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${out}")
endif()

set(expected
  ${TRAY_DIR}/qpylon_system_tray
  ${TRAY_DIR}/App.xaml
  ${TRAY_DIR}/MainWindow.xaml
  ${TRAY_DIR}/components/SliderControl.xaml
  ${TRAY_DIR}/components/BatteryStatus.xaml
  ${TRAY_DIR}/battery_50.png
  ${TRAY_DIR}/battery_50_dark.png
  ${TRAY_DIR}/chevron_right.png
  ${TRAY_DIR}/tray_icon_16.png
  ${TRAY_DIR}/IDI_ICON1_16.png
  ${TRAY_DIR}/IDI_ICON1_22.png
  ${TRAY_DIR}/IDI_ICON1_32.png
  ${TRAY_DIR}/IDI_ICON1_48.png
  ${TRAY_DIR}/libquor_schema.so
  ${BINDIR}/qpylon_system_tray
  ${DATADIR}/icons/hicolor/16x16/apps/qpylon_system_tray.png
  ${DATADIR}/icons/hicolor/22x22/apps/qpylon_system_tray.png
  ${DATADIR}/icons/hicolor/32x32/apps/qpylon_system_tray.png
  ${DATADIR}/icons/hicolor/48x48/apps/qpylon_system_tray.png
  ${DATADIR}/icons/hicolor/scalable/apps/qpylon_system_tray.svg
  ${SYSCONFDIR}/xdg/autostart/qpylon_system_tray.desktop)
foreach(f IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${PREFIX}/${f}")
  endif()
endforeach()
file(GLOB markup RELATIVE ${SOURCE_MARKUP} ${SOURCE_MARKUP}/*.xaml ${SOURCE_MARKUP}/components/*.xaml)
foreach(f IN LISTS markup)
  if(NOT EXISTS ${PREFIX}/${TRAY_DIR}/${f})
    message(FATAL_ERROR "markup not installed: ${f}")
  endif()
endforeach()

file(STRINGS ${PREFIX}/${SYSCONFDIR}/xdg/autostart/qpylon_system_tray.desktop exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=${PREFIX}/${TRAY_DIR}/qpylon_system_tray --background")
  message(FATAL_ERROR "the autostart entry starts '${exec}'")
endif()

string(RANDOM LENGTH 8 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 tag)
file(MAKE_DIRECTORY ${PREFIX}/tmp)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QPYLON_EVENT_NAMESPACE=install_${tag}_
          QPYLON_PROGRAM_FILES=${PREFIX}/no-suite TMPDIR=${PREFIX}/tmp HOME=${PREFIX}/tmp
          ${PREFIX}/${BINDIR}/qpylon_system_tray --killall
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed program ended with '${rc}': ${out}")
endif()
file(GLOB left /dev/shm/install_${tag}_*)
if(left)
  file(REMOVE ${left})
  message(FATAL_ERROR "the installed program left shared memory behind: ${left}")
endif()
file(REMOVE_RECURSE ${PREFIX})
