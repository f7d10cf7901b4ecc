# The Debian package, made by CPack's DEB generator from the install rules the other installs
# use (`cpack --preset package` after building the `package` preset, prefix /usr): one package
# with the library, its header, CMake and pkg-config files, fndl and the CUPS filter and PPD.
# dpkg-shlibdeps (Debian package dpkg-dev) derives the libraries it depends on from the
# programs' and the library's own links; the fonts the tool and the filter print with by default
# are named here, as no link shows them. CPack rather than a debian/ folder for
# dpkg-buildpackage: the package follows the install rules, with no second list of files and
# paths to keep in step with them, and comes out of any build of the `package` preset.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrfndl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tavrfndl maintainers <maintainers@users.noreply.c-seed-07f00e36.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TrueType text for PCL XL printers: library, fndl and CUPS filter")
# CPack writes the summary as the first line of the package's description and this under it.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Tavrfndl sends TrueType faces to PCL XL (PCL 6) printers as soft fonts\n"
       "and writes text with them. The package holds the library (C interface,\n"
       "CMake and pkg-config files), the fndl tool that prints, renders and dumps\n"
       "PCL XL jobs, and a CUPS filter with the PPD of a generic PCL XL printer\n"
       "that prints text through it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file, and ldconfig run on install, for the shared library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# DejaVu Sans is the default face; FreeSerif has the scripts of fndl print's sample.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-freefont-ttf")
# The queue itself, and its route for PDF and PostScript (gstopxl).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, cups-filters, ghostscript")
include(CPack)
