# The Debian package of the install rules above: `cpack -G DEB` in the build folder (after building
# pemvira-desktop: cpack only installs, it builds nothing) writes
# pemvira-desktop_<version>_<arch>.deb. packaging/linux/build-deb.sh does both for the default
# preset.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${PEMVIRA_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PEMVIRA_VERSION}")
set(CPACK_PACKAGE_VENDOR PEMVIRA)
set(CPACK_PACKAGE_CONTACT "${PEMVIRA_PACKAGE_MAINTAINER}")
# DESTDIR tells the install rules that they are filling a staging folder, not the live system.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "desktop application of the PEMVIRA meeting-recording service")
set(CPACK_PACKAGE_DESCRIPTION
"PEMVIRA desktop shows the PEMVIRA web application in a window of its own and
adds what a web page cannot do alone: it signs the user in through the
default web browser (the browser returns through pemvira: URLs, which this
package registers), and it records both sides of an online meeting by
building one audio input device, \"PEMVIRA 会議録音\", that carries the sound
the computer plays together with the microphone.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://app.pemvira.jp/")
# The libraries the executable links come from dpkg-shlibdeps; these are what no link shows: the
# web engine records only with the GStreamer elements of plugins-bad, and the capture device is
# made on a PulseAudio server.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-bad, pipewire-pulse | pulseaudio")

include(CPack)
